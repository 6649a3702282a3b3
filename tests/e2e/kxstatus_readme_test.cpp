// The README's maintenance script, as it stands there, run by the shell
// against the demo's server: the sample data, the simulated clients and a
// catalogue written by kxdbini as scripts/demo writes it.
#include "KxStatusFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QThread>

using namespace kxtest;

namespace {

// The first shell block of the README's section.
QString readmeScript(const QString& section)
{
    QFile f(QStringLiteral(KX_SOURCE_DIR_FOR_TESTS "/README.md"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype at = text.indexOf("\n## " + section + "\n");
    if (at < 0)
        return {};
    const qsizetype begin = text.indexOf("```sh\n", at);
    const qsizetype end = text.indexOf("\n```", begin);
    if (begin < 0 || end < 0)
        return {};
    return text.mid(begin + 6, end - begin - 6) + '\n';
}

class KxStatusReadme : public KxStatusTest
{
protected:
    void TearDown() override
    {
        stopProcess(m_sim);
        stopProcess(m_script);
        KxStatusTest::TearDown();
    }

    // The demo's server, kxstatus installed with its catalogue beside it as
    // scripts/demo makes it, the upgrade (which notes what it finds) and the
    // README's script. With `waitSeconds`, the kxstatus the script finds
    // first cuts every wait's timeout to that many seconds, polled every
    // second: the script's minutes in seconds, the script itself unchanged.
    void install(int waitSeconds = 0,
                 const QString& section = QStringLiteral("Scripting a maintenance window"),
                 int lines = 14)
    {
        const QString script = readmeScript(section);
        ASSERT_EQ(script.count('\n'), lines) << "a " << lines << "-line script:\n"
                                             << script.toStdString();

        kx::test::TestServerOptions options;
        options.logins = {QStringLiteral("kx:") + QLatin1String(kPassword)};
        options.databases = {"demo", "demo_test"};
        options.initScripts = {"schema.sql", "sample.sql"};
        m_server = std::make_unique<kx::test::TestServer>(options);
        ASSERT_TRUE(m_server->isRunning()) << m_server->startError().toStdString();
        ASSERT_TRUE(m_server->freezeClock());

        ASSERT_TRUE(QFile::copy(program(), m_bin.filePath("kxstatus")));
        const QString ini = m_bin.filePath("DB.ini");
        m_host = QStringLiteral("127.0.0.1,%1").arg(m_server->port());
        for (const QStringList& args :
             {QStringList{"shared", ini, "--login", "kx", "--password", kPassword},
              QStringList{"add", ini, "--host", m_host, "--name", "demo", "--alias",
                          "Demo (sample data)", "--shared"},
              QStringList{"add", ini, "--host", m_host, "--name", "demo_test", "--alias",
                          "Demo test", "--shared"},
              QStringList{"default", ini, "1"}}) {
            const Outcome r = run(QStringLiteral(KXDBINI_PATH), args);
            ASSERT_EQ(r.code, 0) << r.text();
        }
        writeFile(m_bin.filePath("kx-upgrade"),
                  "#!/bin/sh\nkxstatus status --json > \"$KX_RECORD/status.json\"\n"
                  "kxstatus sessions --json > \"$KX_RECORD/sessions.json\"\n"
                  "kxstatus --all status --json > \"$KX_RECORD/all.json\"\n");
        writeFile(m_record.filePath("kx-maintenance"), script.toUtf8());
        QString path = m_bin.path();
        if (waitSeconds > 0) {
            writeFile(m_shortened.filePath("kxstatus"),
                      QStringLiteral("#!/bin/sh\n"
                                     "n=$#\n"
                                     "for a do\n"
                                     "  if [ \"$prev\" = --timeout ]; then\n"
                                     "    set -- \"$@\" %1 --interval 1\n"
                                     "  else\n"
                                     "    set -- \"$@\" \"$a\"\n"
                                     "  fi\n"
                                     "  prev=$a\n"
                                     "done\n"
                                     "shift \"$n\"\n"
                                     "exec '%2' \"$@\"\n")
                          .arg(waitSeconds)
                          .arg(m_bin.filePath("kxstatus"))
                          .toUtf8());
            path = m_shortened.path() + ':' + path;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", path + ':' + env.value("PATH"));
        env.insert("KX_RECORD", m_record.path());
        m_script.setProcessEnvironment(env);
        m_script.setWorkingDirectory(m_record.path());
    }

    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }

    void startSimulatedClients()
    {
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(QStringLiteral(KX_CLIENT_SIM_PATH),
                    {"--server", m_host, "--database", "demo", "--login", "kx", "--password",
                     kPassword, "--clients", "3", "--interval", "1", "--comeback", "1",
                     "--duration", "120"});
        ASSERT_TRUE(m_sim.waitForStarted());
    }

    void startScript()
    {
        m_script.start("sh", {m_record.filePath("kx-maintenance")});
        ASSERT_TRUE(m_script.waitForStarted());
    }

    // Waits until `done` holds, at most 30 s, while the script runs.
    template <class F> bool whileRunning(F done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 30000 && m_script.state() == QProcess::Running)
            QThread::msleep(50);
        return done();
    }

    // Sessions polls answered without error (`failed`: with one), by the log.
    int polls(bool failed)
    {
        int n = 0;
        for (const QJsonObject& e : m_server->log())
            n += e.value("text").toString().startsWith("SELECT aseID,aseUser AS ukxName") &&
                 (e.value("error").toInt() != 0) == failed;
        return n;
    }

    QJsonObject recorded(const char* name)
    {
        QFile f(m_record.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    struct Finished
    {
        int code = -1;
        QString out;
        QString err;
    };
    Finished finish()
    {
        Finished f;
        EXPECT_TRUE(m_script.waitForFinished(60000));
        f.code = m_script.exitCode();
        f.out = QString::fromUtf8(m_script.readAllStandardOutput());
        f.err = QString::fromUtf8(m_script.readAllStandardError());
        noteOutput(f.out + f.err);
        return f;
    }

    // The statuses the upgrade found, by entry text.
    QMap<QString, int> recordedAll()
    {
        QFile f(m_record.filePath("all.json"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QMap<QString, int> codes;
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array())
            codes.insert(v["entry_text"].toString(), v["code"].toInt());
        return codes;
    }

    QTemporaryDir m_bin, m_record, m_shortened;
    QString m_host;
    QProcess m_sim;
    QProcess m_script;
};

TEST_F(KxStatusReadme, MaintenanceWindowScriptRunsAgainstTheDemoServer)
{
    install();
    startSimulatedClients();
    startScript();

    // Once the demand is stored, the sample's sessions fall silent: 75 s on.
    ASSERT_TRUE(whileRunning([&] { return storedStatus() == 11; }))
        << m_script.readAllStandardError().toStdString();
    ASSERT_TRUE(m_server->shiftClock(75));
    const Finished f = finish();
    EXPECT_EQ(f.code, 0) << f.out.toStdString() << f.err.toStdString();
    EXPECT_TRUE(f.out.contains("all 9 checks passed, 1 with a warning")) << f.out.toStdString();
    EXPECT_TRUE(f.out.contains("no sessions active after ")) << f.out.toStdString();
    // wait's progress goes to standard error; nothing there but that.
    for (const QString& line : f.err.split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.contains(" still active: ")) << f.err.toStdString();

    // While the upgrade ran: "Demand" stored and nobody left.
    const QJsonObject during = recorded("status.json");
    EXPECT_EQ(during.value("code").toInt(), 11);
    EXPECT_EQ(during.value("entry_text").toString(), "Demo (sample data)");
    EXPECT_TRUE(recorded("sessions.json").value("sessions").toArray().isEmpty());
    // Afterwards: "Normal", and no package flagged for change.
    EXPECT_EQ(storedStatus(), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM _Packages WHERE pkgChanging = 1").toInt(), 0);
}

// One transient error on a sessions read right after the demand: the wait
// rides it out, the users keep their 15 minutes, and the upgrade finds
// "Demand", never "Terminate with timeout".
TEST_F(KxStatusReadme, AFailedPollKeepsTheDemandAndTheWaitGoesOn)
{
    install();
    startSimulatedClients();
    startScript();
    ASSERT_TRUE(whileRunning([&] { return storedStatus() == 11; }))
        << m_script.readAllStandardError().toStdString();
    ASSERT_TRUE(m_server->failNext(1205, "^SELECT aseID,aseUser AS ukxName",
                                   "Transaction (Process ID 51) was deadlocked on lock resources "
                                   "with another process and has been chosen as the deadlock "
                                   "victim. Rerun the transaction.",
                                   13));
    // The failed poll, then one that succeeded: still waiting.
    ASSERT_TRUE(whileRunning([&] { return polls(true) == 1; }));
    ASSERT_TRUE(m_server->clearLog());
    ASSERT_TRUE(whileRunning([&] { return polls(false) >= 1; }));
    EXPECT_EQ(m_script.state(), QProcess::Running);
    EXPECT_EQ(storedStatus(), 11);

    ASSERT_TRUE(m_server->shiftClock(75));
    const Finished f = finish();
    EXPECT_EQ(f.code, 0) << f.out.toStdString() << f.err.toStdString();
    EXPECT_EQ(recorded("status.json").value("code").toInt(), 11) << "the upgrade found \"Demand\"";
    EXPECT_EQ(storedStatus(), 0);
}

// The server gone while the applications drain: the wait cannot tell whether
// sessions are left, exits 2 at its timeout, and the script stops there,
// "Demand" kept, without trying "Terminate with timeout" or the upgrade.
TEST_F(KxStatusReadme, TheServerGoneEndsTheScriptWithTheDemandKept)
{
    install(3);
    startScript();
    ASSERT_TRUE(whileRunning([&] { return storedStatus() == 11 && polls(false) >= 1; }))
        << m_script.readAllStandardError().toStdString();
    ASSERT_TRUE(m_server->stopListening());
    ASSERT_TRUE(m_server->dropAll());
    const Finished f = finish();
    ASSERT_TRUE(m_server->startListening());
    EXPECT_EQ(f.code, 2) << f.out.toStdString() << f.err.toStdString();
    EXPECT_EQ(storedStatus(), 11);
    const QStringList errors = f.err.split('\n', Qt::SkipEmptyParts).filter("kxstatus:");
    ASSERT_EQ(errors.size(), 1) << f.err.toStdString();
    EXPECT_TRUE(errors[0].startsWith("kxstatus: timed out after 3 s without a poll that succeeded"))
        << f.err.toStdString();
    EXPECT_FALSE(QFile::exists(m_record.filePath("status.json"))) << "no upgrade";
}

// The window over every database of the catalogue, as the README prints it:
// both databases asked to end, drained, upgraded and back to "Normal".
const char* const kSeveral = "A maintenance window over several databases";

TEST_F(KxStatusReadme, TheWindowOverSeveralDatabasesRunsAgainstTheDemoServer)
{
    install(0, kSeveral, 17);
    startScript();
    ASSERT_TRUE(whileRunning([&] {
        return storedStatus("demo") == 11 && storedStatus("demo_test") == 11;
    })) << m_script.readAllStandardError().toStdString();
    ASSERT_TRUE(m_server->shiftClock(75));
    const Finished f = finish();
    EXPECT_EQ(f.code, 0) << f.out.toStdString() << f.err.toStdString();
    EXPECT_TRUE(f.out.contains("all 18 checks passed, 2 with a warning")) << f.out.toStdString();
    EXPECT_TRUE(f.out.contains("dry run, nothing written: 2 of 2 databases could be changed"))
        << f.out.toStdString();
    EXPECT_TRUE(f.out.contains("2 databases after ")) << f.out.toStdString();
    const QMap<QString, int> during = recordedAll();
    EXPECT_EQ(during.value("Demo (sample data)"), 11);
    EXPECT_EQ(during.value("Demo test"), 11);
    EXPECT_EQ(storedStatus("demo"), 0);
    EXPECT_EQ(storedStatus("demo_test"), 0);
}

// Sessions left at both timeouts (exit 3): "Terminate with timeout" on
// every database, then the script ends there without the upgrade.
TEST_F(KxStatusReadme, SessionsLeftOnSeveralDatabasesEndTheWindowAtTerminate)
{
    install(2, kSeveral, 17);
    startScript();
    const Finished f = finish();
    EXPECT_EQ(f.code, 3) << f.out.toStdString() << f.err.toStdString();
    EXPECT_EQ(storedStatus("demo"), 12);
    EXPECT_EQ(storedStatus("demo_test"), 12);
    EXPECT_FALSE(QFile::exists(m_record.filePath("all.json"))) << "no upgrade";
}

// A database that cannot be reached stops the window before anything is
// changed on any of them.
TEST_F(KxStatusReadme, AnUnreachableDatabaseStopsTheWindowBeforeAnyChange)
{
    install(0, kSeveral, 17);
    const Outcome added =
        run(QStringLiteral(KXDBINI_PATH), {"add", m_bin.filePath("DB.ini"), "--host", "127.0.0.1,1",
                                           "--name", "demo", "--alias", "Training", "--shared"});
    ASSERT_EQ(added.code, 0) << added.text();
    ASSERT_TRUE(m_server->clearLog());
    startScript();
    const Finished f = finish();
    EXPECT_EQ(f.code, 2) << f.out.toStdString() << f.err.toStdString();
    EXPECT_TRUE(f.out.contains("1 of 27 checks failed, 8 not run, 2 with a warning"))
        << f.out.toStdString();
    EXPECT_EQ(storedStatus("demo"), 0);
    EXPECT_EQ(storedStatus("demo_test"), 0);
    EXPECT_TRUE(newSessionWrites().filter("UPDATE").isEmpty())
        << newSessionWrites().join('\n').toStdString();
}

} // namespace
