// The console's connection against the test server as a real installation
// meets it: catalogue credentials in the Western code page, an entry without
// credentials, entries that look alike, and closing while connected.
#include "ConsoleFixture.h"
#include "FileAccessAs.h"
#include "NoPieceOf.h"
#include "kxDatMod.h"
#include "kxUtils.h"

#include <kxComboEdit.h>
#include <kxGrid.h>

#include <tk/GridTableSite.h>
#include <tk/System.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace kxtest;

namespace {

const char* const kStatusSql = "SELECT paramValNum FROM _Params WHERE paramGroup=0 AND paramCode=1 "
                               "AND paramValidityTo > '2050-01-01'";

// A login and password of Windows-1252 characters that Latin-1 does not have.
const QString kLogin = QString::fromUtf8("zo\u00eb");
const QString kPassword = QString::fromUtf8("s\u20acc\u2013ret");

class ConsoleConnection : public ConsoleFixture
{
protected:
    ConsoleConnection() { m_serverOptions.credentials = {{kLogin, kPassword}}; }

    QByteArray host() const { return "127.0.0.1," + QByteArray::number(m_server->port()); }
    QString target(const char* database) const
    {
        return QString::fromLatin1(host()) + QStringLiteral(" / ") + QLatin1String(database);
    }

    // The logins the server logged for the console, oldest first.
    QList<QJsonObject> consoleLogins()
    {
        QList<QJsonObject> logins;
        for (const QJsonObject& e : m_server->log())
            if (e.value("event").toString() == "login" &&
                e.value("app").toString() == "KXAppStatusController")
                logins << e;
        return logins;
    }
};

TEST_F(ConsoleConnection, CatalogueTextsAndCredentialsAreWindows1252)
{
    // As a catalogue made on a Western Windows machine holds them.
    const QByteArray ini =
        "[DB]\r\nCount=1\r\nLogin=" + Scramble(tk::toWindows1252(kLogin), kxCredentialKey) +
        "\r\nPswd=" + Scramble(tk::toWindows1252(kPassword), kxCredentialKey) +
        "\r\n[DB1]\r\nHost=" + host() + "\r\nName=demo\r\nAlias=B\xfcro \x96 Test \x80\r\n";
    start(ini);
    EXPECT_TRUE(m_startReports.isEmpty()) << m_startReports.value(0).text.toStdString();
    EXPECT_TRUE(m_window->dataModule()->IsConnected());
    EXPECT_EQ(sessionUsers().size(), 10);
    EXPECT_EQ(chooser()->Text(), QString::fromUtf8("B\u00fcro \u2013 Test \u20ac"));
    const QList<QJsonObject> logins = consoleLogins();
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].value("user").toString(), kLogin);
    EXPECT_TRUE(logins[0].value("ok").toBool());
}

// Without a login the driver tries integrated (Kerberos) sign-on as the
// desktop user; the entry means that on a domain network, so the attempt
// stays, and the report says what was tried and where.
TEST_F(ConsoleConnection, AnEntryWithoutCredentialsTriesIntegratedSignOnAndSaysSo)
{
    start("[DB]\r\nCount=1\r\n[DB1]\r\nHost=" + host() + "\r\nName=demo\r\n");
    ASSERT_EQ(m_startReports.size(), 1);
    const QString text = m_startReports[0].text;
    EXPECT_EQ(m_startReports[0].title, "KX / App status controller");
    EXPECT_TRUE(text.startsWith("Integrated sign-on failed for " + target("demo") + ": "))
        << text.toStdString();
    EXPECT_GT(text.size(), ("Integrated sign-on failed for " + target("demo") + ": ").size())
        << "the driver's own text follows";
    EXPECT_FALSE(m_window->dataModule()->IsConnected());
    for (const QJsonObject& e : m_server->log())
        EXPECT_NE(e.value("event").toString(), "login") << "no SQL Server login was sent";
}

// Without credentials but with nobody listening, the sign-on was never tried:
// the report says the server could not be reached, as for any entry.
TEST_F(ConsoleConnection, AnEntryWithoutCredentialsOnAClosedPortCannotConnectLikeAnyOther)
{
    ASSERT_TRUE(m_server->stopListening());
    start("[DB]\r\nCount=1\r\n[DB1]\r\nHost=" + host() + "\r\nName=demo\r\n");
    ASSERT_EQ(m_startReports.size(), 1);
    const QString text = m_startReports[0].text;
    EXPECT_TRUE(text.startsWith("Cannot connect to " + target("demo") + ".\n"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("Integrated sign-on")) << text.toStdString();
    EXPECT_FALSE(m_window->dataModule()->IsConnected());
}

// A catalogue value that would add a connection attribute for the driver
// manager (a DRIVER naming a library of the catalogue writer's) is refused
// before any attempt, and no box shows a password or a piece of one, also
// where the server echoes a login that begins the password.
TEST_F(ConsoleConnection, ValuesThatWouldAddAttributesAreRefusedAndNoBoxShowsThePassword)
{
    // A folder whose name has no word of the messages in it.
    QTemporaryDir libs(QDir::tempPath() + "/kxlib-XXXXXX");
    const QString lib = libs.filePath("m.so");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KX_DM_MARKER_LIB), lib));
    qputenv("KX_DM_MARKER", QFile::encodeName(libs.filePath("loaded")));
    const QByteArray l = QFile::encodeName(lib);
    const struct
    {
        QByteArray name;
        QByteArray login;
        QByteArray password;
        const char* told; // follows "Cannot connect to HOST / NAME.\n"
        bool reaches;     // the server sees a login
    } entries[] = {
        {"demo", "kx", "Kx}DRIVER=" + l + ";x", "The password cannot be passed", false},
        {"demo", "kxadmin", "kxadmin1", "[FreeTDS][SQL Server]Login failed for user '***'.", true},
        {"demo}DRIVER=" + l + ";x", "kx", "secret", "The database name cannot be passed", false},
        {"demo", "kx", "a\x8e;DRIVER=" + l, "The password cannot be passed", false},
    };
    QByteArray ini = "[DB]\r\nCount=4\r\n";
    for (int i = 0; i < 4; ++i)
        ini += "[DB" + QByteArray::number(i + 1) + "]\r\nHost=" + host() +
               "\r\nName=" + entries[i].name +
               "\r\nLogin=" + Scramble(entries[i].login, kxCredentialKey) +
               "\r\nPswd=" + Scramble(entries[i].password, kxCredentialKey) + "\r\n";
    start(ini);
    QList<SeenDialog> reports = m_startReports;
    for (int i = 1; i < 4; ++i) {
        ASSERT_TRUE(m_server->clearLog());
        onNextDialog([&](QWidget* box) {
            reports << describe(box);
            clickButton(box, QStringLiteral("OK"));
        });
        choose(i);
        EXPECT_TRUE(waitForNoDialog());
        cancelPending();
        ASSERT_EQ(reports.size(), i + 1) << "entry " << i + 1;
        const QList<QJsonObject> logins = consoleLogins();
        EXPECT_EQ(logins.size(), entries[i].reaches ? 1 : 0) << "entry " << i + 1;
    }
    for (int i = 0; i < 4; ++i) {
        const QString text = reports[i].text;
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(reports[i].title, "KX / App status controller");
        EXPECT_TRUE(text.startsWith("Cannot connect to " + QString::fromLatin1(host()) + " / " +
                                    tk::fromWindows1252(entries[i].name) + ".\n" +
                                    entries[i].told));
        kxtest::expectNoPieceOf(text, tk::fromWindows1252(entries[i].password));
    }
    EXPECT_FALSE(QFile::exists(libs.filePath("loaded"))) << "the driver manager loaded the library";
}

// A catalogue the user may not read (DB.ini of mode 640 for a user outside
// its group, as the README recommends) is said to be so, not shown as an
// empty chooser. The window opens as user nobody would open it.
TEST_F(ConsoleConnection, AnUnreadableCatalogueIsReportedNotShownEmpty)
{
    const struct
    {
        const char* what;
        mode_t mode;
        gid_t group;
        mode_t folder;
    } cases[] = {
        {"mode 000", 0000, 0, 0755},
        {"mode 640, another group", 0640, 4242, 0755},
        {"a folder the user may not enter", 0644, 0, 0700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_window.reset();
        m_startReports.clear();
        writeIni();
        const QByteArray file = QFile::encodeName(iniPath());
        ASSERT_EQ(::chown(file.constData(), 0, c.group), 0);
        ASSERT_EQ(::chmod(file.constData(), c.mode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), c.folder), 0);
        ASSERT_TRUE(m_server->clearLog());
        {
            kxtest::FileAccessAs nobody;
            openWindow();
        }
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0700), 0);
        ASSERT_EQ(::chmod(file.constData(), 0644), 0);
        ASSERT_EQ(m_startReports.size(), 1);
        EXPECT_EQ(m_startReports[0].text, "Cannot read " + iniPath() + ": permission denied.");
        EXPECT_EQ(chooser()->Properties()->Items().size(), 0);
        EXPECT_TRUE(consoleLogins().isEmpty());
    }
}

// The chooser's items are told apart by position, not by their text.
TEST_F(ConsoleConnection, TwoEntriesWithTheSameDisplayTextConnectToTheirOwnDatabases)
{
    storeStatus(12, "demo2");
    start("[DB]\r\nCount=2\r\nLogin=" + Scramble("kx", kxCredentialKey) +
          "\r\nPswd=" + Scramble("secret", kxCredentialKey) + "\r\n[DB1]\r\nHost=" + host() +
          "\r\nName=demo\r\nAlias=Same\r\n[DB2]\r\nHost=" + host() +
          "\r\nName=demo2\r\nAlias=Same\r\n");
    ASSERT_TRUE(m_startReports.isEmpty());
    ASSERT_EQ(pressedButton(), "btnNormal");
    ASSERT_TRUE(m_server->clearLog());
    choose(1);
    EXPECT_EQ(chooser()->ItemIndex(), 1);
    const QList<QJsonObject> logins = consoleLogins();
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].value("database").toString(), "demo2");
    EXPECT_EQ(pressedButton(), "btnTerminateWithTimeout");

    // And back to the first.
    ASSERT_TRUE(m_server->clearLog());
    choose(0);
    ASSERT_EQ(consoleLogins().size(), 1);
    EXPECT_EQ(consoleLogins()[0].value("database").toString(), "demo");
    EXPECT_EQ(pressedButton(), "btnNormal");
}

// Closing asks nothing; the data module goes with the window, its session
// ends at the server, and what it had posted but not committed (a package
// tick) is rolled back: no other connection ever sees it.
TEST_F(ConsoleConnection, ClosingWhileConnectedRollsBackAndEndsTheSession)
{
    start();
    auto* grid = m_window->findChild<TkxGrid*>("grdPackages");
    auto* site = grid->findChild<tk::GridTableSite*>();
    ASSERT_TRUE(site);
    m_window->findChild<QWidget*>("rbtPackages")->setEnabled(true);
    grid->setEnabled(true);
    click("rbtPackages");
    QAbstractItemModel* model = site->model();
    int reports = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 1).data().toString() == "Reports")
            reports = r;
    ASSERT_GE(reports, 0);
    QTest::mouseClick(site->viewport(), Qt::LeftButton, {},
                      site->visualRect(model->index(reports, 0)).center());
    ASSERT_TRUE(model->index(reports, 0).data(Qt::EditRole).toBool());
    // Posted into the open transaction (moving to another row posts it).
    m_window->dataModule()->dstPackages->Post();
    int session = -1;
    for (const QJsonObject& e : consoleLogins())
        session = e.value("session").toInt();
    ASSERT_GT(session, 0);
    bool posted = false;
    for (const QJsonObject& e : m_server->log())
        posted = posted || (e.value("session").toInt() == session &&
                            e.value("text").toString().startsWith("UPDATE _Packages SET"));
    ASSERT_TRUE(posted);

    EXPECT_TRUE(m_window->close());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "closing asks nothing";
    m_window.reset();

    QJsonObject end;
    for (int i = 0; i < 250 && end.isEmpty(); ++i) {
        for (const QJsonObject& e : m_server->log())
            if (e.value("event").toString() == "disconnect" &&
                e.value("session").toInt() == session)
                end = e;
        if (end.isEmpty())
            QTest::qWait(20);
    }
    ASSERT_FALSE(end.isEmpty()) << "the server saw the session end";
    EXPECT_TRUE(end.value("open_transaction").toBool());
    EXPECT_TRUE(stored("SELECT pkgChanging FROM _Packages WHERE pkgUserName = 'Reports'").isNull())
        << "the tick was rolled back";
    EXPECT_EQ(int(stored(kStatusSql).toDouble()), 0);
}

} // namespace
