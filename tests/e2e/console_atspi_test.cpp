// The console as a screen reader sees it on a Linux desktop: the installed
// program itself, copied beside a DB.ini that names a private test server,
// runs on a private X display (Xvfb) with a private D-Bus session and the
// accessibility bus of at-spi2-core, Qt's accessibility switched on; a
// pyatspi script (atspi_console.py) reads its tree, checks names and roles,
// presses "Demand" through its AT-SPI action and answers the confirmation.
// What was stored is read back from the server. Skipped, with the reason,
// only where the display or the buses cannot start on this machine.
#include "TestServer.h"
#include "kxUtils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <vector>

namespace {

const char* const kStatusSql = "SELECT paramValNum FROM _Params WHERE paramGroup=0 AND paramCode=1 "
                               "AND paramValidityTo > '2050-01-01'";

QString launcherPath()
{
    for (const char* p :
         {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"})
        if (QFile::exists(QString::fromLatin1(p)))
            return QString::fromLatin1(p);
    return {};
}

class ConsoleOnTheAccessibilityBus : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The console first, the buses and the display after it; each ended
        // by its own process object, nothing by name.
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
            QProcess& p = **it;
            if (p.state() == QProcess::NotRunning)
                continue;
            p.terminate();
            if (!p.waitForFinished(5000)) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    }

    QProcess* spawn(const QString& program, const QStringList& args)
    {
        m_processes.push_back(std::make_unique<QProcess>());
        QProcess* p = m_processes.back().get();
        p->setProcessEnvironment(m_env);
        p->start(program, args);
        return p;
    }

    // The first line a process prints, within `ms`; empty when none came.
    static QString firstLine(QProcess* p, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!p->canReadLine() && t.elapsed() < ms && p->state() != QProcess::NotRunning)
            p->waitForReadyRead(100);
        return QString::fromLocal8Bit(p->readLine()).trimmed();
    }

    // Whether `name` has an owner on the session bus, asked within `ms`.
    bool waitForBusName(const QString& name, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QProcess ask;
            ask.setProcessEnvironment(m_env);
            ask.start(QStringLiteral("dbus-send"),
                      {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                       "string:" + name});
            if (ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("boolean true"))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(ConsoleOnTheAccessibilityBus, AScreenReaderReadsTheWindowAndPressesDemand)
{
    // What the test needs of the machine: scripts/deps installs all of it.
    const QString python = QStringLiteral("/usr/bin/python3");
    {
        QProcess probe;
        probe.start(python, {"-c", "import pyatspi"});
        ASSERT_TRUE(probe.waitForFinished(30000) && probe.exitCode() == 0)
            << "/usr/bin/python3 with pyatspi is needed (python3-pyatspi; scripts/deps)";
    }
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString launcher = launcherPath();
    if (xvfb.isEmpty() || dbus.isEmpty() || launcher.isEmpty())
        GTEST_SKIP() << "the display or the buses cannot start here: Xvfb, dbus-daemon or "
                        "at-spi-bus-launcher is missing (xvfb, dbus-daemon, at-spi2-core)";

    kx::test::TestServerOptions options;
    options.initScripts = {QStringLiteral("schema.sql"), QStringLiteral("sample.sql")};
    kx::test::TestServer server(options);
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    ASSERT_TRUE(server.freezeClock());

    // The console beside its DB.ini, as installed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString console = dir.filePath(QStringLiteral("KXAppStatusController"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KX_CONSOLE_PATH), console));
    QFile ini(dir.filePath(QStringLiteral("DB.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[DB]\r\nCount=1\r\nDefault=1\r\nLogin=" + Scramble("kx", kxCredentialKey) +
              "\r\nPswd=" + Scramble("secret", kxCredentialKey) + "\r\n[DB1]\r\nHost=127.0.0.1," +
              QByteArray::number(server.port()) + "\r\nName=demo\r\n");
    ini.close();
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    m_env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));

    // A display of its own: Xvfb picks a free one and prints its number.
    QProcess* x =
        spawn(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    const QString display = firstLine(x, 20000);
    if (display.isEmpty())
        GTEST_SKIP() << "Xvfb did not start: " << x->readAllStandardError().toStdString();
    m_env.insert(QStringLiteral("DISPLAY"), ":" + display);

    // A session bus of its own, and the accessibility bus on it.
    QProcess* session = spawn(dbus, {"--session", "--nofork", "--print-address=1"});
    const QString address = firstLine(session, 20000);
    if (address.isEmpty())
        GTEST_SKIP() << "the D-Bus session did not start: "
                     << session->readAllStandardError().toStdString();
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    QProcess* bus = spawn(launcher, {"--launch-immediately"});
    if (!waitForBusName(QStringLiteral("org.a11y.Bus"), 20000))
        GTEST_SKIP() << "the accessibility bus did not start: "
                     << bus->readAllStandardError().toStdString();

    QProcessEnvironment consoleEnv = m_env;
    consoleEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    consoleEnv.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    consoleEnv.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    m_processes.push_back(std::make_unique<QProcess>());
    QProcess* app = m_processes.back().get();
    app->setProcessEnvironment(consoleEnv);
    app->setWorkingDirectory(QDir::tempPath()); // DB.ini is found beside the program
    app->setProcessChannelMode(QProcess::MergedChannels);
    app->start(console, {});
    ASSERT_TRUE(app->waitForStarted(20000)) << app->errorString().toStdString();

    QProcess reader;
    reader.setProcessEnvironment(m_env);
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(python, {QStringLiteral(KX_ATSPI_SCRIPT)});
    const bool finished = reader.waitForFinished(180000);
    if (!finished) {
        reader.kill();
        reader.waitForFinished(5000);
    }
    const QString said = QString::fromLocal8Bit(reader.readAll());
    std::cout << said.toStdString() << std::flush;
    ASSERT_TRUE(finished) << "the AT-SPI script did not end";
    EXPECT_EQ(reader.exitCode(), 0) << "the console said:\n"
                                    << QString::fromLocal8Bit(app->readAll()).toStdString();

    // The confirmation answered Yes through AT-SPI stored "Demand".
    kx::test::OdbcConnection db;
    ASSERT_TRUE(db.connect(server.connectionString())) << db.lastErrorText().toStdString();
    EXPECT_EQ(int(db.scalar(QString::fromLatin1(kStatusSql)).value_or(-1).toDouble()), 11);
}

} // namespace
