// kxstatus wait: draining while the simulated clients obey a demand, the
// 70 s rule on the server's clock, the timeout, ignored logins, polls that
// fail on the way, signals and the progress line on a terminal. The server's
// clock is frozen and moved by hand, so nothing here waits 70 s; the tests
// follow the polls in the server's request log instead of sleeping.
#include "KxStatusFixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QThread>

#include <csignal>

using namespace kxtest;

namespace {

// The console's sessions query, as the server logs it.
const char* const kSessionsPoll = "SELECT aseID,aseUser AS ukxName";

class KxStatusWait : public KxStatusTest
{
protected:
    void TearDown() override
    {
        stopProcess(m_sim);
        stopProcess(m_wait);
        noteOutput(QString::fromUtf8(m_wait.readAll()));
        KxStatusTest::TearDown();
    }

    QStringList activeHosts()
    {
        QStringList hosts;
        const Outcome r = kx({"sessions", "--json"});
        EXPECT_EQ(r.code, 0) << r.text();
        for (const QJsonValue& s : json(r).value("sessions").toArray())
            hosts << s["host"].toString();
        return hosts;
    }

    int simulated() { return int(activeHosts().filter(QRegularExpression("^SIM-")).size()); }

    // Polls `done` for at most `ms` milliseconds.
    template <class F> bool within(int ms, F done)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (done())
                return true;
            QThread::msleep(50);
        }
        return done();
    }

    // The most sessions polls one connection has made since the log was cleared.
    int mostPolls()
    {
        QMap<int, int> polls;
        for (const QJsonObject& e : m_server->log())
            if (e.value("event") == "request" &&
                e.value("text").toString().startsWith(QLatin1String(kSessionsPoll)))
                ++polls[e.value("session").toInt()];
        int most = 0;
        for (int n : polls)
            most = std::max(most, n);
        return most;
    }

    // True once the running wait has polled twice from now on: it has then
    // dealt with what the first of them saw and is still going.
    bool pollsTwiceMore()
    {
        EXPECT_TRUE(m_server->clearLog());
        return within(20000, [&] { return mostPolls() >= 2; });
    }

    // Starts `wait ARGS` with its progress read from standard error.
    void startWait(const QStringList& args)
    {
        m_wait.setReadChannel(QProcess::StandardError);
        m_wait.start(program(), QStringList{"--ini", iniPath(), "wait"} + args);
        ASSERT_TRUE(m_wait.waitForStarted());
    }

    // Reads the wait's standard error until it holds `text` (at most 20 s).
    bool progressShows(const QString& text)
    {
        return within(20000, [&] {
            m_wait.waitForReadyRead(50);
            m_progress += QString::fromUtf8(m_wait.readAllStandardError());
            return m_progress.contains(text);
        });
    }

    // Leaves only the sample's sessions of these users active.
    void keepOnly(const QStringList& users)
    {
        sql("DELETE FROM _AppSessions WHERE aseUser NOT IN ('" + users.join("','") + "')");
    }

    QProcess m_sim;
    QProcess m_wait;
    QString m_progress;
};

TEST_F(KxStatusWait, DrainsWhileTheSimulatedClientsObeyADemand)
{
    m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sim.start(QStringLiteral(KX_CLIENT_SIM_PATH),
                {"--server", QStringLiteral("127.0.0.1,%1").arg(m_server->port()), "--database",
                 "demo", "--login", "kx", "--password", kPassword, "--clients", "3", "--interval",
                 "1", "--comeback", "1", "--duration", "120"});
    ASSERT_TRUE(m_sim.waitForStarted());
    ASSERT_TRUE(within(20000, [&] { return simulated() == 3; }))
        << "the simulated clients never showed up";

    // A session of the test's own, whose last sign of life is now (the frozen clock).
    sql("INSERT INTO _AppSessions (aseUser, aseHostInfo, aseStartTime, aseLastActivityTime) "
        "VALUES ('late', 'PC-LATE', GETDATE(), GETDATE())");
    startWait({"--interval", "1", "--timeout", "120"});
    ASSERT_TRUE(progressShows(" still active: ")) << "no first line";

    const Outcome demand = kx({"set", "demand", "--yes"});
    ASSERT_EQ(demand.code, 0) << demand.text();
    ASSERT_TRUE(within(20000, [&] { return simulated() == 0; }))
        << "the simulated clients ignored the demand";
    // The sample's sessions and the late one have not been silent for 70 s yet.
    ASSERT_TRUE(pollsTwiceMore());
    EXPECT_EQ(m_wait.state(), QProcess::Running);

    // 69 s later only the late one is left; at 70 s it leaves the list too.
    ASSERT_TRUE(m_server->shiftClock(69));
    EXPECT_EQ(activeHosts(), QStringList{"PC-LATE"});
    ASSERT_TRUE(pollsTwiceMore());
    EXPECT_EQ(m_wait.state(), QProcess::Running);
    ASSERT_TRUE(m_server->shiftClock(1));
    ASSERT_TRUE(m_wait.waitForFinished(20000));
    EXPECT_EQ(m_wait.exitCode(), 0);
    const QString out = QString::fromUtf8(m_wait.readAllStandardOutput());
    const QString err = m_progress + QString::fromUtf8(m_wait.readAllStandardError());
    noteOutput(out + err);
    // The result on standard output; without a terminal, the progress on
    // standard error, one line whenever the sessions still active change.
    EXPECT_TRUE(QRegularExpression("^no sessions active after \\d+ s\n$").match(out).hasMatch())
        << out.toStdString();
    const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2) << err.toStdString();
    EXPECT_TRUE(lines.first().contains(" sessions still active: ")) << err.toStdString();
    EXPECT_TRUE(lines.first().contains("SIM-")) << err.toStdString();
    EXPECT_TRUE(lines.last().startsWith("1 session still active: late@PC-LATE, "))
        << err.toStdString();
    EXPECT_EQ(err.count("late@PC-LATE, "), lines.size()) << err.toStdString();
}

TEST_F(KxStatusWait, TimesOutWithTheSessionsStillActive)
{
    QElapsedTimer t;
    t.start();
    const Outcome r = kx({"wait", "--timeout", "1", "--interval", "1"});
    EXPECT_GE(t.elapsed(), 1000);
    EXPECT_EQ(r.code, 3) << r.text();
    EXPECT_TRUE(r.out.isEmpty()) << r.text();
    // The sessions did not change: one progress line, then the timeout.
    ASSERT_EQ(r.errLines().size(), 2) << r.text();
    EXPECT_TRUE(r.errLines()[0].startsWith("10 sessions still active: ")) << r.text();
    EXPECT_TRUE(
        r.errLines()[1].startsWith("kxstatus: timed out after 1 s: 10 sessions still "
                                   "active: bernd@LAPTOP-BERND, admin@PC-ADMIN, gabi@TS02, "))
        << r.text();
    EXPECT_TRUE(r.err.endsWith("anna@PC-ANNA\n")) << r.text();

    // A timeout of 0 looks once.
    const Outcome once = kx({"wait", "--timeout", "0"});
    EXPECT_EQ(once.code, 3) << once.text();
    EXPECT_TRUE(once.err.contains("kxstatus: timed out after 0 s: 10 sessions")) << once.text();
}

TEST_F(KxStatusWait, IgnoredLogins)
{
    keepOnly({"admin", "anna"});
    sql("DELETE FROM _AppSessions WHERE aseHostInfo = 'PC-ANNA'");
    const struct
    {
        const char* what;
        int status;
        QStringList ignore;
        int code;
        const char* says;
    } cases[] = {
        {"nobody is ignored under a demand", 11, {}, 3, "2 sessions still active"},
        {"the stored excepted user under an except status",
         21,
         {},
         3,
         "1 session still active: anna@LAPTOP-ANNA"},
        {"given logins replace the excepted user",
         22,
         {"--ignore", "anna"},
         3,
         "1 session still active: admin@PC-ADMIN"},
        {"several, in any letter case",
         11,
         {"--ignore", "ANNA", "--ignore=Admin"},
         0,
         "no sessions active but those of ANNA, Admin after 0 s"},
        {"a Packages except code spares the excepted user too",
         122,
         {},
         3,
         "1 session still active: anna@LAPTOP-ANNA"},
    };
    for (const auto& c : cases) {
        storeStatus(c.status);
        const Outcome r = kx(QStringList{"wait", "--timeout", "0"} + c.ignore);
        EXPECT_EQ(r.code, c.code) << c.what << r.text();
        EXPECT_TRUE((r.out + r.err).contains(QLatin1String(c.says))) << c.what << r.text();
    }
    storeStatus(21);
    keepOnly({"admin"});
    const Outcome spared = kx({"wait"});
    EXPECT_EQ(spared.code, 0) << spared.text();
    EXPECT_EQ(spared.out, "no sessions active but those of admin after 0 s\n");
}

// A failed poll shows on the progress and the wait goes on, connecting
// again where the link was lost, until the sessions have gone.
TEST_F(KxStatusWait, FailedPollsDoNotEndTheWait)
{
    const QDateTime start = m_server->clock();
    const struct
    {
        const char* what;
        std::function<bool()> fault;
        const char* shows;
    } cases[] = {
        {"a server error",
         [&] { return m_server->failNext(4060, "FROM _AppSessions", "Sessions unavailable"); },
         "last poll failed: [FreeTDS][SQL Server]Sessions unavailable"},
        {"a deadlock victim",
         [&] {
             return m_server->failNext(1205, "FROM _AppSessions",
                                       "Transaction (Process ID 51) was deadlocked", 13);
         },
         "was deadlocked; 10 sessions still active before it"},
        {"a failed status read",
         [&] { return m_server->failNext(208, "SELECT paramValNum", "Invalid object name"); },
         "last poll failed: [FreeTDS][SQL Server]Invalid object name"},
        {"a fatal error that ends the link",
         [&] {
             return m_server->failNext(50000, "FROM _AppSessions", "A severe error occurred", 20);
         },
         "A severe error occurred"},
        {"a lost connection", [&] { return m_server->dropNext("FROM _AppSessions"); },
         "last poll failed: "},
        {"no reply in time", [&] { return m_server->delayNext("FROM _AppSessions", 9000); },
         "Timeout expired"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(m_server->setClock(start));
        m_progress.clear();
        startWait({"--interval", "1"});
        ASSERT_TRUE(progressShows("10 sessions still active: ")) << c.what;
        ASSERT_TRUE(c.fault()) << c.what;
        ASSERT_TRUE(progressShows(QLatin1String(c.shows))) << c.what << m_progress.toStdString();
        // Back to the sessions at a later poll.
        const qsizetype failedAt = m_progress.indexOf(QLatin1String(c.shows));
        ASSERT_TRUE(within(20000,
                           [&] {
                               m_wait.waitForReadyRead(50);
                               m_progress += QString::fromUtf8(m_wait.readAllStandardError());
                               return m_progress.indexOf("10 sessions still active: ", failedAt) >
                                      failedAt;
                           }))
            << c.what << m_progress.toStdString();
        ASSERT_TRUE(m_server->shiftClock(3600));
        ASSERT_TRUE(m_wait.waitForFinished(20000)) << c.what;
        EXPECT_EQ(m_wait.exitCode(), 0) << c.what << m_progress.toStdString();
        EXPECT_TRUE(m_wait.readAllStandardOutput().startsWith("no sessions active after "))
            << c.what;
        noteOutput(m_progress);
        m_wait.close();
    }
}

// At the timeout the last look decides: sessions seen, exit 3; no poll
// that succeeded in the last interval, exit 2: the state is unknown, and a
// script must not act as if the sessions were still there.
TEST_F(KxStatusWait, AtTheTimeoutAnUnknownStateIsAnError)
{
    const struct
    {
        const char* what;
        std::function<void()> fault;
        std::function<void()> mend;
    } cases[] = {
        {"the server gone",
         [&] {
             ASSERT_TRUE(m_server->stopListening());
             ASSERT_TRUE(m_server->dropAll());
         },
         [&] { ASSERT_TRUE(m_server->startListening()); }},
        {"every poll refused",
         [&] {
             for (int i = 0; i < 10; ++i)
                 ASSERT_TRUE(m_server->failNext(50000, "FROM _AppSessions", "Refused"));
         },
         [&] { ASSERT_TRUE(m_server->clearFaults()); }},
    };
    for (const auto& c : cases) {
        m_progress.clear();
        startWait({"--interval", "1", "--timeout", "3"});
        ASSERT_TRUE(progressShows("10 sessions still active: ")) << c.what;
        c.fault();
        ASSERT_TRUE(m_wait.waitForFinished(20000)) << c.what;
        m_progress += QString::fromUtf8(m_wait.readAllStandardError());
        noteOutput(m_progress);
        c.mend();
        EXPECT_EQ(m_wait.exitCode(), 2) << c.what << m_progress.toStdString();
        const QStringList lines = m_progress.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << c.what;
        EXPECT_TRUE(lines.last().startsWith("kxstatus: timed out after 3 s without a poll that "
                                            "succeeded in the last 1 s, so the sessions still "
                                            "active are unknown; the last poll failed: "))
            << c.what << m_progress.toStdString();
        m_wait.close();
    }
}

// SIGINT and SIGTERM end the wait with 130 and 143, at once also in the
// middle of a poll whose reply is slow.
TEST_F(KxStatusWait, SignalsEndTheWait)
{
    const struct
    {
        int signal;
        int code;
        bool inPoll;
    } cases[] = {{SIGINT, 130, false}, {SIGTERM, 143, false}, {SIGINT, 130, true}};
    for (const auto& c : cases) {
        m_progress.clear();
        ASSERT_TRUE(m_server->clearLog());
        if (c.inPoll) {
            ASSERT_TRUE(m_server->delayNext("FROM _AppSessions", 20000));
        }
        startWait({"--interval", "1"});
        // In the poll once its first read has been answered.
        const auto inPoll = [&] {
            for (const QJsonObject& e : m_server->log())
                if (e.value("text").toString().startsWith("SELECT paramValNum"))
                    return true;
            return false;
        };
        ASSERT_TRUE(c.inPoll ? within(20000, inPoll) : progressShows("still active"));
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(m_wait.processId()), c.signal);
        ASSERT_TRUE(m_wait.waitForFinished(20000));
        EXPECT_LT(t.elapsed(), 5000) << "did not wait for the slow reply";
        EXPECT_EQ(m_wait.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_wait.exitCode(), c.code);
        m_progress += QString::fromUtf8(m_wait.readAllStandardError());
        noteOutput(m_progress);
        EXPECT_TRUE(m_progress.isEmpty() || m_progress.endsWith('\n')) << m_progress.toStdString();
        m_wait.close();
    }
    ASSERT_TRUE(m_server->clearFaults());

    // Ctrl-C on a terminal: the progress line ends before the shell's prompt.
    const TerminalRun t = runOnTerminal(program(), {"--ini", iniPath(), "wait", "--interval", "1"},
                                        "\x03", "still active");
    noteOutput(QString::fromUtf8(t.output));
    EXPECT_EQ(t.code, 130) << t.output.toStdString();
    // (The terminal echoes the ^C itself.)
    EXPECT_TRUE(
        QRegularExpression("\x1b\\[K(\\^C)?\r\n$").match(QString::fromUtf8(t.output)).hasMatch())
        << t.output.toStdString();
}

TEST_F(KxStatusWait, OneProgressLineInPlaceOnATerminal)
{
    storeStatus(11);
    const TerminalRun t = runOnTerminal(
        program(), {"--ini", iniPath(), "wait", "--timeout", "2", "--interval", "1"}, {}, {}, 60);
    noteOutput(QString::fromUtf8(t.output));
    const std::string seen = t.output.toStdString();
    EXPECT_EQ(t.code, 3) << seen;
    // Each update returns to the start of the line and clears what is left of it;
    // the line ends once, before the timeout's message.
    const qsizetype end = t.output.indexOf('\n');
    ASSERT_GT(end, 0) << seen;
    EXPECT_TRUE(t.output.mid(end + 1).startsWith("kxstatus: timed out after ")) << seen;
    QList<QByteArray> updates = t.output.left(end).split('\r');
    updates.removeAll(QByteArray());
    ASSERT_GE(updates.size(), 2) << seen;
    for (QByteArray u : updates) {
        ASSERT_TRUE(u.endsWith("\x1b[K")) << seen;
        u.chop(3);
        EXPECT_LT(u.size(), 60) << "never wraps: " << u.toStdString();
        EXPECT_TRUE(u.startsWith("10 sessions still active: bernd@LAPTOP-BERND, ")) << seen;
        EXPECT_TRUE(
            QRegularExpression(", \\.\\.\\., \\d+ s$").match(QString::fromUtf8(u)).hasMatch())
            << u.toStdString();
    }

    // A failed poll and the drain while watched: the failure takes the line
    // in place, the line ends and the result follows on its own line.
    m_wait.start(QStringLiteral("script"),
                 {"-qfec", program() + " --ini " + iniPath() + " wait --interval 1 --timeout 60",
                  "/dev/null"});
    ASSERT_TRUE(m_wait.waitForStarted());
    QByteArray seenLive;
    const auto shows = [&](const char* text) {
        return within(20000, [&] {
            m_wait.waitForReadyRead(50);
            seenLive += m_wait.readAllStandardOutput();
            return seenLive.contains(text);
        });
    };
    ASSERT_TRUE(shows("still active"));
    ASSERT_TRUE(m_server->failNext(4060, "FROM _AppSessions", "Sessions unavailable"));
    ASSERT_TRUE(shows("Sessions unavailable"));
    ASSERT_TRUE(m_server->shiftClock(3600));
    ASSERT_TRUE(m_wait.waitForFinished(20000));
    EXPECT_EQ(m_wait.exitCode(), 0);
    seenLive += m_wait.readAllStandardOutput();
    noteOutput(QString::fromUtf8(seenLive));
    EXPECT_TRUE(QRegularExpression("\rlast poll failed: Sessions unavailable[^\r\n]*, "
                                   "\\d+ s\x1b\\[K\r")
                    .match(QString::fromUtf8(seenLive))
                    .hasMatch())
        << seenLive.toStdString();
    EXPECT_TRUE(QRegularExpression("\x1b\\[K\r?\nno sessions active after \\d+ s\r?\n$")
                    .match(QString::fromUtf8(seenLive))
                    .hasMatch())
        << seenLive.toStdString();
    EXPECT_EQ(seenLive.count('\n'), 2) << seenLive.toStdString();
}

} // namespace
