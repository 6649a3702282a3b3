// The console and kxstatus side by side on one database: they show every
// stored code alike, and a status set from either writes the same statements
// and commits in the same order.
#include "ConsoleFixture.h"
#include "KxStatusFixture.h"

#include <tk/StdControls.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace kxtest;

namespace {

// The writes and commits of one workflow: from its first write to its last
// commit (connecting begins a transaction, leaving rolls the open one back).
QStringList workflow(const QStringList& writes)
{
    qsizetype first = 0;
    while (first < writes.size() && !writes[first].startsWith("batch UPDATE"))
        ++first;
    qsizetype last = writes.size() - 1;
    while (last >= first && !writes[last].startsWith("transaction TM_COMMIT_XACT"))
        --last;
    return writes.mid(first, last - first + 1);
}

class ConsoleAndKxStatus : public ConsoleFixture
{
protected:
    Outcome kxstatus(const QStringList& args)
    {
        return runProgram(QStringLiteral(KXSTATUS_PATH),
                          QStringList{"--ini", m_dir.filePath("DB.ini")} + args);
    }

    // The caption of the pressed status button, or "" when none is.
    QString consoleShows()
    {
        click("btnRefresh");
        const QString pressed = pressedButton();
        return pressed.isEmpty() ? QString() : button(pressed.toLatin1().constData())->text();
    }

    QString kxstatusShows()
    {
        const Outcome r = kxstatus({"status", "--json"});
        EXPECT_EQ(r.code, 0) << r.text();
        return QJsonDocument::fromJson(r.out.toUtf8()).object().value("shown").toString();
    }
};

TEST_F(ConsoleAndKxStatus, ShowEveryCodeAlike)
{
    start();
    // A code of no button leaves the console's pressed button as it was: two
    // different ones before it tell "unchanged" from "pressed".
    for (int code : {0, 11, 12, 21, 22, 100, 111, 112, 121, 122, 267, 5, 13, 99, 255}) {
        for (int before : {0, 12}) {
            storeStatus(before);
            const QString shownBefore = consoleShows();
            storeStatus(code);
            const QString console = consoleShows();
            const QString tool = kxstatusShows();
            if (tool.startsWith("no button")) {
                EXPECT_EQ(tool, QStringLiteral("no button (code %1)").arg(code & 0xFF));
                EXPECT_EQ(console, shownBefore) << code << " after " << before;
            } else {
                EXPECT_EQ(console, tool) << code << " after " << before;
            }
        }
    }
}

TEST_F(ConsoleAndKxStatus, AFailedReadShowsNoStatusInEither)
{
    start();
    storeStatus(11);
    ASSERT_EQ(consoleShows(), "Demand");
    storeStatus(0);
    ASSERT_TRUE(m_server->failNext(4060, "SELECT paramValNum", "Status table unavailable"));
    SeenDialog seen;
    onNextDialog([](QWidget* d) { clickButton(d, "OK"); }, &seen);
    EXPECT_EQ(consoleShows(), "Demand") << "the buttons stay as they were";
    EXPECT_TRUE(seen.text.contains("Status table unavailable"));

    ASSERT_TRUE(m_server->failNext(4060, "SELECT paramValNum", "Status table unavailable"));
    const Outcome r = kxstatus({"status", "--json"});
    EXPECT_EQ(r.code, 2) << r.text();
    EXPECT_TRUE(r.out.isEmpty()) << "no status shown: " << r.text();
    EXPECT_EQ(r.errLines().size(), 1) << r.text();
    EXPECT_TRUE(r.err.contains("Status table unavailable")) << r.text();
}

TEST_F(ConsoleAndKxStatus, SetWritesWhatTheConsoleWrites)
{
    start();
    const struct
    {
        const char* button;
        const char* status;
        int writes; // statements and commits
    } cases[] = {{"btnDemandForTermination", "demand", 2},
                 {"btnTerminateWithTimeout", "terminate", 2},
                 {"btnDemandForTerminationExcl", "demand-except", 4},
                 {"btnTerminateWithTimeoutExcl", "terminate-except", 4},
                 {"btnNormal", "normal", 4}};
    for (const auto& c : cases) {
        // The console: Yes, and for the login the one it offers (the stored one).
        storeStatus(5);
        click("btnRefresh");
        consoleRequests(); // learns the console's session before the log is cleared
        ASSERT_TRUE(m_server->clearLog());
        onNextDialog([](QWidget* confirm) {
            onNextDialog([](QWidget* input) { clickButton(input, "OK"); });
            clickButton(confirm, "Yes");
        });
        click(c.button);
        ASSERT_TRUE(waitForNoDialog());
        cancelPending();
        QStringList console;
        for (const QString& r : consoleRequests())
            console << r;
        const QStringList consoleWrites = workflow(writesAmong(console));

        storeStatus(5);
        ASSERT_TRUE(m_server->clearLog());
        const Outcome r = kxstatus({"set", c.status, "--yes"});
        ASSERT_EQ(r.code, 0) << r.text();
        const QStringList toolWrites = workflow(writesAmong(newSessionRequests(*m_server)));

        EXPECT_EQ(consoleWrites.size(), c.writes) << c.status;
        EXPECT_EQ(toolWrites, consoleWrites)
            << c.status << "\nconsole:\n"
            << consoleWrites.join('\n').toStdString() << "\nkxstatus:\n"
            << toolWrites.join('\n').toStdString();
    }
}

} // namespace
