/*
 * Runs the console window against a private test server for end-to-end tests and reads back what
 * the window shows. SetUp starts the server, and start() writes DB.ini into the temporary folder
 * and opens the window, which is then treated as the program's own folder. Error reports shown
 * while the window is built are answered with OK and kept in m_startReports. The accessors find
 * widgets by object name, so the window must be open before any of them is called. storeStatus()
 * and stored() use connections of the test's own, outside the console's sessions.
 */
#include "ConsoleFixture.h"

#include "kxUtils.h"

#include <kxComboEdit.h>
#include <kxGrid.h>
#include <kxMaskEdit.h>

#include <tk/Application.h>
#include <tk/GridTableSite.h>
#include <tk/StdControls.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

using namespace kxtest;

namespace {
// The order of these names matters: pressedButton() keeps the last one that is down.
const char* const kButtons[] = {"btnNormal", "btnDemandForTermination", "btnTerminateWithTimeout",
                                "btnDemandForTerminationExcl", "btnTerminateWithTimeoutExcl"};
}

// The clock is frozen so that the sample rows keep the ages their script gave them.
void ConsoleFixture::SetUp()
{
    tk::Application::SetTitle(QStringLiteral("KX / App status controller"));
    registerConsoleClasses();
    m_serverOptions.databases = {QStringLiteral("demo"), QStringLiteral("demo2")};
    m_serverOptions.initScripts = {QStringLiteral("schema.sql"), QStringLiteral("sample.sql")};
    m_server = std::make_unique<kx::test::TestServer>(m_serverOptions);
    ASSERT_TRUE(m_server->isRunning()) << m_server->startError().toStdString();
    ASSERT_TRUE(m_server->freezeClock());
}

void ConsoleFixture::TearDown()
{
    // cancelPending() runs both before and after the window is destroyed, so no dialog handler
    // pending at either point is carried into the next test.
    cancelPending();
    m_window.reset();
    cancelPending();
    tk::Application::SetExecutableDirForTesting(QString());
}

QByteArray ConsoleFixture::standardIni() const
{
    // Both entries point to the same server and port, and the shared credentials sit in section
    // DB.
    const QByteArray host = "127.0.0.1," + QByteArray::number(m_server->port());
    return "[DB]\r\nCount=2\r\nDefault=1\r\nLogin=" + Scramble("kx", kxCredentialKey) +
           "\r\nPswd=" + Scramble("secret", kxCredentialKey) + "\r\n[DB1]\r\nHost=" + host +
           "\r\nName=demo\r\n[DB2]\r\nHost=" + host + "\r\nName=demo2\r\nAlias=Second\r\n";
}

void ConsoleFixture::start(const QByteArray& ini)
{
    writeIni(ini);
    openWindow();
}

void ConsoleFixture::writeIni(const QByteArray& ini)
{
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // An empty argument writes the standard two-entry catalogue.
    f.write(ini.isEmpty() ? standardIni() : ini);
    f.close();
}

void ConsoleFixture::openWindow()
{
    // The console looks for DB.ini in its executable folder, so the temporary folder stands in for
    // it until TearDown resets it.
    tk::Application::SetExecutableDirForTesting(m_dir.path());
    // While m_answering is set, each answered report queues a handler for the next one. Clearing
    // the flag stops that chain, and cancelPending() drops the handler still waiting once
    // construction is done.
    m_answering = true;
    answerReports();
    m_window = std::make_unique<TfrmAppStatusControllerMain>();
    m_answering = false;
    cancelPending();
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
}

void ConsoleFixture::answerReports()
{
    // The report is recorded before OK is clicked, so describe() still sees the dialog.
    onNextDialog([this](QWidget* d) {
        m_startReports.append(describe(d));
        clickButton(d, QStringLiteral("OK"));
        if (m_answering)
            answerReports();
    });
}

QStringList ConsoleFixture::sessionUsers() const
{
    return sessionColumn(0);
}

QStringList ConsoleFixture::sessionColumn(int column) const
{
    auto* view = sessionsSite();
    QStringList values;
    // Returns an empty list when the grid or its model is not there yet.
    if (!view || !view->model())
        return values;
    QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(); ++r)
        values << m->index(r, column).data().toString();
    return values;
}

tk::SpeedButton* ConsoleFixture::button(const char* name) const
{
    return m_window->findChild<tk::SpeedButton*>(QString::fromLatin1(name));
}

QString ConsoleFixture::pressedButton() const
{
    QString pressed;
    // Every button is checked, and no early exit is taken. The result is "" when none is down.
    for (const char* name : kButtons)
        if (button(name)->Down())
            pressed = QString::fromLatin1(name);
    return pressed;
}

QString ConsoleFixture::userName() const
{
    return m_window->findChild<TkxMaskEdit*>(QStringLiteral("edUserName"))->Text();
}

bool ConsoleFixture::fullGroupEnabled() const
{
    return m_window->findChild<QWidget*>(QStringLiteral("grbFull"))->isEnabled();
}

void ConsoleFixture::click(const char* name)
{
    auto* w = m_window->findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_TRUE(w) << name;
    QTest::mouseClick(w, Qt::LeftButton);
}

void ConsoleFixture::startActive()
{
    start();
    activate();
}

void ConsoleFixture::activate()
{
    QApplication::setActiveWindow(m_window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
}

TkxGridDBTableView* ConsoleFixture::sessionsView() const
{
    return m_window->findChild<TkxGridDBTableView*>(QStringLiteral("grdDataView"));
}

tk::GridTableSite* ConsoleFixture::sessionsSite() const
{
    auto* grid = m_window->findChild<TkxGrid*>(QStringLiteral("grdData"));
    return grid ? grid->findChild<tk::GridTableSite*>() : nullptr;
}

TkxComboBox* ConsoleFixture::chooser() const
{
    return m_window->findChild<TkxComboBox*>(QStringLiteral("edActiveDB"));
}

void ConsoleFixture::choose(int index)
{
    TkxComboBox* combo = chooser();
    ASSERT_TRUE(combo);
    // The dropdown button must be clicked first to open the list; the chosen item is then clicked
    // at the centre of its rectangle in the viewport.
    QTest::mouseClick(combo->findChild<QToolButton*>(QStringLiteral("button0")), Qt::LeftButton);
    ASSERT_TRUE(combo->DroppedDown());
    QListWidget* list = combo->listBox();
    ASSERT_LT(index, list->count());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(index)).center());
}

void ConsoleFixture::saveScreenshot(const QString& name) const
{
    // Falls back to the system temporary folder when KX_BUILD_DIR is not set.
    const QString dir = qEnvironmentVariable("KX_BUILD_DIR", QDir::tempPath()) + "/screenshots";
    QDir().mkpath(dir);
    m_window->grab().save(dir + "/" + name);
}

void ConsoleFixture::tick()
{
    // The signal is emitted directly, so the refresh runs at once without waiting for the timer's
    // interval.
    emit m_window->findChild<tk::Timer*>(QStringLiteral("Timer1"))->OnTimer();
}

void ConsoleFixture::storeStatus(int code, const QString& database)
{
    kx::test::OdbcConnection c;
    ASSERT_TRUE(c.connect(m_server->connectionString(database))) << c.lastErrorText().toStdString();
    // Only the row whose validity runs past 2050-01-01 changes. For example, storeStatus(21)
    // writes 21 there.
    ASSERT_TRUE(c.exec(QStringLiteral("UPDATE _Params SET paramValNum = %1 WHERE paramGroup=0 "
                                      "AND paramCode=1 AND paramValidityTo > '2050-01-01'")
                           .arg(code)))
        << c.lastErrorText().toStdString();
}

QVariant ConsoleFixture::stored(const QString& sql, const QString& database)
{
    kx::test::OdbcConnection c;
    // EXPECT is used rather than ASSERT so that a value can still be returned. A missing result
    // gives an invalid QVariant.
    EXPECT_TRUE(c.connect(m_server->connectionString(database))) << c.lastErrorText().toStdString();
    const auto v = c.scalar(sql);
    return v ? *v : QVariant();
}

QStringList ConsoleFixture::consoleRequests()
{
    // Filters by the console's application name. m_consoleSessions is passed on every call and
    // kept by the fixture between calls.
    return m_server->requestsOf(QStringLiteral("KXAppStatusController"), m_consoleSessions);
}
