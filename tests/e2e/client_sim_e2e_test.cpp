// The simulated client applications obey what the console sets: a demand
// ends their sessions, "Normal" brings them back. The simulator works on
// wall-clock seconds, so the waits here poll with a bound.
#include "ConsoleFixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using namespace kxtest;

namespace {

class ClientSim : public ConsoleFixture
{
protected:
    // Stops the simulator before the fixture's own teardown, so its clients stop signing on while
    // the server goes away: terminate first, and kill only if it has not exited within 5 s.
    void TearDown() override
    {
        if (m_sim.state() != QProcess::NotRunning) {
            m_sim.terminate();
            if (!m_sim.waitForFinished(5000))
                m_sim.kill();
        }
        ConsoleFixture::TearDown();
    }

    void startSim()
    {
        // Checked before the process starts, so a failing check leaves no simulator to stop.
        ASSERT_TRUE(m_server->runClock());
        m_sim.start(QStringLiteral(KX_CLIENT_SIM_PATH),
                    {"--server", QStringLiteral("127.0.0.1,%1").arg(m_server->port()), "--database",
                     "demo", "--login", "kx", "--password", "secret", "--clients", "3",
                     "--interval", "1", "--countdown", "2", "--comeback", "1", "--duration",
                     "120"});
        ASSERT_TRUE(m_sim.waitForStarted());
    }

    // Counts the listed sessions whose host, in column 1, begins with "SIM-"; each match adds the
    // bool's 1.
    int simulated() const
    {
        int n = 0;
        for (const QString& host : sessionHosts())
            n += host.startsWith("SIM-");
        return n;
    }

    QStringList sessionHosts() const
    {
        QStringList hosts;
        for (const QString& h : sessionColumn(1))
            hosts << h;
        return hosts;
    }

    // Refreshes until `count` simulated sessions are listed (at most 20 s).
    bool waitForSimulated(int count)
    {
        QElapsedTimer t;
        t.start();
        // The list changes only on a refresh, so each pass clicks Refresh before counting; with
        // 250 ms between passes that is at most about 80 tries.
        while (t.elapsed() < 20000) {
            click("btnRefresh");
            if (simulated() == count)
                return true;
            QTest::qWait(250);
        }
        return false;
    }

    void changeStatus(const char* buttonName)
    {
        // Registered before the click, since the confirmation box opens during it; the box is
        // answered "Yes".
        onNextDialog([](QWidget* d) { clickButton(d, "Yes"); });
        click(buttonName);
        ASSERT_TRUE(waitForNoDialog());
    }

    QProcess m_sim;
};

TEST_F(ClientSim, DemandEndsTheSimulatedSessionsAndNormalBringsThemBack)
{
    start();
    startSim();
    // All 3 clients must be listed first, or a later count of 0 would prove nothing.
    ASSERT_TRUE(waitForSimulated(3)) << "the simulated clients never showed up";
    changeStatus("btnDemandForTermination");
    EXPECT_TRUE(waitForSimulated(0)) << simulated() << " simulated sessions left";
    changeStatus("btnNormal");
    EXPECT_TRUE(waitForSimulated(3)) << simulated() << " simulated sessions back";
    changeStatus("btnTerminateWithTimeout");
    EXPECT_TRUE(waitForSimulated(0)) << "the countdown ends them too";
}

} // namespace
