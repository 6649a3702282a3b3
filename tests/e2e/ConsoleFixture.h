#pragma once

#include "DialogDriver.h"
#include "TestServer.h"
#include "kxMain.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class TkxGridDBTableView;

namespace tk {
class GridTableSite;
class SpeedButton;
} // namespace tk
class TkxComboBox;

// The console against a private test server: databases "demo" and "demo2",
// both with the shared tables and the sample rows, the server's clock frozen
// so that the sample's last activities stay where the script put them.
// DB.ini lists "demo" (entry 1, the default) and "demo2" (entry 2, "Second").
class ConsoleFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes DB.ini (empty text: the standard two entries) and creates the
    // window, answering every error report shown on the way with OK.
    void start(const QByteArray& ini = {});
    // The two steps of start(), for a test that changes the file between them.
    void writeIni(const QByteArray& ini = {});
    void openWindow();
    // start(), then the window made the active one, as keys and shortcuts need.
    void startActive();
    // A desktop's window manager gives the window back the activation when a
    // dialog over it closes; the offscreen platform has none, so a test does.
    void activate();
    QString iniPath() const { return m_dir.filePath(QStringLiteral("DB.ini")); }
    QByteArray standardIni() const;

    // What the window shows.
    QStringList sessionUsers() const; // the sessions list's "User name" column, top to bottom
    QStringList sessionColumn(int column) const;
    QString pressedButton() const; // object name of the pressed status button, or ""
    QString userName() const;      // edUserName's text
    bool fullGroupEnabled() const;
    tk::SpeedButton* button(const char* name) const;
    void click(const char* name); // a real mouse click
    // Picks entry `index` from the chooser's list by mouse, as a user would.
    void choose(int index);
    TkxComboBox* chooser() const;
    tk::GridTableSite* sessionsSite() const;  // the table inside grdData
    TkxGridDBTableView* sessionsView() const; // grdData's view
    void tick();                              // one refresh timer tick, as the timer would send it
    // Saves a picture of the window under the build folder's screenshots/.
    void saveScreenshot(const QString& name) const;

    // The database, through a connection of the test's own (autocommit).
    void storeStatus(int code, const QString& database = QStringLiteral("demo"));
    QVariant stored(const QString& sql, const QString& database = QStringLiteral("demo"));
    // The console's requests in the server's log since the last clearLog(),
    // by text (the test's own connections are left out).
    QStringList consoleRequests();

    // The server's settings, which a fixture's constructor may add to.
    kx::test::TestServerOptions m_serverOptions;
    std::unique_ptr<kx::test::TestServer> m_server;
    std::unique_ptr<TfrmAppStatusControllerMain> m_window;
    QList<kxtest::SeenDialog> m_startReports;
    QTemporaryDir m_dir;

private:
    void answerReports();
    bool m_answering = false;
    QSet<int> m_consoleSessions;
};
