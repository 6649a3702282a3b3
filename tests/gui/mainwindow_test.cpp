/*
 * Tests the status controller's main window, started with a temporary folder set as the executable
 * directory and with or without a DB.ini catalogue written there. The fixture sets the application
 * title and registers the console classes. start() then writes the catalogue, arms a handler that
 * records and dismisses every error box raised while the window is built, and returns the window
 * before it is first shown. Tests check the reports, the chooser's entries and selection, the
 * refresh timer, the form's geometry, texts and focus order, and that closing raises no dialog.
 * TearDown cancels any handler still armed and clears the directory override.
 */
#include "DialogDriver.h"
#include "kxMain.h"

#include <kxComboEdit.h>
#include <kxRadioEdit.h>

#include <tk/Application.h>
#include <tk/StdControls.h>

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kxtest;

namespace {

QString screenshotDir()
{
    // Screenshots go under KX_BUILD_DIR when that variable is set, otherwise under the system temp
    // folder; mkpath creates the folder if it does not exist yet.
    const QString dir = qEnvironmentVariable("KX_BUILD_DIR", QDir::tempPath()) + "/screenshots";
    QDir().mkpath(dir);
    return dir;
}

// A window started from a folder of the test's choosing: `ini` empty means no DB.ini.
class MainWindow : public ::testing::Test
{
protected:
    // Every error report is expected to carry this title, so it is set before any window exists.
    void SetUp() override
    {
        tk::Application::SetTitle("KX / App status controller");
        registerConsoleClasses();
    }
    void TearDown() override
    {
        // Drops any dialog handler a failed test left armed, so it cannot answer a box in the next
        // test.
        cancelPending();
        tk::Application::SetExecutableDirForTesting(QString());
    }

    // An empty `ini` writes no file, so the window finds no catalogue. Every box raised by the
    // constructor is appended to `reports` in the order it was shown.
    std::unique_ptr<TfrmAppStatusControllerMain> start(const QByteArray& ini,
                                                       QList<SeenDialog>* reports)
    {
        if (!ini.isEmpty()) {
            QFile f(m_dir.filePath("DB.ini"));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        // The override must be in place before construction, because the constructor looks for
        // DB.ini there.
        tk::Application::SetExecutableDirForTesting(m_dir.path());
        answerReports(reports);
        auto w = std::make_unique<TfrmAppStatusControllerMain>();
        // Clearing the flag first stops the handler from re-arming itself, and cancelPending then
        // removes the handler that is still waiting for a next box.
        m_answering = false;
        cancelPending();
        // Any box shown during construction was answered before the first show, so the window must
        // still be hidden here.
        EXPECT_FALSE(w->isVisible()) << "everything above ran before the first show";
        return w;
    }

    // Answers every error report shown while the window is created.
    void answerReports(QList<SeenDialog>* reports)
    {
        // Each answered box re-arms the handler through recursion, so a chain of boxes is fully
        // answered. start() clears m_answering to end the chain.
        m_answering = true;
        onNextDialog([this, reports](QWidget* d) {
            reports->append(describe(d));
            clickButton(d, "OK");
            if (m_answering)
                answerReports(reports);
        });
    }

    // A missing child is recorded as a failure, but null is still returned so that a loop can skip
    // that control and keep checking the others.
    template <class T> T* get(QWidget* w, const char* name)
    {
        auto* c = w->findChild<T*>(name);
        EXPECT_TRUE(c) << name;
        return c;
    }

    QTemporaryDir m_dir;
    bool m_answering = false;
};

// Without DB.ini the window reports exactly one critical error with a single OK button, then opens
// with nothing to choose from.
TEST_F(MainWindow, MissingCatalogueIsOneReportThenTheWindowWithAnEmptyChooser)
{
    QList<SeenDialog> reports;
    auto w = start({}, &reports);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].title, "KX / App status controller");
    EXPECT_EQ(reports[0].text, "DB.ini file not found.");
    EXPECT_EQ(reports[0].icon, QMessageBox::Critical);
    EXPECT_EQ(reports[0].buttons, QStringList{"OK"});

    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    auto* chooser = get<TkxComboBox>(w.get(), "edActiveDB");
    EXPECT_EQ(chooser->Properties()->ItemCount(), 0);
    // An index of -1 means no entry is selected.
    EXPECT_EQ(chooser->ItemIndex(), -1);
    EXPECT_FALSE(get<tk::Timer>(w.get(), "Timer1")->Enabled()) << "the timer never starts";
    EXPECT_FALSE(get<TkxRadioButton>(w.get(), "rbtPackages")->isEnabled());
    // The packages choice stays disabled, so the full view is the only mode available.
    EXPECT_TRUE(get<TkxRadioButton>(w.get(), "rbtFull")->isChecked());
}

TEST_F(MainWindow, LayoutMatchesTheForm)
{
    QList<SeenDialog> reports;
    auto w = start({}, &reports);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));

    // The caption is compared with the report title from SetUp, and the two texts differ. The
    // caption is checked both on the widget and on its native window.
    EXPECT_EQ(w->windowTitle(), "KX / Application status controller");
    EXPECT_EQ(w->windowHandle()->title(), "KX / Application status controller");
    EXPECT_TRUE(QGuiApplication::applicationDisplayName().isEmpty() ||
                QGuiApplication::applicationDisplayName() == QCoreApplication::applicationName())
        << "a display name would be appended to the caption on some platforms";
    // Minimum, maximum and current size are all equal, so the window cannot be resized. The
    // missing maximize hint agrees with that.
    EXPECT_EQ(w->size(), QSize(688, 526));
    EXPECT_EQ(w->minimumSize(), QSize(688, 526));
    EXPECT_EQ(w->maximumSize(), QSize(688, 526));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowSystemMenuHint));

    // The library's controls where the layout names one.
    const std::pair<const char*, const char*> classes[] = {
        {"edActiveDB", "TkxComboBox"}, {"btnRefresh", "TkxButton"},
        {"grbFull", "TkxGroupBox"},    {"grbAppStatus", "TkxGroupBox"},
        {"rbtFull", "TkxRadioButton"}, {"rbtPackages", "TkxRadioButton"},
        {"edUserName", "TkxMaskEdit"}, {"grdData", "TkxGrid"},
        {"grdPackages", "TkxGrid"},
    };
    // Compares the runtime class name, so a plain Qt widget in place of the library's control
    // fails even when its geometry matches.
    for (const auto& [name, cls] : classes) {
        if (auto* widget = get<QWidget>(w.get(), name)) {
            EXPECT_STREQ(widget->metaObject()->className(), cls) << name;
        }
    }

    const struct
    {
        const char* name;
        const char* parent;
        QRect geometry; // height 0: not fixed by the layout
        QString text;
        bool enabled;
    } controls[] = {
        {"pnlTop", "frmAppStatusControllerMain", {0, 0, 688, 177}, {}, true},
        {"Label2", "pnlTop", {8, 8, 48, 13}, "Active DB", true},
        {"edActiveDB", "pnlTop", {8, 24, 185, 0}, {}, true},
        {"btnRefresh", "pnlTop", {8, 64, 75, 25}, "Refresh", true},
        {"grbFull", "pnlTop", {8, 108, 185, 37}, "", true},
        {"rbtFull", "grbFull", {8, 12, 73, 17}, "Full", true},
        {"rbtPackages", "grbFull", {88, 12, 75, 17}, "Packages", false},
        {"grbAppStatus", "pnlTop", {200, 5, 385, 140}, "Status", true},
        {"btnNormal", "grbAppStatus", {8, 16, 237, 22}, "Normal", true},
        {"btnDemandForTermination", "grbAppStatus", {8, 40, 237, 22}, "Demand", true},
        {"btnTerminateWithTimeout",
         "grbAppStatus",
         {8, 64, 237, 22},
         "Terminate with timeout",
         true},
        {"btnDemandForTerminationExcl",
         "grbAppStatus",
         {8, 88, 237, 22},
         "Demand to terminate except user:",
         true},
        {"btnTerminateWithTimeoutExcl",
         "grbAppStatus",
         {8, 112, 237, 22},
         "Terminate with timeout except user:",
         true},
        {"Label4", "grbAppStatus", {256, 88, 76, 13}, "User login name", true},
        {"edUserName", "grbAppStatus", {256, 104, 121, 0}, "kxadmin", false},
        {"Label1", "pnlTop", {8, 153, 127, 13}, "Active application sessions", true},
        {"Label3", "pnlTop", {344, 153, 99, 13}, "Packages to change", true},
        {"grdData", "frmAppStatusControllerMain", {0, 177, 342, 349}, {}, true},
        {"grdPackages", "frmAppStatusControllerMain", {349, 177, 339, 349}, {}, false},
    };
    // Each control must sit under the named parent with the form's position and size, the given
    // enabled state, and be visible.
    for (const auto& c : controls) {
        auto* widget = get<QWidget>(w.get(), c.name);
        if (!widget)
            continue;
        EXPECT_EQ(widget->parentWidget()->objectName(), c.parent) << c.name;
        QRect g = widget->geometry();
        // The height is zeroed on both sides, so only the position and width are compared for
        // these controls.
        if (c.geometry.height() == 0)
            g.setHeight(0);
        if (auto* l = qobject_cast<QLabel*>(widget)) {
            // Labels widen where the font in use needs more room, never clip.
            EXPECT_GE(g.width(), c.geometry.width()) << c.name;
            // For example, Label2 is 48 wide on the form. If the font needs 52, a 52-wide label
            // passes, and its width is then reset to 48 so that the exact comparison below only
            // checks the position and height.
            EXPECT_GE(g.width(), l->fontMetrics().horizontalAdvance(l->text())) << c.name;
            g.setWidth(c.geometry.width());
        }
        EXPECT_EQ(g, c.geometry) << c.name;
        EXPECT_EQ(widget->isEnabled(), c.enabled) << c.name;
        EXPECT_TRUE(widget->isVisible()) << c.name;
        QString text;
        if (auto* l = qobject_cast<QLabel*>(widget))
            text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(widget))
            text = b->text();
        else if (auto* g2 = qobject_cast<QGroupBox*>(widget))
            text = g2->title();
        else if (auto* e = qobject_cast<tk::CustomEdit*>(widget))
            text = e->Text();
        // A default-built text is null and is not checked. An explicit "" is not null, so grbFull
        // must have an empty title.
        if (!c.text.isNull()) {
            EXPECT_EQ(text, c.text) << c.name;
        }
    }

    // Toggle buttons: none pressed at load, one exclusive group, no focus.
    for (const char* name : {"btnNormal", "btnDemandForTermination", "btnTerminateWithTimeout",
                             "btnDemandForTerminationExcl", "btnTerminateWithTimeoutExcl"}) {
        // The five status buttons share group index 1, so pressing one releases the others.
        auto* b = get<tk::SpeedButton>(w.get(), name);
        EXPECT_FALSE(b->Down()) << name;
        EXPECT_EQ(b->GroupIndex(), 1) << name;
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << name;
    }
    auto* timer = get<tk::Timer>(w.get(), "Timer1");
    // The refresh interval is 60000 ms, which is one minute.
    EXPECT_EQ(timer->Interval(), 60000);

    // Focus order: the sessions list, then the top band (chooser, Refresh, the
    // disabled user box, the Full group), then the packages list.
    const QStringList named = {"grdData", "edActiveDB",  "btnRefresh", "edUserName",
                               "rbtFull", "rbtPackages", "grdPackages"};
    QStringList chain;
    QWidget* f = get<QWidget>(w.get(), "grdData");
    // Walks at most 200 steps from grdData and stops as soon as every named widget has been seen.
    // Other widgets and repeat visits are ignored, and the cap ends the walk if the chain loops
    // without reaching them all.
    for (int i = 0; i < 200 && chain.size() < named.size(); ++i, f = f->nextInFocusChain()) {
        if (named.contains(f->objectName()) && !chain.contains(f->objectName()))
            chain << f->objectName();
    }
    EXPECT_EQ(chain, named);

    // The save result is not checked, so a screenshot that cannot be written does not fail the
    // test.
    w->grab().save(screenshotDir() + "/mainwindow.png");
}

// Default=2 counts from one, so it selects the second entry, index 1. An entry with an Alias is
// listed by that alias; one without is listed as "Host - Name", as with DB2.
TEST_F(MainWindow, CatalogueEntriesAreListedAndTheDefaultSelected)
{
    // The default entry names a closed loopback port: the first connection
    // fails with one report, and the timer is not started for the run.
    QList<SeenDialog> reports;
    auto w = start("[DB]\nCount=3\nDefault=2\n"
                   "[DB1]\nHost=127.0.0.1,1\nName=a\nAlias=First\n"
                   "[DB2]\nHost=127.0.0.1,1\nName=b\n"
                   "[DB3]\nHost=127.0.0.1,1\nName=c\nAlias=Third\n",
                   &reports);
    auto* chooser = get<TkxComboBox>(w.get(), "edActiveDB");
    EXPECT_EQ(chooser->Properties()->Items(), (QStringList{"First", "127.0.0.1,1 - b", "Third"}));
    EXPECT_EQ(chooser->ItemIndex(), 1);
    EXPECT_EQ(chooser->Text(), "127.0.0.1,1 - b");
    EXPECT_EQ(reports.size(), 1);
    EXPECT_FALSE(get<tk::Timer>(w.get(), "Timer1")->Enabled());
}

// A catalogue with Count=0 raises no report and leaves the timer running. Closing must succeed
// without leaving a modal box open.
TEST_F(MainWindow, ClosingAsksNothing)
{
    QList<SeenDialog> reports;
    auto w = start("[DB]\nCount=0\n", &reports);
    EXPECT_TRUE(reports.isEmpty()) << "a catalogue without entries is no error";
    EXPECT_TRUE(get<tk::Timer>(w.get(), "Timer1")->Enabled());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_TRUE(w->close());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
