// The README's maintenance script, as it stands there, run by the shell
// against the demo's server: the sample data, the simulated clients and a
// catalogue written by kxdbini as scripts/demo writes it.
#include "KxStatusFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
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

    QProcess m_sim;
    QProcess m_script;
};

TEST_F(KxStatusReadme, MaintenanceWindowScriptRunsAgainstTheDemoServer)
{
    const QString script = readmeScript("Scripting a maintenance window");
    ASSERT_EQ(script.count('\n'), 10) << "a ten-line script:\n" << script.toStdString();

    // The demo's server: its two databases with the schema and the sample rows.
    kx::test::TestServerOptions options;
    options.logins = {QStringLiteral("kx:") + QLatin1String(kPassword)};
    options.databases = {"demo", "demo_test"};
    options.initScripts = {"schema.sql", "sample.sql"};
    m_server = std::make_unique<kx::test::TestServer>(options);
    ASSERT_TRUE(m_server->isRunning()) << m_server->startError().toStdString();
    ASSERT_TRUE(m_server->freezeClock());

    // kxstatus installed with its catalogue beside it, made as scripts/demo makes it.
    QTemporaryDir bin, record;
    ASSERT_TRUE(QFile::copy(program(), bin.filePath("kxstatus")));
    const QString ini = bin.filePath("DB.ini");
    const QString host = QStringLiteral("127.0.0.1,%1").arg(m_server->port());
    for (const QStringList& args :
         {QStringList{"shared", ini, "--login", "kx", "--password", kPassword},
          QStringList{"add", ini, "--host", host, "--name", "demo", "--alias", "Demo (sample data)",
                      "--shared"},
          QStringList{"add", ini, "--host", host, "--name", "demo_test", "--alias", "Demo test",
                      "--shared"},
          QStringList{"default", ini, "1"}}) {
        const Outcome r = run(QStringLiteral(KXDBINI_PATH), args);
        ASSERT_EQ(r.code, 0) << r.text();
    }
    // The upgrade: notes what it finds while it runs.
    QFile upgrade(bin.filePath("kx-upgrade"));
    ASSERT_TRUE(upgrade.open(QIODevice::WriteOnly));
    upgrade.write("#!/bin/sh\nkxstatus status --json > \"$KX_RECORD/status.json\"\n"
                  "kxstatus sessions --json > \"$KX_RECORD/sessions.json\"\n");
    upgrade.close();
    upgrade.setPermissions(upgrade.permissions() | QFileDevice::ExeOwner);
    QFile file(record.filePath("kx-maintenance"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script.toUtf8());
    file.close();

    m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sim.start(QStringLiteral(KX_CLIENT_SIM_PATH),
                {"--server", host, "--database", "demo", "--login", "kx", "--password", kPassword,
                 "--clients", "3", "--interval", "1", "--comeback", "1", "--duration", "120"});
    ASSERT_TRUE(m_sim.waitForStarted());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", bin.path() + ':' + env.value("PATH"));
    env.insert("KX_RECORD", record.path());
    m_script.setProcessEnvironment(env);
    m_script.setWorkingDirectory(record.path());
    m_script.start("sh", {record.filePath("kx-maintenance")});
    ASSERT_TRUE(m_script.waitForStarted());

    // Once the demand is stored, the sample's sessions fall silent: 75 s on.
    QElapsedTimer t;
    t.start();
    while (storedStatus() != 11 && t.elapsed() < 30000 && m_script.state() == QProcess::Running)
        QThread::msleep(100);
    ASSERT_EQ(storedStatus(), 11) << m_script.readAllStandardError().toStdString();
    ASSERT_TRUE(m_server->shiftClock(75));
    ASSERT_TRUE(m_script.waitForFinished(60000));
    const QString out = QString::fromUtf8(m_script.readAllStandardOutput());
    const QString err = QString::fromUtf8(m_script.readAllStandardError());
    noteOutput(out + err);
    EXPECT_EQ(m_script.exitCode(), 0) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_TRUE(out.contains("all 9 checks passed, 1 with a warning")) << out.toStdString();
    EXPECT_TRUE(out.contains("no sessions active after ")) << out.toStdString();

    // While the upgrade ran: "Demand" stored and nobody left.
    QFile status(record.filePath("status.json")), sessions(record.filePath("sessions.json"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    ASSERT_TRUE(sessions.open(QIODevice::ReadOnly));
    const QJsonObject during = QJsonDocument::fromJson(status.readAll()).object();
    EXPECT_EQ(during.value("code").toInt(), 11);
    EXPECT_EQ(during.value("entry_text").toString(), "Demo (sample data)");
    EXPECT_TRUE(
        QJsonDocument::fromJson(sessions.readAll()).object().value("sessions").toArray().isEmpty());
    // Afterwards: "Normal", and no package flagged for change.
    EXPECT_EQ(storedStatus(), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM _Packages WHERE pkgChanging = 1").toInt(), 0);
}

} // namespace
