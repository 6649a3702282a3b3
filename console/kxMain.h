#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

class TDM;
class IDbChooser;
class TkxButton;
class TkxComboBox;
class TkxGrid;
class TkxGroupBox;
class TkxMaskEdit;
class TkxRadioButton;

namespace tk {
class DataSource;
class SpeedButton;
class Timer;
} // namespace tk

// Registers every class the console's forms name (standard controls, data
// sources, the kx editors and grid family). Called once by the entry point before the main
// window is created; tests call it too. Repeating it is harmless.
void registerConsoleClasses();

// The main window: built from its form (kxMain.form.json), then FormCreate
// runs, all before the window is first shown. Owns every control and the data
// module. GUI thread only.
class TfrmAppStatusControllerMain : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmAppStatusControllerMain(QWidget* parent = nullptr);
    ~TfrmAppStatusControllerMain() override;

    TDM* dataModule() const { return FDM; }

private:
    void FormCreate();
    void FormDestroy();
    void edActiveDBPropertiesEditValueChanged();
    void btnRefreshClick();
    void Timer1Timer();
    void btnNormalClick();
    void btnDemandForTerminationClick();
    void btnTerminateWithTimeoutClick();
    void btnDemandForTerminationExclClick();
    void btnTerminateWithTimeoutExclClick();
    void rbtPackagesClick();

    void ChangeStatus(std::uint8_t code);
    void RefreshData();
    void ShowCurrentStatus();

    std::uint8_t scoped(std::uint8_t fullCode) const;
    void bindControls();
    void bindStatusShortcuts();
    // F5 anywhere in the window refreshes as the Refresh button does.
    void addRefreshKey();
    void centreOnScreen();
    void showEvent(QShowEvent* event) override;

    TDM* FDM = nullptr;
    std::unique_ptr<IDbChooser> m_chooser;
    bool m_timerRefreshRunning = false;
    bool m_shownOnce = false;

    TkxComboBox* edActiveDB = nullptr;
    TkxButton* btnRefresh = nullptr;
    TkxGroupBox* grbFull = nullptr;
    TkxGroupBox* grbAppStatus = nullptr;
    TkxRadioButton* rbtFull = nullptr;
    TkxRadioButton* rbtPackages = nullptr;
    tk::SpeedButton* btnNormal = nullptr;
    tk::SpeedButton* btnDemandForTermination = nullptr;
    tk::SpeedButton* btnTerminateWithTimeout = nullptr;
    tk::SpeedButton* btnDemandForTerminationExcl = nullptr;
    tk::SpeedButton* btnTerminateWithTimeoutExcl = nullptr;
    TkxMaskEdit* edUserName = nullptr;
    TkxGrid* grdData = nullptr;
    TkxGrid* grdPackages = nullptr;
    tk::Timer* Timer1 = nullptr;
    tk::DataSource* srcData = nullptr;
    tk::DataSource* srcPackages = nullptr;
};
