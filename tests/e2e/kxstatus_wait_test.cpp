// kxstatus wait: draining while the simulated clients obey a demand, the
// 70 s rule on the server's clock, the timeout, ignored logins and the
// progress line on a terminal. The server's clock is frozen and moved by
// hand, so nothing here waits 70 s.
#include "KxStatusFixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QThread>

using namespace kxtest;

namespace {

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
            QThread::msleep(100);
        }
        return done();
    }

    // Leaves only the sample's sessions of these users active.
    void keepOnly(const QStringList& users)
    {
        sql("DELETE FROM _AppSessions WHERE aseUser NOT IN ('" + users.join("','") + "')");
    }

    QProcess m_sim;
    QProcess m_wait;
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
    m_wait.start(program(), {"--ini", iniPath(), "wait", "--interval", "0.2", "--timeout", "120"});
    ASSERT_TRUE(m_wait.waitForStarted());
    ASSERT_TRUE(m_wait.waitForReadyRead(20000)) << "no first line";

    const Outcome demand = kx({"set", "demand", "--yes"});
    ASSERT_EQ(demand.code, 0) << demand.text();
    ASSERT_TRUE(within(20000, [&] { return simulated() == 0; }))
        << "the simulated clients ignored the demand";
    // The sample's sessions and the late one have not been silent for 70 s yet.
    QThread::msleep(600);
    EXPECT_EQ(m_wait.state(), QProcess::Running);

    // 69 s later only the late one is left; at 70 s it leaves the list too.
    ASSERT_TRUE(m_server->shiftClock(69));
    EXPECT_EQ(activeHosts(), QStringList{"PC-LATE"});
    QThread::msleep(600);
    EXPECT_EQ(m_wait.state(), QProcess::Running);
    ASSERT_TRUE(m_server->shiftClock(1));
    ASSERT_TRUE(m_wait.waitForFinished(20000));
    EXPECT_EQ(m_wait.exitCode(), 0);
    const QString out = QString::fromUtf8(m_wait.readAllStandardOutput());
    const QString err = QString::fromUtf8(m_wait.readAllStandardError());
    noteOutput(out + err);
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    // Without a terminal: one line whenever the sessions still active change.
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3) << out.toStdString();
    EXPECT_TRUE(lines.first().contains(" sessions still active: ")) << out.toStdString();
    EXPECT_TRUE(lines.first().contains("SIM-")) << out.toStdString();
    EXPECT_TRUE(lines[lines.size() - 2].startsWith("1 session still active: late@PC-LATE, "))
        << out.toStdString();
    EXPECT_TRUE(lines.last().startsWith("no sessions active after ")) << out.toStdString();
    EXPECT_EQ(out.count("late@PC-LATE, "), lines.size() - 1) << out.toStdString();
}

TEST_F(KxStatusWait, TimesOutWithTheSessionsStillActive)
{
    QElapsedTimer t;
    t.start();
    const Outcome r = kx({"wait", "--timeout", "1", "--interval", "0.3"});
    EXPECT_GE(t.elapsed(), 1000);
    EXPECT_EQ(r.code, 3) << r.text();
    ASSERT_EQ(r.errLines().size(), 1) << r.text();
    EXPECT_TRUE(r.err.startsWith("kxstatus: timed out after 1 s: 10 sessions still active: "
                                 "bernd@LAPTOP-BERND, admin@PC-ADMIN, gabi@TS02, "))
        << r.text();
    EXPECT_TRUE(r.err.endsWith("anna@PC-ANNA\n")) << r.text();
    EXPECT_EQ(r.out.count('\n'), 1) << "the sessions did not change: " << r.text();

    // A timeout of 0 looks once.
    const Outcome once = kx({"wait", "--timeout", "0"});
    EXPECT_EQ(once.code, 3) << once.text();
    EXPECT_TRUE(once.err.startsWith("kxstatus: timed out after 0 s: 10 sessions")) << once.text();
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

TEST_F(KxStatusWait, OneProgressLineInPlaceOnATerminal)
{
    storeStatus(11);
    const TerminalRun t = runOnTerminal(
        program(), {"--ini", iniPath(), "wait", "--timeout", "2", "--interval", "0.2"}, {}, {}, 60);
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

    // Drained while watched: the line ends and the result follows on its own line.
    m_wait.start(QStringLiteral("script"),
                 {"-qfec", program() + " --ini " + iniPath() + " wait --interval 0.2 --timeout 60",
                  "/dev/null"});
    ASSERT_TRUE(m_wait.waitForStarted());
    QThread::msleep(800);
    ASSERT_TRUE(m_server->shiftClock(3600));
    ASSERT_TRUE(m_wait.waitForFinished(20000));
    EXPECT_EQ(m_wait.exitCode(), 0);
    const QByteArray drained = m_wait.readAllStandardOutput();
    noteOutput(QString::fromUtf8(drained));
    EXPECT_TRUE(QRegularExpression("\x1b\\[K\r?\nno sessions active after \\d+ s\r?\n$")
                    .match(QString::fromUtf8(drained))
                    .hasMatch())
        << drained.toStdString();
}

// An error in the middle of the watch ends the progress line first, so the
// message stands on a line of its own.
TEST_F(KxStatusWait, AnErrorWhileWatchingEndsTheProgressLine)
{
    const struct
    {
        const char* pattern;
        const char* text;
    } cases[] = {{"FROM _AppSessions", "Sessions unavailable"},
                 {"SELECT paramValNum", "Status unavailable"}};
    for (const auto& c : cases) {
        QProcess watch;
        watch.start(
            QStringLiteral("script"),
            {"-qfec", program() + " --ini " + iniPath() + " wait --interval 0.2", "/dev/null"});
        ASSERT_TRUE(watch.waitForStarted());
        QByteArray seen;
        ASSERT_TRUE(within(20000, [&] {
            watch.waitForReadyRead(100);
            seen += watch.readAllStandardOutput();
            return seen.contains("still active");
        })) << seen.toStdString();
        ASSERT_TRUE(m_server->failNext(4060, c.pattern, c.text));
        ASSERT_TRUE(watch.waitForFinished(20000));
        seen += watch.readAllStandardOutput();
        noteOutput(QString::fromUtf8(seen));
        EXPECT_EQ(watch.exitCode(), 2) << seen.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\x1b\\[K\r?\nkxstatus: [^\r\n]*%1\r?\n$")
                                           .arg(QLatin1String(c.text)))
                        .match(QString::fromUtf8(seen))
                        .hasMatch())
            << seen.toStdString();
    }
}

} // namespace
