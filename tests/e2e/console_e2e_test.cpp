// The console against the test server, through the real driver, answering
// the real dialogs. The server's clock is frozen, so the sample's sessions
// keep their ages: ten of them are active (last activity within 70 s).
#include "ConsoleFixture.h"
#include "kxDatMod.h"

#include <kxComboEdit.h>
#include <kxGrid.h>

#include <tk/DateTimeFormat.h>
#include <tk/GridTableSite.h>
#include <tk/StdControls.h>

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QTest>

using namespace kxtest;

namespace {

// Expected sessions-list contents for the frozen sample, compared as an ordered list: two users
// appear twice because each has two active sessions, so comparing as a set would hide ordering or
// duplicate mistakes.
const QStringList kSampleActive = {"bernd",  "admin", "gabi", "frank", "erika",
                                   "dieter", "clara", "anna", "bernd", "anna"};

const char* const kStatusSql = "SELECT paramValNum FROM _Params WHERE paramGroup=0 AND paramCode=1 "
                               "AND paramValidityTo > '2050-01-01'";
// The excepted user's login as stored. A NULL here comes back as a null QVariant and shows as an
// empty edUserName.
const char* const kUserSql = "SELECT paramValText FROM _Params WHERE paramGroup=0 AND paramCode=3";

class Console : public ConsoleFixture
{
protected:
    // Clicks a status button and answers the confirmation.
    SeenDialog clickAndAnswer(const char* buttonName, const QString& answer)
    {
        // Records the confirmation's title, text, icon and default button for the caller to check.
        SeenDialog seen;
        // Armed before the click, because the confirmation is modal and must already have a
        // handler when it opens.
        onNextDialog([answer](QWidget* d) { clickButton(d, answer); }, &seen);
        click(buttonName);
        // Also fails if a later dialog, such as an error box or the login prompt, stays open with
        // no handler.
        EXPECT_TRUE(waitForNoDialog());
        return seen;
    }
};

TEST_F(Console, FirstShowIsConnectedWithSessionsStatusAndExceptedUser)
{
    start();
    // An empty list means no report was shown before the window's first show.
    EXPECT_TRUE(m_startReports.isEmpty());
    EXPECT_EQ(sessionUsers(), kSampleActive) << "active sessions only, latest start first";
    EXPECT_EQ(pressedButton(), "btnNormal");
    EXPECT_TRUE(fullGroupEnabled());
    EXPECT_EQ(userName(), "admin");
    // The timer runs from the start only when the first connection succeeded; the
    // unreachable-default test checks the opposite.
    EXPECT_TRUE(m_window->findChild<tk::Timer*>("Timer1")->Enabled());
    // The chooser shows the default entry; Start time shows date and time.
    EXPECT_EQ(chooser()->Text(), "127.0.0.1," + QString::number(m_server->port()) + " - demo");
    // Column 2 must parse as a full date and time. On an empty list, value(0) gives an empty
    // string, which does not parse, so this also fails when no rows are shown.
    EXPECT_TRUE(tk::parseDateTime(sessionColumn(2).value(0)).isValid())
        << sessionColumn(2).value(0).toStdString();
    saveScreenshot(QStringLiteral("console.png"));

    // The login carries the computer name and the application name.
    bool sawLogin = false;
    // Other clients also log in to the test server, so only login events from the console's
    // application name count.
    for (const auto& e : m_server->log()) {
        if (e.value("event").toString() != "login" ||
            e.value("app").toString() != "KXAppStatusController")
            continue;
        sawLogin = true;
        EXPECT_EQ(e.value("user").toString(), "kx");
        EXPECT_EQ(e.value("database").toString(), "demo");
        // The workstation name sent at login is at most 15 characters long.
        EXPECT_LE(e.value("workstation").toString().size(), 15);
    }
    // Without this check, the loop would pass silently if no matching login were logged at all.
    EXPECT_TRUE(sawLogin);
}

TEST_F(Console, OneRefreshCostsThreeRequests)
{
    start();
    // This must run while the log still holds the start-up traffic. Clearing it next leaves only
    // the refresh's requests to count.
    consoleRequests(); // learn the console's session
    ASSERT_TRUE(m_server->clearLog());
    click("btnRefresh");
    const QStringList requests = consoleRequests();
    // On failure, the request texts are printed one per line to show which request was extra or
    // missing.
    EXPECT_EQ(requests.size(), 3) << requests.join("\n").toStdString();
}

TEST_F(Console, DisplayRuleOverStoredCodes)
{
    start();
    // Codes that map to no button leave the one pressed before; 12 is pressed first.
    const struct
    {
        int code;
        const char* pressed;
        bool full;
    } cases[] = {
        {0, "btnNormal", true},
        {11, "btnDemandForTermination", false},
        {12, "btnTerminateWithTimeout", false},
        {21, "btnDemandForTerminationExcl", false},
        {22, "btnTerminateWithTimeoutExcl", false},
        {100, "btnNormal", true},
        {111, "btnDemandForTermination", false},
        {122, "btnTerminateWithTimeoutExcl", false},
        {267, "btnDemandForTermination", false}, // low 8 bits: 11
        {5, "btnTerminateWithTimeout", false},
        {13, "btnTerminateWithTimeout", false},
        {99, "btnTerminateWithTimeout", false},
        {255, "btnTerminateWithTimeout", false},
    };
    // Storing 12 and refreshing first makes its button the one pressed before each case. An
    // unmapped code then visibly keeps it instead of whatever the previous case left behind.
    for (const auto& c : cases) {
        storeStatus(12);
        click("btnRefresh");
        storeStatus(c.code);
        click("btnRefresh");
        // Codes from 100 up show like code minus 100. For example, 111 shows like 11 and 122 like
        // 22; the Packages test below shows the Packages choice writing 111 for the Demand button.
        EXPECT_EQ(pressedButton(), c.pressed) << c.code;
        EXPECT_EQ(fullGroupEnabled(), c.full) << c.code;
        // The radio choice is read from the widget's checked property after every refresh.
        EXPECT_TRUE(m_window->findChild<QWidget*>("rbtFull")->property("checked").toBool())
            << "a stored code never changes the Full choice";
    }

    // After "Normal", a code that maps to no button keeps "Normal" and the Full group.
    storeStatus(0);
    click("btnRefresh");
    storeStatus(13);
    click("btnRefresh");
    // Unlike the table's unmapped codes, which followed 12 and left the group disabled, 13 after 0
    // keeps it enabled. The group follows the pressed button, not the stored code.
    EXPECT_EQ(pressedButton(), "btnNormal");
    EXPECT_TRUE(fullGroupEnabled());
}

TEST_F(Console, FailedStatusReadLeavesTheButtonsAndReportsInTheErrorBox)
{
    start();
    storeStatus(11);
    click("btnRefresh");
    ASSERT_EQ(pressedButton(), "btnDemandForTermination");
    // Arms the server to fail the next request matching "SELECT paramValNum" with this message.
    // The number is passed on as the error code.
    ASSERT_TRUE(m_server->failNext(4060, "SELECT paramValNum", "Status table unavailable"));
    SeenDialog seen;
    onNextDialog([](QWidget* d) { clickButton(d, "OK"); }, &seen);
    // 0 is stored so that a successful read would press Normal. The Demand button staying pressed
    // proves the failed read changed nothing.
    storeStatus(0);
    click("btnRefresh");
    EXPECT_EQ(seen.title, "Error");
    EXPECT_TRUE(seen.text.contains("Status table unavailable")) << seen.text.toStdString();
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(pressedButton(), "btnDemandForTermination");
    EXPECT_FALSE(fullGroupEnabled());
    // The excepted user is read after the failed status read, so a value here proves the rest of
    // the refresh ran.
    EXPECT_EQ(userName(), "admin") << "the refresh goes on after the failed read";
}

TEST_F(Console, EmptyExceptedUserEmptiesTheBox)
{
    // The test's own ODBC connection, separate from the console's, used to change the stored data
    // behind its back.
    kx::test::OdbcConnection c;
    start();
    ASSERT_TRUE(c.connect(m_server->connectionString()));
    // Sets SQL NULL, not an empty string; the box must still end up empty.
    ASSERT_TRUE(
        c.exec("UPDATE _Params SET paramValText = NULL WHERE paramGroup=0 AND paramCode=3"));
    click("btnRefresh");
    EXPECT_EQ(userName(), "");
}

TEST_F(Console, ChoosingAnotherEntryShowsItsDatabase)
{
    // Only the second database gets 21, so the pressed button shows which database the console
    // reads after the choice.
    storeStatus(21, "demo2");
    start();
    // The default ini lists two entries; the second shows by its alias.
    ASSERT_EQ(chooser()->Properties()->ItemCount(), 2);
    EXPECT_EQ(chooser()->Properties()->Items().at(1), "Second");
    choose(1);
    EXPECT_EQ(pressedButton(), "btnDemandForTerminationExcl");
    EXPECT_FALSE(fullGroupEnabled());
    // The second database carries the same sample sessions.
    EXPECT_EQ(sessionUsers(), kSampleActive);

    // Choosing the entry already chosen runs nothing.
    consoleRequests();
    ASSERT_TRUE(m_server->clearLog());
    choose(1);
    EXPECT_TRUE(consoleRequests().isEmpty());
}

TEST_F(Console, FailedChoiceLeavesTheListsEmptyAndARefreshRecovers)
{
    start();
    ASSERT_EQ(sessionUsers().size(), 10);
    // From now on the server rejects new logins; the console's current connection is not refused
    // by this call.
    ASSERT_TRUE(m_server->refuseLogins(true));
    SeenDialog seen;
    onNextDialog([](QWidget* d) { clickButton(d, "OK"); }, &seen);
    choose(1);
    EXPECT_TRUE(waitForNoDialog());
    // The failed choice reports under the application's title, not the "Error" title of a failed
    // refresh read.
    EXPECT_EQ(seen.title, "KX / App status controller");
    EXPECT_TRUE(seen.text.contains("Login failed")) << seen.text.toStdString();
    EXPECT_TRUE(sessionUsers().isEmpty()) << "the old connection was closed first";
    // The old connection stays closed after the failed reconnect.
    EXPECT_FALSE(m_window->dataModule()->IsConnected());

    // The timer does nothing while unconnected.
    consoleRequests();
    ASSERT_TRUE(m_server->clearLog());
    // Fires Timer1 once. An empty log proves it sent no request at all, not even a login attempt.
    tick();
    EXPECT_TRUE(m_server->log().isEmpty());

    // Once the server accepts again, Refresh connects with the failed choice's settings.
    ASSERT_TRUE(m_server->refuseLogins(false));
    // Status 12 in the second database only, so the pressed button proves Refresh used the failed
    // choice's database.
    storeStatus(12, "demo2");
    click("btnRefresh");
    EXPECT_TRUE(m_window->dataModule()->IsConnected());
    EXPECT_EQ(pressedButton(), "btnTerminateWithTimeout");
    EXPECT_EQ(sessionUsers().size(), 10);

    // From then on the timer refreshes.
    storeStatus(0, "demo2");
    // Timer1 now refreshes, picking up the 0 stored just before.
    tick();
    EXPECT_EQ(pressedButton(), "btnNormal");
}

TEST_F(Console, UnreachableDefaultIsOneReportBeforeTheFirstShowAndNoTimer)
{
    // A single entry naming port 1 on the local host, with CRLF line endings.
    const QByteArray ini = "[DB]\r\nCount=1\r\n[DB1]\r\nHost=127.0.0.1,1\r\nName=demo\r\n";
    start(ini);
    // Exactly one report, made before the first show.
    ASSERT_EQ(m_startReports.size(), 1);
    EXPECT_EQ(m_startReports[0].title, "KX / App status controller");
    // The timer stays off after a failed first connection; the failed-choice test shows that a
    // Refresh later connects.
    EXPECT_FALSE(m_window->findChild<tk::Timer*>("Timer1")->Enabled());
    EXPECT_FALSE(m_window->dataModule()->IsConnected());
    EXPECT_TRUE(sessionUsers().isEmpty());
}

TEST_F(Console, SessionsFollowTheServersClock)
{
    start();
    ASSERT_EQ(sessionUsers().size(), 10);
    // gabi was last active 60 s ago, erika 45 s: ten seconds on, gabi is gone.
    ASSERT_TRUE(m_server->shiftClock(10));
    click("btnRefresh");
    EXPECT_FALSE(sessionUsers().contains("gabi"));
    EXPECT_TRUE(sessionUsers().contains("erika"));
    // A new session is listed on top.
    kx::test::OdbcConnection c;
    ASSERT_TRUE(c.connect(m_server->connectionString()));
    // GETDATE() reads the shifted server clock, so this row has the latest start and a current
    // activity time.
    ASSERT_TRUE(c.exec("INSERT INTO _AppSessions (aseUser, aseHostInfo, aseStartTime, "
                       "aseLastActivityTime) VALUES ('newbie', 'PC-NEW', GETDATE(), GETDATE())"));
    click("btnRefresh");
    ASSERT_FALSE(sessionUsers().isEmpty());
    // Latest start is listed first, so the new row leads.
    EXPECT_EQ(sessionUsers().front(), "newbie");
}

// --- the status workflow ---

TEST_F(Console, AnsweringNoWritesNothingAndPressesTheStoredStatusAgain)
{
    start();
    // Three ways of declining the confirmation, each of which must act like No.
    const struct
    {
        const char* what;
        std::function<void(QWidget*)> answer;
    } answers[] = {
        {"No", [](QWidget* d) { clickButton(d, "No"); }},
        {"Escape", [](QWidget* d) { pressKey(d, Qt::Key_Escape); }},
        {"closing", [](QWidget* d) { closeWindow(d); }},
    };
    for (const auto& a : answers) {
        // Repeated on each pass so the UPDATE check below sees only this answer's requests.
        consoleRequests();
        ASSERT_TRUE(m_server->clearLog());
        SeenDialog seen;
        onNextDialog(a.answer, &seen);
        click("btnDemandForTermination");
        EXPECT_TRUE(waitForNoDialog());
        EXPECT_EQ(seen.title, "Confirm") << a.what;
        EXPECT_EQ(seen.text, "Do you really want to change status?") << a.what;
        EXPECT_EQ(seen.icon, QMessageBox::Question) << a.what;
        // Yes is the default button, so Return confirms; the keyboard tests depend on this.
        EXPECT_EQ(seen.defaultButton, "Yes") << a.what;
        EXPECT_EQ(int(stored(kStatusSql).toDouble()), 0) << a.what;
        // The refresh after declining presses the stored status's button, not the one that was
        // clicked.
        EXPECT_EQ(pressedButton(), "btnNormal") << a.what;
        for (const QString& r : consoleRequests())
            EXPECT_FALSE(r.contains("UPDATE")) << a.what << ": " << r.toStdString();
    }
}

// 5 maps to no button, so the window starts with none pressed.
TEST_F(Console, NoWithAStoredCodeOfNoButtonLeavesTheClickedOnePressed)
{
    storeStatus(5);
    start();
    EXPECT_EQ(pressedButton(), "");
    clickAndAnswer("btnDemandForTermination", "No");
    // After No, the refresh finds the unmapped 5 and keeps the button pressed before it, which is
    // the one just clicked.
    EXPECT_EQ(pressedButton(), "btnDemandForTermination");
}

TEST_F(Console, YesWritesTheCodeAndTheRefreshShowsIt)
{
    start();
    const struct
    {
        const char* button;
        int code;
    } cases[] = {{"btnDemandForTermination", 11},
                 {"btnTerminateWithTimeout", 12},
                 {"btnTerminateWithTimeout", 12}, // the pressed one again: asked and written again
                 {"btnNormal", 0}};
    // The log is cleared on each pass, so the UPDATE count covers only this click.
    for (const auto& c : cases) {
        consoleRequests();
        ASSERT_TRUE(m_server->clearLog());
        const SeenDialog seen = clickAndAnswer(c.button, "Yes");
        EXPECT_EQ(seen.text, "Do you really want to change status?");
        EXPECT_EQ(int(stored(kStatusSql).toDouble()), c.code) << c.button;
        EXPECT_EQ(pressedButton(), c.button);
        // Only code 0 enables the Full/Packages group.
        EXPECT_EQ(fullGroupEnabled(), c.code == 0);
        const QStringList requests = consoleRequests();
        const int writes =
            static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const QString& r) {
                return r.contains("UPDATE _Params SET paramValNum");
            }));
        // Exactly one status write per Yes, even when the same button is clicked twice in a row.
        EXPECT_EQ(writes, 1) << requests.join("\n").toStdString();
    }
}

TEST_F(Console, NormalClearsEveryPackageFlag)
{
    start();
    // Precondition: the sample holds at least one set flag, so clearing them is observable.
    ASSERT_GT(stored("SELECT COUNT(*) FROM _Packages WHERE pkgChanging = 1").toInt(), 0);
    // Starting from 11 makes the Normal click a real change of status.
    storeStatus(11);
    click("btnRefresh");
    clickAndAnswer("btnNormal", "Yes");
    EXPECT_EQ(stored("SELECT COUNT(*) FROM _Packages WHERE pkgChanging = 1").toInt(), 0)
        << "of every type, whoever set them";
    EXPECT_EQ(pressedButton(), "btnNormal");
    EXPECT_TRUE(fullGroupEnabled());
}

// The console never enables Packages; a build that did would get this. The
// test enables the choice and the list itself, then works them by mouse.
TEST_F(Console, PackagesTicksGoThroughTheTransactionOfTheStatusWrites)
{
    start();
    auto* grid = m_window->findChild<TkxGrid*>("grdPackages");
    // The grid's table site owns the model and the viewport the clicks go to.
    auto* site = grid->findChild<tk::GridTableSite*>();
    ASSERT_TRUE(site);
    QAbstractItemModel* model = site->model();
    // Package names from column 1 of each row; the list is empty while the grid has no rows.
    const auto names = [&] {
        QStringList out;
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, 1).data().toString();
        return out;
    };
    // Clicks the centre of the tick cell in column 0. The ASSERT inside the lambda ends only the
    // lambda, so the test still records the failure but the caller continues.
    const auto tickAt = [&](const QString& name) {
        const int row = int(names().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        QTest::mouseClick(site->viewport(), Qt::LeftButton, {},
                          site->visualRect(model->index(row, 0)).center());
    };
    // Reads the committed flag through the test's own connection, which cannot see the console's
    // uncommitted changes.
    const auto flag = [&](const char* name) {
        return stored(QStringLiteral("SELECT pkgChanging FROM _Packages WHERE pkgUserName = '%1'")
                          .arg(QString::fromLatin1(name)));
    };
    // The tick state as the model holds it, including changes not yet committed.
    const auto ticked = [&](const QString& name) {
        return model->index(int(names().indexOf(name)), 0).data(Qt::EditRole).toBool();
    };

    // Closed: three headers, no rows; closing it again reports nothing.
    EXPECT_EQ(model->rowCount(), 0);
    // With the list already closed, Full opens no dialog.
    click("rbtFull");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Both controls are enabled by hand, since the console leaves them disabled.
    m_window->findChild<QWidget*>("rbtPackages")->setEnabled(true);
    grid->setEnabled(true);
    click("rbtPackages");
    EXPECT_EQ(names(), (QStringList{"Accounting", "Payroll", "Reports", "Warehouse"}))
        << "types 3 and 7 only";
    EXPECT_FALSE(ticked("Reports")) << "a null flag shows unticked";

    // A tick is posted into the open transaction; Full closes the list
    // without committing or discarding it.
    tickAt("Reports");
    EXPECT_TRUE(ticked("Reports"));
    // A null value seen from outside means the tick lives only in the console's open transaction.
    EXPECT_TRUE(flag("Reports").isNull()) << "not committed";
    click("rbtFull");
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(flag("Reports").isNull());
    click("rbtPackages");
    EXPECT_TRUE(ticked("Reports")) << "still pending in the console's transaction";

    // The next status write commits it, with the Packages code.
    clickAndAnswer("btnDemandForTermination", "Yes");
    // 111 is 100 + 11: the Demand button's code plus the offset the Packages choice adds.
    EXPECT_EQ(int(stored(kStatusSql).toDouble()), 111);
    EXPECT_EQ(flag("Reports").toInt(), 1);
    EXPECT_EQ(pressedButton(), "btnDemandForTermination");

    // A failing write rolls back the tick made before it.
    tickAt("Warehouse");
    ASSERT_TRUE(m_server->failNext(547, "UPDATE _Params SET paramValNum", "Write refused"));
    // The error box's handler is armed inside the confirmation's handler, before Yes opens that
    // box.
    onNextDialog([](QWidget* confirm) {
        onNextDialog([](QWidget* error) { clickButton(error, "OK"); });
        clickButton(confirm, "Yes");
    });
    click("btnTerminateWithTimeout");
    EXPECT_TRUE(waitForNoDialog());
    // The rolled-back tick leaves the committed value of 0.
    EXPECT_EQ(flag("Warehouse").toInt(), 0);
    // The failed write also leaves the earlier 111 in place.
    EXPECT_EQ(int(stored(kStatusSql).toDouble()), 111);

    // "Normal" clears every flag and the open list shows no ticks.
    clickAndAnswer("btnNormal", "Yes");
    EXPECT_EQ(stored("SELECT COUNT(*) FROM _Packages WHERE pkgChanging = 1").toInt(), 0);
    // The open list is re-read after Normal, so none of its rows shows a tick.
    for (const QString& name : names())
        EXPECT_FALSE(ticked(name)) << name.toStdString();
    EXPECT_EQ(pressedButton(), "btnNormal");
}

TEST_F(Console, ExceptUserStatusesAskForTheLoginAfterTheWrite)
{
    const struct
    {
        const char* what;
        const char* button;
        int code;
        // Set: NULL is stored as the excepted user before start, so the box starts empty.
        bool emptyBox; // edUserName emptied before the click
        std::function<void(QWidget*)> answer;
        // A null QVariant expects SQL NULL; its toString() is empty, which is also the expected
        // box text.
        QVariant login; // stored afterwards (null: NULL)
        // The login pre-filled and selected in the prompt.
        QString offered;
    } cases[] = {
        {"Cancel keeps the shown login", "btnDemandForTerminationExcl", 21, false,
         [](QWidget* d) {
             // The typed text is discarded because Cancel keeps the login shown before.
             setInputText(d, "someone");
             clickButton(d, "Cancel");
         },
         "admin", "admin"},
        {"OK with a new login", "btnTerminateWithTimeoutExcl", 22, false,
         [](QWidget* d) {
             // The apostrophe must reach the database intact.
             setInputText(d, "o'brien");
             clickButton(d, "OK");
         },
         "o'brien", "admin"},
        {"empty box offers kxadmin", "btnDemandForTerminationExcl", 21, true,
         [](QWidget* d) { clickButton(d, "Cancel"); }, "kxadmin", "kxadmin"},
        {"OK with an emptied field stores NULL", "btnTerminateWithTimeoutExcl", 22, false,
         [](QWidget* d) {
             setInputText(d, "");
             clickButton(d, "OK");
         },
         QVariant(), "admin"},
    };
    for (const auto& c : cases) {
        // Destroys the previous case's window so each case starts the console afresh on the data
        // set below.
        m_window.reset();
        kx::test::OdbcConnection db;
        ASSERT_TRUE(db.connect(m_server->connectionString()));
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE _Params SET paramValText = %1 WHERE "
                                           "paramGroup=0 AND paramCode=3")
                                .arg(c.emptyBox ? "NULL" : "'admin'")));
        // Each case starts from Normal, so the Except click is always a change.
        storeStatus(0);
        start();

        SeenDialog input;
        // -1 stays if the login prompt never opened.
        int statusWhileAsked = -1;
        onNextDialog([&](QWidget* confirm) {
            // Armed inside the confirmation's handler so it catches the prompt that follows Yes.
            onNextDialog(
                [&](QWidget* d) {
                    // The status is already stored and committed while the login is asked.
                    statusWhileAsked = int(stored(kStatusSql).toDouble());
                    c.answer(d);
                },
                &input);
            clickButton(confirm, "Yes");
        });
        click(c.button);
        EXPECT_TRUE(waitForNoDialog());
        EXPECT_EQ(statusWhileAsked, c.code) << c.what;
        EXPECT_EQ(input.title, "User login name") << c.what;
        // The prompt has an empty label, its offered login fully selected, and a limit of 255
        // characters.
        EXPECT_EQ(input.text, "") << c.what;
        EXPECT_EQ(input.inputText, c.offered) << c.what;
        EXPECT_EQ(input.selectedText, c.offered) << c.what;
        EXPECT_EQ(input.maxLength, 255) << c.what;
        const QVariant login = stored(kUserSql);
        // Compared on nullness first, because a NULL and an empty string would otherwise look
        // equal as strings.
        EXPECT_EQ(login.isNull(), c.login.isNull()) << c.what;
        if (!c.login.isNull()) {
            EXPECT_EQ(login.toString(), c.login.toString()) << c.what;
        }
        EXPECT_EQ(userName(), c.login.toString()) << c.what;
        EXPECT_EQ(pressedButton(), c.button) << c.what;
    }
}

TEST_F(Console, FailedStatusWriteStillAsksForTheLoginAndShowsWhatIsStored)
{
    start();
    ASSERT_TRUE(m_server->failNext(547, "UPDATE _Params SET paramValNum", "Write refused"));
    QStringList dialogs;
    // Each handler arms the next one before clicking, since every click opens the next modal
    // dialog.
    onNextDialog([&](QWidget* confirm) {
        onNextDialog([&](QWidget* error) {
            dialogs << describe(error).title + ": " + describe(error).text;
            onNextDialog([&](QWidget* input) {
                dialogs << describe(input).title;
                setInputText(input, "stays");
                clickButton(input, "OK");
            });
            clickButton(error, "OK");
        });
        clickButton(confirm, "Yes");
    });
    click("btnDemandForTerminationExcl");
    EXPECT_TRUE(waitForNoDialog());
    ASSERT_EQ(dialogs.size(), 2);
    EXPECT_TRUE(dialogs[0].startsWith("Error: ")) << dialogs[0].toStdString();
    EXPECT_TRUE(dialogs[0].contains("Write refused"));
    EXPECT_EQ(dialogs[1], "User login name");
    // The refused write leaves the stored status at 0, yet the login typed afterwards is still
    // written.
    EXPECT_EQ(int(stored(kStatusSql).toDouble()), 0);
    EXPECT_EQ(stored(kUserSql).toString(), "stays");
    EXPECT_EQ(pressedButton(), "btnNormal") << "the refresh shows what is really stored";
}

TEST_F(Console, TimerTickInsideTheConfirmationRefreshesUnderTheDialog)
{
    start();
    QString pressedUnderDialog;
    QStringList usersUnderDialog;
    onNextDialog([&](QWidget* confirm) {
        // While the confirmation is open, the stored status changes to 22 and one session's
        // activity falls out of range, then the timer fires.
        storeStatus(22);
        ASSERT_TRUE(m_server->shiftClock(10)); // gabi's session expires
        tick();
        pressedUnderDialog = pressedButton();
        usersUnderDialog = sessionUsers();
        clickButton(confirm, "Yes");
    });
    click("btnDemandForTermination");
    EXPECT_TRUE(waitForNoDialog());
    // The refresh under the dialog shows the newly stored 22.
    EXPECT_EQ(pressedUnderDialog, "btnTerminateWithTimeoutExcl");
    EXPECT_FALSE(usersUnderDialog.contains("gabi"));
    // Ten active sessions less the one that expired.
    EXPECT_EQ(usersUnderDialog.size(), 9);
    // The workflow went on with the code it was started with.
    EXPECT_EQ(int(stored(kStatusSql).toDouble()), 11);
    EXPECT_EQ(pressedButton(), "btnDemandForTermination");
}

TEST_F(Console, TimerTickInsideTheLoginDialogAndInsideAnErrorBox)
{
    start();
    QString pressedUnderInput;
    onNextDialog([&](QWidget* confirm) {
        onNextDialog([&](QWidget* input) {
            tick();
            // The status is already stored when the prompt opens, so a refresh under it presses
            // the clicked button.
            pressedUnderInput = pressedButton();
            clickButton(input, "OK");
        });
        clickButton(confirm, "Yes");
    });
    click("btnTerminateWithTimeoutExcl");
    EXPECT_TRUE(waitForNoDialog());
    EXPECT_EQ(pressedUnderInput, "btnTerminateWithTimeoutExcl") << "stored before the prompt";
    // OK without typing keeps the offered login.
    EXPECT_EQ(stored(kUserSql).toString(), "admin");

    // A tick while a timed refresh's own error box is open is dropped, so
    // boxes never pile up.
    ASSERT_TRUE(m_server->failNext(50000, "SELECT paramValText", "Excepted user unreadable"));
    int boxes = 0;
    // A handler for a second box is armed and a tick fired while the first box is open. The count
    // of 1 shows that this tick started no refresh.
    onNextDialog([&](QWidget* error) {
        ++boxes;
        onNextDialog([&](QWidget* second) {
            ++boxes;
            clickButton(second, "OK");
        });
        tick();
        clickButton(error, "OK");
    });
    // Starts the timed refresh whose excepted-user read fails.
    tick();
    EXPECT_TRUE(waitForNoDialog());
    EXPECT_EQ(boxes, 1);
}

// The standard error report of a failed timed refresh is one of its own
// dialogs too: a tick while it is open is dropped. Before, the report came
// after the refresh had ended, so a server that kept failing while nobody
// was at the desk stacked one report on the other at every tick.
TEST_F(Console, TimerTickInsideATimedRefreshsErrorReportIsDropped)
{
    start();
    // The timed refresh's sessions read fails once.
    ASSERT_TRUE(m_server->failNext(50000, "FROM _AppSessions", "Sessions unreadable"));
    QStringList boxes;
    onNextDialog([&](QWidget* report) {
        boxes << describe(report).text;
        // Re-armed so that a refresh by the inner tick would show a second report; none appears.
        ASSERT_TRUE(m_server->failNext(50000, "FROM _AppSessions", "Still unreadable"));
        onNextDialog([&](QWidget* second) {
            boxes << describe(second).text;
            clickButton(second, "OK");
        });
        tick();
        clickButton(report, "OK");
    });
    tick();
    EXPECT_TRUE(waitForNoDialog());
    // Drops the inner handler that never ran, so it cannot answer the next dialog.
    cancelPending();
    ASSERT_EQ(boxes.size(), 1) << boxes.join("; ").toStdString();
    EXPECT_TRUE(boxes[0].contains("Sessions unreadable"));

    // The next tick refreshes again (and meets the failure still armed).
    onNextDialog([&](QWidget* report) {
        boxes << describe(report).text;
        clickButton(report, "OK");
    });
    // This tick meets the failure armed inside the first report. It was still armed, which proves
    // the inner tick sent nothing.
    tick();
    EXPECT_TRUE(waitForNoDialog());
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].contains("Still unreadable"));
}

} // namespace
