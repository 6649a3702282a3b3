// The fault matrix: the window against the test server, each fault injected
// by the server at one point of the console's talk with the database. Every
// cell checks what the window shows right after the fault, what the database
// holds, and that the window recovers once the fault is gone. The server's
// clock is frozen; faults are the server's own, so nothing here sleeps.
//
// Before each act: status 0 ("Normal") and excepted user "admin" shown, ten
// sessions listed. The refresh cells store status 12 and user "zoe" just
// before the Refresh, so the window shows which reads got through; the
// "Normal" cells start with status 11 shown. "Error" is the data module's own
// box, "report" the application's standard error report. A lost link closes
// the connection and with it both lists. "Stopped" and "refused" hit the
// link at the point and keep the server away: every reconnect fails until
// the fault ends (and a Refresh meanwhile gives one more report).
//
// clang-format off
// | point \ fault            | connection dropped         | server stopped, restarted  | login refused             | server error               | slow reply (see below)   |
// |--------------------------|----------------------------|----------------------------|---------------------------|----------------------------|--------------------------|
// | login (start-up)         | report "Unexpected EOF";   | report "Unable to          | report "Login failed";    | report with the server's   | waits; then connected,   |
// |                          | unconnected, lists empty,  | connect"; as dropped       | as dropped                | text; as dropped           | 10 sessions, 0, "admin"  |
// |                          | no button, "kxadmin"       |                            |                           |                            |                          |
// | sessions read            | report; status and user    | report; as dropped         | report; as dropped        | report; status and user    | waits; 12 and "zoe"      |
// |                          | steps skipped; lists       |                            |                           | steps skipped; still       | shown (all three reads)  |
// |                          | empty; unconnected         |                            |                           | connected                  |                          |
// | status read              | Error; buttons kept; the   | Error, then Error of the   | Error, then Error "Login  | Error; buttons kept;       | (row above)              |
// |                          | user read reconnects:      | user read's reconnect;     | failed"; as stopped       | "zoe"; connected           |                          |
// |                          | "zoe"; lists empty         | user box empty             |                           |                            |                          |
// | excepted-user read       | Error; 12 shown; user box  | as dropped                 | as dropped                | Error; 12 shown; user box  | (row above)              |
// |                          | empty; unconnected         |                            |                           | empty; connected           |                          |
// | status UPDATE .. commit  | Error; old 0 stored (the   | Error, then report of the  | as stopped, report        | Error; rolled back, 0      | waits; 11 stored, shown  |
// |                          | server rolled back); the   | refresh; 0 stored;         | "Login failed"            | stored; "Normal" shown     |                          |
// |                          | refresh reconnects and     | "Demand" stays pressed     |                           |                            |                          |
// |                          | shows "Normal"             | until a Refresh            |                           |                            |                          |
// | "Normal"'s 2nd statement | Error; 0 stored, package   | Error, report; 0 stored,   | as stopped, report        | Error; rolled back: 0      | waits; 0 stored, flags   |
// | (package flags)          | flags kept; "Normal"       | flags kept                 | "Login failed"            | stored, flags kept         | cleared                  |
// | excepted-user dialog     | Error "Unknown error" (the | Error, report; 21 and      | as stopped, report        | Error; rolled back: 21     | waits; 21 and "newuser"  |
// | open                     | driver's text); 21 stored, | "admin" stored             | "Login failed"            | and "admin" stored         | stored and shown         |
// |                          | "admin" kept and shown     |                            |                           |                            |                          |
// clang-format on
//
// Boxes about the link lead with what happened and where, before the
// driver's own text: "Cannot connect to HOST / demo." when an opening fails,
// "The connection to HOST / demo was lost." when the link went down in use.
// Server errors on a statement are the server's text as it is. Two more
// cells: a status write chosen as deadlock victim (the server rolls it back:
// Error, 0 stored, "Normal" shown, still connected) and a fatal error
// (severity 20) on the status read (Error; the server ends the connection, so
// the user read finds it lost: Error; lists empty, unconnected).
//
// Slow replies: the test server delays every reply after the login (not the
// login handshake). A reply slower than usual but within the statement
// timeout (30 s) is waited out: every "slow" cell shows the window blocking
// until the reply and then showing the right state. A reply that never
// comes runs into the statement timeout: see NoAnswer below, with the
// timeout cut to one second. A login that never answers is covered by the
// data module's own tests (it fails within the login timeout).
//
// After every cell: faults cleared (listener restarted), the database holds
// what the cell says, one Refresh shows it with ten sessions, connected,
// "Demand" confirmed stores 11, and a timer tick shows a later change.
#include "ConsoleFaults.h"
#include "ConsoleFixture.h"
#include "kxDatMod.h"

#include <tk/db/Connection.h>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>

#include <functional>

using namespace kxtest;
using namespace kxtest::faults;

namespace {

const char* const kStatusSql = "SELECT paramValNum FROM _Params WHERE paramGroup=0 AND paramCode=1 "
                               "AND paramValidityTo > '2050-01-01'";
const char* const kUserSql = "SELECT paramValText FROM _Params WHERE paramGroup=0 AND paramCode=3";
const char* const kFlagsSql = "SELECT COUNT(*) FROM _Packages WHERE pkgChanging = 1";
const char* const kReport = "KX / App status controller";
// The driver's texts for a link that went away and for a server that is not there.
const char* const kLost = "Unexpected EOF from the server";
const char* const kUnavailable = "Unable to connect: Adaptive Server is unavailable";
// What the driver says when a link that went away while idle is used again.
const char* const kLostWhileIdle = "Unknown error";

enum class Act
{
    Start,        // the window is created with the fault armed
    Refresh,      // the Refresh button
    Demand,       // "Demand" confirmed (writes 11)
    Normal,       // "Normal" confirmed (writes 0, clears the package flags)
    DemandExcept, // "Demand to terminate except user:" confirmed, login "newuser"
};

enum class Down
{
    No,       // the fault was a single event
    Stopped,  // the listener stays closed until recovery
    Refusing, // logins stay refused until recovery
};

// How a box's text begins: a failure of the link leads with what happened
// and where; a server error on a statement is the server's text as it is.
enum class Lead
{
    None,   // no such line
    Cannot, // "Cannot connect to HOST / demo."
    Lost,   // "The connection to HOST / demo was lost."
};

struct Box
{
    const char* title;
    const char* fragment; // the text contains it ("" for any text)
    Lead lead = Lead::None;
};

struct Cell
{
    const char* name;
    Act act;
    std::function<void(kx::test::TestServer&)> arm;      // before the act
    std::function<void(kx::test::TestServer&)> inDialog; // while the login dialog is open
    Down down;
    std::vector<Box> boxes; // every modal dialog, in order
    // The window right after the act.
    int sessions;
    const char* pressed;
    const char* user;
    bool connected;
    // The database afterwards.
    int status;
    const char* storedUser;
    int flags; // package flags still set
};

const char* const kDeadlock = "Transaction (Process ID 51) was deadlocked on lock resources with "
                              "another process and has been chosen as the deadlock victim.";
const char* const kLoginFailed = "Login failed";

// Statements have no timeout of their own: any delay is waited out.
constexpr int kSlowStatement = 300;

// clang-format off
const Cell kCells[] = {
    // name, act, arm, in the login dialog, down,
    // boxes, sessions, pressed, user box, connected, stored status, stored user, flags

    // --- during login (the start-up connection) ---
    {"LoginDropped", Act::Start, drop(kFirstStatement), {}, Down::No,
     {{kReport, kLost, Lead::Cannot}}, 0, "", "kxadmin", false, 0, "admin", 2},
    {"LoginServerStopped", Act::Start, [](Server& s) { ASSERT_TRUE(s.stopListening()); }, {}, Down::Stopped,
     {{kReport, kUnavailable, Lead::Cannot}}, 0, "", "kxadmin", false, 0, "admin", 2},
    {"LoginRefused", Act::Start, [](Server& s) { ASSERT_TRUE(s.refuseLogins(true)); }, {}, Down::Refusing,
     {{kReport, kLoginFailed, Lead::Cannot}}, 0, "", "kxadmin", false, 0, "admin", 2},
    {"LoginServerError", Act::Start, fail(4060, kFirstStatement, "Cannot open database \"demo\" requested by the login."), {}, Down::No,
     {{kReport, "Cannot open database", Lead::Cannot}}, 0, "", "kxadmin", false, 0, "admin", 2},
    {"LoginSlow", Act::Start, slow(kSlowStatement), {}, Down::No,
     {}, 10, "btnNormal", "admin", true, 0, "admin", 2},

    // --- the sessions read ---
    {"SessionsReadDropped", Act::Refresh, drop(kSessionsRead), {}, Down::No,
     {{kReport, kLost, Lead::Lost}}, 0, "btnNormal", "admin", false, 12, "zoe", 2},
    {"SessionsReadServerStopped", Act::Refresh, stopAt(kSessionsRead), {}, Down::Stopped,
     {{kReport, kLost, Lead::Lost}}, 0, "btnNormal", "admin", false, 12, "zoe", 2},
    {"SessionsReadLoginRefused", Act::Refresh, refuseAt(kSessionsRead), {}, Down::Refusing,
     {{kReport, kLost, Lead::Lost}}, 0, "btnNormal", "admin", false, 12, "zoe", 2},
    {"SessionsReadServerError", Act::Refresh, fail(208, kSessionsRead, "Invalid object name '_AppSessions'."), {}, Down::No,
     {{kReport, "Invalid object name '_AppSessions'"}}, 0, "btnNormal", "admin", true, 12, "zoe", 2},
    {"RefreshSlow", Act::Refresh, slow(kSlowStatement), {}, Down::No,
     {}, 10, "btnTerminateWithTimeout", "zoe", true, 12, "zoe", 2},

    // --- the status read ---
    {"StatusReadDropped", Act::Refresh, drop(kStatusRead), {}, Down::No,
     {{"Error", kLost, Lead::Lost}}, 0, "btnNormal", "zoe", true, 12, "zoe", 2},
    {"StatusReadServerStopped", Act::Refresh, stopAt(kStatusRead), {}, Down::Stopped,
     {{"Error", kLost, Lead::Lost}, {"Error", kUnavailable, Lead::Cannot}}, 0, "btnNormal", "", false, 12, "zoe", 2},
    {"StatusReadLoginRefused", Act::Refresh, refuseAt(kStatusRead), {}, Down::Refusing,
     {{"Error", kLost, Lead::Lost}, {"Error", kLoginFailed, Lead::Cannot}}, 0, "btnNormal", "", false, 12, "zoe", 2},
    {"StatusReadServerError", Act::Refresh, fail(1205, kStatusRead, kDeadlock), {}, Down::No,
     {{"Error", kDeadlock}}, 10, "btnNormal", "zoe", true, 12, "zoe", 2},
    // Severity 20 and more: the server ends the connection once the error is out.
    {"StatusReadFatalError", Act::Refresh, fatal(kStatusRead, "Fatal error in the status read."), {}, Down::No,
     {{"Error", "Fatal error in the status read."}, {"Error", "", Lead::Lost}}, 0, "btnNormal", "", false, 12, "zoe", 2},

    // --- the excepted-user read ---
    {"UserReadDropped", Act::Refresh, drop(kUserRead), {}, Down::No,
     {{"Error", kLost, Lead::Lost}}, 0, "btnTerminateWithTimeout", "", false, 12, "zoe", 2},
    {"UserReadServerStopped", Act::Refresh, stopAt(kUserRead), {}, Down::Stopped,
     {{"Error", kLost, Lead::Lost}}, 0, "btnTerminateWithTimeout", "", false, 12, "zoe", 2},
    {"UserReadLoginRefused", Act::Refresh, refuseAt(kUserRead), {}, Down::Refusing,
     {{"Error", kLost, Lead::Lost}}, 0, "btnTerminateWithTimeout", "", false, 12, "zoe", 2},
    {"UserReadServerError", Act::Refresh, fail(1205, kUserRead, kDeadlock), {}, Down::No,
     {{"Error", kDeadlock}}, 10, "btnTerminateWithTimeout", "", true, 12, "zoe", 2},

    // --- between the status UPDATE and its commit ---
    {"StatusCommitDropped", Act::Demand, drop(kCommit), {}, Down::No,
     {{"Confirm", ""}, {"Error", kLost, Lead::Lost}}, 10, "btnNormal", "admin", true, 0, "admin", 2},
    {"StatusCommitServerStopped", Act::Demand, stopAt(kCommit), {}, Down::Stopped,
     {{"Confirm", ""}, {"Error", kLost, Lead::Lost}, {kReport, kUnavailable, Lead::Cannot}}, 0, "btnDemandForTermination", "admin", false, 0, "admin", 2},
    {"StatusCommitLoginRefused", Act::Demand, refuseAt(kCommit), {}, Down::Refusing,
     {{"Confirm", ""}, {"Error", kLost, Lead::Lost}, {kReport, kLoginFailed, Lead::Cannot}}, 0, "btnDemandForTermination", "admin", false, 0, "admin", 2},
    {"StatusWriteDeadlockVictim", Act::Demand, fail(1205, kStatusWrite, kDeadlock), {}, Down::No,
     {{"Confirm", ""}, {"Error", kDeadlock}}, 10, "btnNormal", "admin", true, 0, "admin", 2},
    {"StatusCommitServerError", Act::Demand, fail(3930, kCommit, "The current transaction cannot be committed."), {}, Down::No,
     {{"Confirm", ""}, {"Error", "The current transaction cannot be committed"}}, 10, "btnNormal", "admin", true, 0, "admin", 2},
    {"StatusWriteSlow", Act::Demand, slow(kSlowStatement), {}, Down::No,
     {{"Confirm", ""}}, 10, "btnDemandForTermination", "admin", true, 11, "admin", 2},

    // --- "Normal"'s second statement, the clearing of the package flags ---
    {"NormalFlagsDropped", Act::Normal, drop(kClearFlags), {}, Down::No,
     {{"Confirm", ""}, {"Error", kLost, Lead::Lost}}, 10, "btnNormal", "admin", true, 0, "admin", 2},
    {"NormalFlagsServerStopped", Act::Normal, stopAt(kClearFlags), {}, Down::Stopped,
     {{"Confirm", ""}, {"Error", kLost, Lead::Lost}, {kReport, kUnavailable, Lead::Cannot}}, 0, "btnNormal", "admin", false, 0, "admin", 2},
    {"NormalFlagsLoginRefused", Act::Normal, refuseAt(kClearFlags), {}, Down::Refusing,
     {{"Confirm", ""}, {"Error", kLost, Lead::Lost}, {kReport, kLoginFailed, Lead::Cannot}}, 0, "btnNormal", "admin", false, 0, "admin", 2},
    {"NormalFlagsServerError", Act::Normal, fail(1205, kClearFlags, kDeadlock), {}, Down::No,
     {{"Confirm", ""}, {"Error", kDeadlock}}, 10, "btnNormal", "admin", true, 0, "admin", 2},
    {"NormalSlow", Act::Normal, slow(kSlowStatement), {}, Down::No,
     {{"Confirm", ""}}, 10, "btnNormal", "admin", true, 0, "admin", 0},

    // --- while the excepted-user dialog is open ---
    {"UserDialogDropped", Act::DemandExcept, {}, [](Server& s) { ASSERT_TRUE(s.dropAll()); }, Down::No,
     {{"Confirm", ""}, {"User login name", ""}, {"Error", kLostWhileIdle, Lead::Lost}}, 10, "btnDemandForTerminationExcl", "admin", true, 21, "admin", 2},
    {"UserDialogServerStopped", Act::DemandExcept, {}, [](Server& s) { ASSERT_TRUE(s.stopListening()); ASSERT_TRUE(s.dropAll()); }, Down::Stopped,
     {{"Confirm", ""}, {"User login name", ""}, {"Error", kLostWhileIdle, Lead::Lost}, {kReport, kUnavailable, Lead::Cannot}}, 0, "btnDemandForTerminationExcl", "admin", false, 21, "admin", 2},
    {"UserDialogLoginRefused", Act::DemandExcept, {}, [](Server& s) { ASSERT_TRUE(s.refuseLogins(true)); ASSERT_TRUE(s.dropAll()); }, Down::Refusing,
     {{"Confirm", ""}, {"User login name", ""}, {"Error", kLostWhileIdle, Lead::Lost}, {kReport, kLoginFailed, Lead::Cannot}}, 0, "btnDemandForTerminationExcl", "admin", false, 21, "admin", 2},
    {"UserDialogServerError", Act::DemandExcept, {}, [](Server& s) { ASSERT_TRUE(s.failNext(1205, kUserWrite, kDeadlock)); }, Down::No,
     {{"Confirm", ""}, {"User login name", ""}, {"Error", kDeadlock}}, 10, "btnDemandForTerminationExcl", "admin", true, 21, "admin", 2},
    {"UserDialogSlow", Act::DemandExcept, {}, slow(kSlowStatement), Down::No,
     {{"Confirm", ""}, {"User login name", ""}}, 10, "btnDemandForTerminationExcl", "newuser", true, 21, "newuser", 2},
};
// clang-format on

class FaultMatrix : public ConsoleFixture, public ::testing::WithParamInterface<Cell>
{
protected:
    // Answers every modal dialog until cancelled: Yes to the confirmation,
    // "newuser" and OK to the login prompt (after the cell's fault), OK to boxes.
    void answerAll()
    {
        onNextDialog([this](QWidget* d) {
            const SeenDialog seen = describe(d);
            m_seen << seen;
            if (seen.title == QLatin1String("Confirm")) {
                clickButton(d, QStringLiteral("Yes"));
            } else if (seen.title == QLatin1String("User login name")) {
                if (GetParam().inDialog)
                    GetParam().inDialog(*m_server);
                setInputText(d, QStringLiteral("newuser"));
                clickButton(d, QStringLiteral("OK"));
            } else {
                clickButton(d, QStringLiteral("OK"));
            }
            answerAll();
        });
    }

    // Runs `action` with every dialog answered; the dialogs it showed.
    QList<SeenDialog> answered(const std::function<void()>& action)
    {
        m_seen.clear();
        answerAll();
        action();
        EXPECT_TRUE(waitForNoDialog());
        cancelPending();
        return m_seen;
    }

    // Whether a box's text leads with `lead` (for Lead::None: with neither
    // of the leads).
    bool leadsWith(const SeenDialog& d, Lead lead) const
    {
        const QString target = QStringLiteral("127.0.0.1,%1 / demo").arg(m_server->port());
        const QString cannot = QStringLiteral("Cannot connect to %1.").arg(target);
        const QString lost = QStringLiteral("The connection to %1 was lost.").arg(target);
        const QString first = d.text.section(QLatin1Char('\n'), 0, 0);
        switch (lead) {
        case Lead::Cannot:
            return first == cannot;
        case Lead::Lost:
            return first == lost;
        case Lead::None:
            break;
        }
        return first != cannot && first != lost;
    }

    static std::string describeAll(const QList<SeenDialog>& dialogs)
    {
        QStringList lines;
        for (const auto& d : dialogs)
            lines << d.title + QLatin1String(": ") + d.text;
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    QList<SeenDialog> m_seen;
};

TEST_P(FaultMatrix, ShowsKeepsAndRecovers)
{
    const Cell& c = GetParam();
    QList<SeenDialog> dialogs;
    if (c.act == Act::Start) {
        c.arm(*m_server);
        start();
        dialogs = m_startReports;
    } else {
        if (c.act == Act::Normal)
            storeStatus(11);
        start();
        ASSERT_TRUE(m_startReports.isEmpty());
        ASSERT_EQ(sessionUsers().size(), 10);
        ASSERT_EQ(pressedButton(), c.act == Act::Normal ? "btnDemandForTermination" : "btnNormal");
        if (c.act == Act::Refresh) {
            storeStatus(12);
            kx::test::OdbcConnection db;
            ASSERT_TRUE(db.connect(m_server->connectionString()));
            ASSERT_TRUE(db.exec("UPDATE _Params SET paramValText = 'zoe' WHERE paramGroup=0 AND "
                                "paramCode=3"));
        }
        if (c.arm)
            c.arm(*m_server);
        const char* button = c.act == Act::Refresh  ? "btnRefresh"
                             : c.act == Act::Demand ? "btnDemandForTermination"
                             : c.act == Act::Normal ? "btnNormal"
                                                    : "btnDemandForTerminationExcl";
        dialogs = answered([&] { click(button); });
    }

    // What the window shows right after the fault.
    ASSERT_EQ(dialogs.size(), qsizetype(c.boxes.size())) << describeAll(dialogs);
    for (size_t i = 0; i < c.boxes.size(); ++i) {
        EXPECT_EQ(dialogs[qsizetype(i)].title, c.boxes[i].title) << describeAll(dialogs);
        EXPECT_TRUE(dialogs[qsizetype(i)].text.contains(QString::fromUtf8(c.boxes[i].fragment)))
            << describeAll(dialogs);
        EXPECT_TRUE(leadsWith(dialogs[qsizetype(i)], c.boxes[i].lead)) << describeAll(dialogs);
        if (dialogs[qsizetype(i)].title != QLatin1String("Confirm") &&
            dialogs[qsizetype(i)].title != QLatin1String("User login name")) {
            EXPECT_EQ(dialogs[qsizetype(i)].icon, QMessageBox::Critical) << describeAll(dialogs);
            EXPECT_FALSE(dialogs[qsizetype(i)].text.contains(QLatin1String("secret")))
                << "no password in an error box";
        }
    }
    EXPECT_EQ(sessionUsers().size(), c.sessions);
    EXPECT_EQ(pressedButton(), c.pressed);
    EXPECT_EQ(userName(), c.user);
    EXPECT_EQ(m_window->dataModule()->IsConnected(), c.connected);

    // While the server stays down, a Refresh reports once more and changes nothing.
    if (c.down != Down::No) {
        const auto more = answered([&] { click("btnRefresh"); });
        ASSERT_EQ(more.size(), 1) << describeAll(more);
        EXPECT_EQ(more[0].title, kReport) << describeAll(more);
        EXPECT_TRUE(leadsWith(more[0], Lead::Cannot)) << describeAll(more);
        if (c.down == Down::Refusing) {
            EXPECT_TRUE(more[0].text.contains(kLoginFailed)) << describeAll(more);
        }
        EXPECT_FALSE(m_window->dataModule()->IsConnected());
        EXPECT_TRUE(sessionUsers().isEmpty());
    }

    // The fault ends.
    ASSERT_TRUE(m_server->clearFaults());
    if (c.down == Down::Stopped) {
        ASSERT_TRUE(m_server->startListening());
    }

    // Nothing half-written.
    EXPECT_EQ(int(stored(kStatusSql).toDouble()), c.status);
    const QVariant user = stored(kUserSql);
    EXPECT_EQ(user.toString(), c.storedUser);
    EXPECT_EQ(stored(kFlagsSql).toInt(), c.flags);

    // A Refresh shows what is stored, connected again.
    const auto refreshDialogs = answered([&] { click("btnRefresh"); });
    EXPECT_TRUE(refreshDialogs.isEmpty()) << describeAll(refreshDialogs);
    EXPECT_TRUE(m_window->dataModule()->IsConnected());
    EXPECT_EQ(sessionUsers().size(), 10);
    EXPECT_EQ(pressedButton(), buttonOf(c.status));
    EXPECT_EQ(userName(), c.storedUser);

    // And the window is usable: a status change goes through, the timer refreshes.
    const auto demand = answered([&] { click("btnDemandForTermination"); });
    ASSERT_EQ(demand.size(), 1) << describeAll(demand);
    EXPECT_EQ(int(stored(kStatusSql).toDouble()), 11);
    EXPECT_EQ(pressedButton(), "btnDemandForTermination");
    storeStatus(22);
    tick();
    EXPECT_EQ(pressedButton(), "btnTerminateWithTimeoutExcl");
}

// A server that stops answering after the login: each wait ends at the
// statement timeout with one box, nothing is half-written, and the window
// recovers when the server answers again.
class NoAnswer : public FaultMatrix
{};

TEST_F(NoAnswer, EachWaitEndsAtTheTimeoutAndTheWindowRecovers)
{
    start();
    ASSERT_EQ(sessionUsers().size(), 10);
    TDM* dm = m_window->dataModule();
    EXPECT_EQ(dm->Conn->StatementTimeout(), TDM::StatementTimeout);
    dm->Conn->SetStatementTimeout(1);
    dm->Conn->Disconnect();
    ASSERT_TRUE(answered([&] { click("btnRefresh"); }).isEmpty());
    ASSERT_TRUE(dm->IsConnected());

    ASSERT_TRUE(m_server->setDelay(60000));
    // A refresh: the sessions read gives up; status and user steps skipped.
    QElapsedTimer t;
    t.start();
    auto boxes = answered([&] { click("btnRefresh"); });
    ASSERT_EQ(boxes.size(), 1) << describeAll(boxes);
    EXPECT_EQ(boxes[0].title, kReport);
    EXPECT_TRUE(boxes[0].text.contains("Timeout expired")) << describeAll(boxes);
    EXPECT_TRUE(sessionUsers().isEmpty());
    EXPECT_EQ(pressedButton(), "btnNormal");
    // A status write: the UPDATE gives up, is rolled back, and the closing
    // refresh gives up too.
    boxes = answered([&] { click("btnDemandForTermination"); });
    ASSERT_EQ(boxes.size(), 3) << describeAll(boxes);
    EXPECT_EQ(boxes[1].title, "Error");
    EXPECT_TRUE(boxes[1].text.contains("Timeout expired")) << describeAll(boxes);
    EXPECT_EQ(boxes[2].title, kReport);
    EXPECT_LT(t.elapsed(), 30000) << "every wait ends after about a second";

    ASSERT_TRUE(m_server->setDelay(0));
    EXPECT_EQ(int(stored(kStatusSql).toDouble()), 0) << "nothing was written";
    EXPECT_TRUE(answered([&] { click("btnRefresh"); }).isEmpty());
    EXPECT_EQ(sessionUsers().size(), 10);
    EXPECT_EQ(pressedButton(), "btnNormal");
    boxes = answered([&] { click("btnDemandForTermination"); });
    ASSERT_EQ(boxes.size(), 1) << describeAll(boxes);
    EXPECT_EQ(int(stored(kStatusSql).toDouble()), 11);
    EXPECT_EQ(pressedButton(), "btnDemandForTermination");

    // A commit whose answer never comes: the driver gives the link up after
    // the timeout, and the server finishes the commit it had received. The
    // box says the write timed out; the window reconnects, and a refresh
    // once the server is done shows the status really stored, whole.
    ASSERT_TRUE(m_server->delayNext(kCommit, 60000));
    boxes = answered([&] { click("btnTerminateWithTimeout"); });
    ASSERT_EQ(boxes.size(), 2) << describeAll(boxes);
    EXPECT_EQ(boxes[1].title, "Error");
    EXPECT_TRUE(boxes[1].text.contains("Timeout expired")) << describeAll(boxes);
    EXPECT_TRUE(dm->IsConnected());
    EXPECT_EQ(sessionUsers().size(), 10);
    QElapsedTimer finished;
    finished.start();
    while (int(stored(kStatusSql).toDouble()) != 12 && finished.elapsed() < 5000)
        QTest::qWait(20);
    EXPECT_EQ(int(stored(kStatusSql).toDouble()), 12);
    EXPECT_TRUE(answered([&] { click("btnRefresh"); }).isEmpty());
    EXPECT_EQ(pressedButton(), "btnTerminateWithTimeout");
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, ::testing::ValuesIn(kCells),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
