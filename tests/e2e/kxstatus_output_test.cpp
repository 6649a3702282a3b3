// What kxstatus writes can be trusted: output that cannot be written is an
// error, a reader that has gone ends it quietly, and texts from the database
// reach a terminal as text.
#include "KxStatusFixture.h"

#include "kxUtils.h"

#include <QJsonArray>

#include <csignal>

using namespace kxtest;

namespace {

class KxStatusOutput : public KxStatusTest
{
protected:
    // kxstatus --ini DB.ini ARGS with standard output (or error) into `file`.
    Outcome into(const QString& file, const QStringList& args, bool errorsToo = false)
    {
        QProcess p;
        p.setStandardOutputFile(file);
        if (errorsToo)
            p.setStandardErrorFile(file);
        p.start(program(), QStringList{"--ini", iniPath()} + args);
        Outcome r;
        if (!p.waitForStarted(10000) || !p.waitForFinished(120000))
            return r;
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.err = QString::fromUtf8(p.readAllStandardError());
        noteOutput(r.err);
        return r;
    }
};

TEST_F(KxStatusOutput, OutputThatCannotBeWrittenIsAnError)
{
    const QStringList commands[] = {{"status"}, {"status", "--json"},       {"sessions"},
                                    {"check"},  {"set", "normal", "--yes"}, {"--help"},
                                    {"wait"}};
    for (const QStringList& args : commands) {
        // wait's result: no session left.
        if (args.first() == "wait") {
            ASSERT_TRUE(m_server->shiftClock(3600));
        }
        const Outcome r = into("/dev/full", args);
        const std::string what = args.join(' ').toStdString();
        EXPECT_EQ(r.code, 2) << what << r.text();
        EXPECT_TRUE(r.err.endsWith("kxstatus: cannot write to standard output: No space left on "
                                   "device\n"))
            << what << r.text();
    }
    // Nowhere to say it: the exit code alone tells.
    const Outcome silent = into("/dev/full", {"status", "--db", "9"}, true);
    EXPECT_EQ(silent.code, 2) << silent.text();
}

// A reader that has gone (a pipe into "head -1") ends kxstatus as it ends ls
// and git: by SIGPIPE, without a word, also when its caller ignores the signal.
TEST_F(KxStatusOutput, AReaderThatHasGoneEndsItQuietly)
{
    const struct
    {
        QStringList args;
        bool sigpipeIgnored;
    } cases[] = {
        {{"status"}, false},          {{"sessions", "--json"}, false},
        {{"status", "--json"}, true}, {{"check"}, true},
        {{"--help"}, true},
    };
    for (const auto& c : cases) {
        const ClosedPipeRun r = runIntoClosedPipe(
            program(), QStringList{"--ini", iniPath()} + c.args, c.sigpipeIgnored);
        noteOutput(QString::fromUtf8(r.err));
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_FALSE(r.exited) << what << ": exit " << r.code << ", " << r.err.toStdString();
        EXPECT_EQ(r.code, SIGPIPE) << what;
        EXPECT_TRUE(r.err.isEmpty()) << what << ": " << r.err.toStdString();
    }
    EXPECT_EQ(storedStatus(), 0);
}

// Client machines write aseUser and aseHostInfo, an administrator or a
// script the catalogue, the server its messages: none of them may steer the
// terminal. Text output shows control characters as \xHH; JSON escapes them.
TEST_F(KxStatusOutput, TextsFromOutsideReachTheTerminalAsText)
{
    const QString host = QStringLiteral("PC\x1b]0;owned\x07\x1b[2J");
    const QString user = QStringLiteral("eve\x1b[31m\t");
    const QString shownHost = QStringLiteral("PC\\x1b]0;owned\\x07\\x1b[2J");
    const QString shownUser = QStringLiteral("eve\\x1b[31m\\x09");
    sql("DELETE FROM _AppSessions");
    sql("INSERT INTO _AppSessions (aseUser, aseHostInfo, aseStartTime, aseLastActivityTime) "
        "VALUES ('" +
        user + "', '" + host + "', GETDATE(), GETDATE())");
    sql("UPDATE _Params SET paramValText = 'adm\x1b[2Jin' WHERE paramCode=3");
    QByteArray ini = standardIni();
    ini.replace("Name=demo\r\n[DB2]", "Name=demo\r\nAlias=Demo\x1b[2J\r\n[DB2]");
    writeIni(ini);

    const struct
    {
        QStringList args;
        QStringList shows; // in standard output and error together
    } cases[] = {
        {{"sessions"}, {shownUser + "  " + shownHost}},
        {{"status"}, {"entry:         1 Demo\\x1b[2J\n", "excepted user: adm\\x1b[2Jin\n"}},
        {{"wait", "--timeout", "0"},
         {shownUser + "@" + shownHost + ", 0 s\n", "kxstatus: timed out after 0 s: 1 session "
                                                   "still active: " +
                                                       shownUser + "@" + shownHost + "\n"}},
        {{"set", "demand", "--yes"}, {"entry:         1 Demo\\x1b[2J\n"}},
    };
    for (const auto& c : cases) {
        const Outcome r = kx(c.args);
        const QString all = r.out + r.err;
        for (const QString& s : c.shows)
            EXPECT_TRUE(all.contains(s)) << c.args.join(' ').toStdString() << r.text();
        EXPECT_FALSE(all.contains(QChar(0x1b))) << c.args.join(' ').toStdString() << r.text();
    }

    // The same on a terminal: nothing but the text arrives.
    const TerminalRun t = runOnTerminal(program(), {"--ini", iniPath(), "sessions"});
    noteOutput(QString::fromUtf8(t.output));
    EXPECT_EQ(t.code, 0) << t.output.toStdString();
    EXPECT_FALSE(t.output.contains('\x1b')) << t.output.toStdString();
    EXPECT_FALSE(t.output.contains('\x07')) << t.output.toStdString();
    EXPECT_TRUE(t.output.contains(shownHost.toUtf8())) << t.output.toStdString();

    // A server message too, also one that would reorder the line after it.
    ASSERT_TRUE(m_server->failNext(50000, "SELECT paramValNum", "Bad\x1b[2Jnews"));
    const Outcome failed = kx({"status"});
    EXPECT_EQ(failed.code, 2) << failed.text();
    EXPECT_TRUE(failed.err.contains("Bad\\x1b[2Jnews")) << failed.text();
    EXPECT_FALSE(failed.err.contains(QChar(0x1b))) << failed.text();
    ASSERT_TRUE(m_server->failNext(50000, "SELECT paramValNum", "Bad \u202eswen\u202c end"));
    const Outcome reordered = kx({"status"});
    EXPECT_EQ(reordered.code, 2) << reordered.text();
    EXPECT_TRUE(reordered.err.contains("Bad \\u202eswen\\u202c end")) << reordered.text();
    EXPECT_FALSE(reordered.err.contains(QChar(0x202e))) << reordered.text();

    // JSON carries the texts as they are, escaped by JSON itself.
    const Outcome sessions = kx({"sessions", "--json"});
    ASSERT_EQ(sessions.code, 0) << sessions.text();
    EXPECT_FALSE(sessions.out.contains(QChar(0x1b))) << sessions.text();
    const QJsonArray list = json(sessions).value("sessions").toArray();
    ASSERT_EQ(list.size(), 1) << sessions.text();
    EXPECT_EQ(list[0]["host"].toString(), host);
    EXPECT_EQ(list[0]["user"].toString(), user);
    const QJsonObject status = json(kx({"status", "--json"}));
    EXPECT_EQ(status.value("entry_text").toString(), "Demo\x1b[2J");
    EXPECT_EQ(status.value("excepted_user").toString(), "adm\x1b[2Jin");
}

} // namespace
