#include "kxMain.h"

#include "kxDatMod.h"
#include "kxMainChooser.h"
#include "kxUtils.h"

#include <kxButtons.h>
#include <kxComboEdit.h>
#include <kxEdit.h>
#include <kxGrid.h>
#include <kxGroupBox.h>
#include <kxMaskEdit.h>
#include <kxRadioEdit.h>

#include <tk/Application.h>
#include <tk/ClassRegistry.h>
#include <tk/DataSource.h>
#include <tk/Dialogs.h>
#include <tk/FormLoader.h>
#include <tk/StdControls.h>
#include <tk/db/Query.h>

#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>

namespace {

template <class T> T* child(QObject* root, const char* name)
{
    auto* w = root->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        throw tk::FormLoadError(
            QStringLiteral("the main window's form has no control \"%1\" of the expected class")
                .arg(QString::fromLatin1(name)));
    return w;
}

} // namespace

void registerConsoleClasses()
{
    tk::registerStandardClasses();
    RegisterKxControls();
    RegisterKxGrid();
}

TfrmAppStatusControllerMain::TfrmAppStatusControllerMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAppStatusControllerMain"));
    // The application's main window: it owns the program's dialogs, also the
    // error boxes of its own creation.
    if (!tk::Application::MainForm())
        tk::Application::SetMainForm(this);
    // The layout was measured in MS Sans Serif; Liberation Sans has the
    // nearest widths among the fonts a Linux desktop has.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    setFont(font);

    const tk::FormLoader::Handlers handlers = {
        {QStringLiteral("edActiveDBPropertiesEditValueChanged"),
         [this] { edActiveDBPropertiesEditValueChanged(); }},
        {QStringLiteral("btnRefreshClick"), [this] { btnRefreshClick(); }},
        {QStringLiteral("Timer1Timer"), [this] { Timer1Timer(); }},
        {QStringLiteral("btnNormalClick"), [this] { btnNormalClick(); }},
        {QStringLiteral("btnDemandForTerminationClick"),
         [this] { btnDemandForTerminationClick(); }},
        {QStringLiteral("btnTerminateWithTimeoutClick"),
         [this] { btnTerminateWithTimeoutClick(); }},
        {QStringLiteral("btnDemandForTerminationExclClick"),
         [this] { btnDemandForTerminationExclClick(); }},
        {QStringLiteral("btnTerminateWithTimeoutExclClick"),
         [this] { btnTerminateWithTimeoutExclClick(); }},
        {QStringLiteral("rbtPackagesClick"), [this] { rbtPackagesClick(); }},
    };
    // A broken form is a build fault: let it surface to the entry point.
    tk::FormLoader::load(QStringLiteral(":/console/kxMain.form.json"), this, handlers);
    bindControls();
    bindStatusShortcuts();
    addRefreshKey();
    tk::guard([this] { FormCreate(); });
}

TfrmAppStatusControllerMain::~TfrmAppStatusControllerMain()
{
    tk::guard([this] { FormDestroy(); });
}

void TfrmAppStatusControllerMain::bindControls()
{
    edActiveDB = child<TkxComboBox>(this, "edActiveDB");
    m_chooser = makeDbChooser(edActiveDB);
    btnRefresh = child<TkxButton>(this, "btnRefresh");
    grbFull = child<TkxGroupBox>(this, "grbFull");
    grbAppStatus = child<TkxGroupBox>(this, "grbAppStatus");
    rbtFull = child<TkxRadioButton>(this, "rbtFull");
    rbtPackages = child<TkxRadioButton>(this, "rbtPackages");
    btnNormal = child<tk::SpeedButton>(this, "btnNormal");
    btnDemandForTermination = child<tk::SpeedButton>(this, "btnDemandForTermination");
    btnTerminateWithTimeout = child<tk::SpeedButton>(this, "btnTerminateWithTimeout");
    btnDemandForTerminationExcl = child<tk::SpeedButton>(this, "btnDemandForTerminationExcl");
    btnTerminateWithTimeoutExcl = child<tk::SpeedButton>(this, "btnTerminateWithTimeoutExcl");
    edUserName = child<TkxMaskEdit>(this, "edUserName");
    grdData = child<TkxGrid>(this, "grdData");
    grdPackages = child<TkxGrid>(this, "grdPackages");
    Timer1 = child<tk::Timer>(this, "Timer1");
    srcData = child<tk::DataSource>(this, "srcData");
    srcPackages = child<tk::DataSource>(this, "srcPackages");

    // Focus order: the sessions list, the top band, then the packages list.
    const QList<QWidget*> order = {grdData, edActiveDB,  btnRefresh, edUserName,
                                   rbtFull, rbtPackages, grdPackages};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TfrmAppStatusControllerMain::bindStatusShortcuts()
{
    // The status buttons take no focus; Ctrl+1 to Ctrl+5, in their order,
    // click them from anywhere in the window, and the hint tells which.
    tk::SpeedButton* const buttons[] = {btnNormal, btnDemandForTermination, btnTerminateWithTimeout,
                                        btnDemandForTerminationExcl, btnTerminateWithTimeoutExcl};
    int digit = Qt::Key_1;
    for (auto* button : buttons) {
        const QKeySequence key(QKeyCombination(Qt::ControlModifier, Qt::Key(digit++)));
        button->setShortcut(key);
        button->setToolTip(key.toString(QKeySequence::NativeText));
    }
}

void TfrmAppStatusControllerMain::addRefreshKey()
{
    // A window shortcut: an open dialog is a window of its own, so F5 there
    // refreshes nothing. Held down, it refreshes once.
    auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    refresh->setObjectName(QStringLiteral("refreshKey"));
    refresh->setAutoRepeat(false);
    connect(refresh, &QShortcut::activated, this,
            [this] { tk::guard([this] { btnRefreshClick(); }); });
}

void TfrmAppStatusControllerMain::FormCreate()
{
    rbtPackages->setEnabled(false);
    FDM = new TDM(this);
    FDM->SetErrorSink(&tk::showErrorBox);
    srcData->SetDataSet(FDM->dstAppSessions);
    srcPackages->SetDataSet(FDM->dstPackages);
    FDM->LoadDatabaseList(*m_chooser);
    Timer1->SetEnabled(true);
}

void TfrmAppStatusControllerMain::FormDestroy()
{
    delete FDM;
    FDM = nullptr;
}

void TfrmAppStatusControllerMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        centreOnScreen();
    }
}

void TfrmAppStatusControllerMain::centreOnScreen()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmAppStatusControllerMain::edActiveDBPropertiesEditValueChanged()
{
    // Text that selects no entry never reaches the parameters.
    if (m_chooser->selectedIndex() < 0)
        return;
    // Another database's sessions start at their first row.
    grdData->ActiveView()->DataController()->ForgetPlace();
    const QByteArray params = FDM->GetConnectionParams(*m_chooser);
    FDM->ConnectTo(params);
    RefreshData();
}

void TfrmAppStatusControllerMain::btnRefreshClick()
{
    RefreshData();
}

void TfrmAppStatusControllerMain::Timer1Timer()
{
    // A tick that falls due while a timed refresh waits in one of its own
    // dialogs is dropped, so boxes never pile up while the user is away.
    if (m_timerRefreshRunning || !FDM->IsConnected())
        return;
    m_timerRefreshRunning = true;
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_timerRefreshRunning};
    try {
        RefreshData();
    } catch (const std::exception& e) {
        // The standard error report, shown here rather than by the handler
        // guard after the refresh has ended: it is one of the refresh's own
        // dialogs, and a tick while it is open must be dropped as well.
        tk::Application::ShowException(e);
    }
}

std::uint8_t TfrmAppStatusControllerMain::scoped(std::uint8_t fullCode) const
{
    return rbtPackages->isChecked() ? static_cast<std::uint8_t>(fullCode + 100) : fullCode;
}

void TfrmAppStatusControllerMain::btnNormalClick()
{
    ChangeStatus(0);
}
void TfrmAppStatusControllerMain::btnDemandForTerminationClick()
{
    ChangeStatus(scoped(11));
}
void TfrmAppStatusControllerMain::btnTerminateWithTimeoutClick()
{
    ChangeStatus(scoped(12));
}
void TfrmAppStatusControllerMain::btnDemandForTerminationExclClick()
{
    ChangeStatus(scoped(21));
}
void TfrmAppStatusControllerMain::btnTerminateWithTimeoutExclClick()
{
    ChangeStatus(scoped(22));
}

void TfrmAppStatusControllerMain::rbtPackagesClick()
{
    if (rbtPackages->isChecked())
        FDM->dstPackages->Open();
    else
        FDM->dstPackages->Close();
}

void TfrmAppStatusControllerMain::ChangeStatus(std::uint8_t code)
{
    const auto answer =
        tk::MessageDlg(QStringLiteral("Do you really want to change status?"),
                       tk::MsgDlgType::mtConfirmation, {tk::MsgDlgBtn::mbYes, tk::MsgDlgBtn::mbNo});
    if (answer == tk::ModalResult::mrYes) {
        FDM->SetAppStatus(code);
        if (code == 21 || code == 22) {
            QString login = edUserName->Text();
            if (login.isEmpty())
                login = QStringLiteral("kxadmin");
            login = tk::InputBox(QStringLiteral("User login name"), QString(), login, 255);
            FDM->SetExceptedUser(login);
        }
    }
    RefreshData();
}

void TfrmAppStatusControllerMain::RefreshData()
{
    FDM->dstAppSessions->Close();
    FDM->dstAppSessions->Open();
    ShowCurrentStatus();
    edUserName->SetText(FDM->GetExceptedUser());
}

void TfrmAppStatusControllerMain::ShowCurrentStatus()
{
    tk::SpeedButton* shown = nullptr;
    switch (StatusButtonOf(FDM->GetAppStatus())) {
    case TStatusButton::Normal:
        shown = btnNormal;
        break;
    case TStatusButton::DemandForTermination:
        shown = btnDemandForTermination;
        break;
    case TStatusButton::TerminateWithTimeout:
        shown = btnTerminateWithTimeout;
        break;
    case TStatusButton::DemandForTerminationExcl:
        shown = btnDemandForTerminationExcl;
        break;
    case TStatusButton::TerminateWithTimeoutExcl:
        shown = btnTerminateWithTimeoutExcl;
        break;
    case TStatusButton::None:
        break;
    }
    if (shown)
        shown->SetDown(true);
    grbFull->setEnabled(btnNormal->isChecked());
}
