// Catalogue values of every kind through the driver manager and the driver as
// installed (unixODBC, FreeTDS) against the test server: each value signs on
// as exactly itself (the server's log and an accepted password prove it) or
// is refused before any attempt. A library named in a value is never loaded
// and no file a value names is ever written.
#include "TestServer.h"
#include "kxDatMod.h"
#include "kxUtils.h"

#include <tk/Application.h>
#include <tk/System.h>
#include <tk/db/Connection.h>
#include <tk/db/Error.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kx::test::TestServer;
using kx::test::TestServerOptions;

namespace {

class CatalogueValues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("lib"));
        qputenv("KX_DM_MARKER", QFile::encodeName(marker()));
        // A file a value names as a data source; were it read, it would
        // load a library.
        QFile dsn(m_dir.filePath("evil.dsn"));
        ASSERT_TRUE(dsn.open(QIODevice::WriteOnly));
        dsn.write("[ODBC]\nDRIVER=" + QFile::encodeName(library()) + "\n");
    }

    QString marker() const { return m_dir.filePath("loaded"); }
    // The libraries the driver manager loaded, by path.
    QString loaded() const
    {
        QFile f(marker());
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

    // A fresh copy of the marker library (a library once loaded stays
    // loaded: a later load of the same file would go unseen), and beside it
    // the same with "}" appended, as a driver manager may read a path.
    QString library()
    {
        const QString path = m_dir.filePath(QStringLiteral("lib/m%1.so").arg(++m_libraries));
        EXPECT_TRUE(QFile::copy(QStringLiteral(KX_DM_MARKER_LIB), path));
        EXPECT_TRUE(QFile::copy(QStringLiteral(KX_DM_MARKER_LIB), path + "}"));
        return path;
    }

    // %LIB% a fresh library, %DIR% the test's folder.
    QByteArray expand(QByteArray value)
    {
        if (value.contains("%LIB%"))
            value.replace("%LIB%", QFile::encodeName(library()));
        return value.replace("%DIR%", QFile::encodeName(m_dir.path()));
    }

    QTemporaryDir m_dir;
    int m_libraries = 0;
};

enum class Outcome
{
    SignsOn, // the login succeeds with exactly these values
    Reaches, // the server sees exactly these values and refuses them itself
    Refused, // no attempt: the server sees nothing
};

struct ValueCase
{
    const char* field; // as the error names it
    QByteArray host;   // empty: the test server's
    QByteArray name;
    QByteArray postfix;
    QByteArray login;
    QByteArray password;
    Outcome outcome;
};

QList<QJsonObject> logins(TestServer& server)
{
    QList<QJsonObject> found;
    for (const QJsonObject& e : server.log())
        if (e.value("event").toString() == "login")
            found << e;
    return found;
}

TEST_F(CatalogueValues, EachValueSignsOnAsItselfOrIsRefusedBeforeAnyAttempt)
{
    const Outcome S = Outcome::SignsOn, R = Outcome::Reaches, X = Outcome::Refused;
    const QByteArray kx = "kx", pw = "secret";
    // Bytes as DB.ini holds them (Windows-1252): "\x8e" is U+017D, which the
    // driver manager reads as "}"; "\x86" is U+2020, a blank to it.
    std::vector<ValueCase> cases = {
        // Passwords.
        {"password", {}, "demo", {}, kx, "Kx}DRIVER=%LIB%;x", X},
        {"password", {}, "demo", {}, kx, "x;DRIVER=%LIB%", S},
        {"password", {}, "demo", {}, kx, "x;DRIVER={%LIB%}", X},
        {"password", {}, "demo", {}, kx, "a\x8e;DRIVER=%LIB%;", X},
        {"password", {}, "demo", {}, kx, "{Kx;DRIVER=%LIB%", S},
        {"password", {}, "demo", {}, kx, "DRIVER=%LIB%", S},
        {"password", {}, "demo", {}, kx, "Kx}DRIVER=%LIB%}", S},
        {"password", {}, "demo", {}, kx, "x}};DRIVER=%LIB%;", X},
        {"password", {}, "demo", {}, kx, "x;DSN=kx;", S},
        {"password", {}, "demo", {}, kx, "x;FILEDSN=%DIR%/evil.dsn", S},
        {"password", {}, "demo", {}, kx, "x;SAVEFILE=%DIR%/saved.dsn", S},
        {"password", {}, "demo", {}, kx, "x;PWD=other", S},
        {"password", {}, "demo", {}, kx, "x;UID=sa;DATABASE=demo2", S},
        {"password", {}, "demo", {}, kx, "}{", S},
        {"password", {}, "demo", {}, kx, "{", S},
        {"password", {}, "demo", {}, kx, "{}", X},
        {"password", {}, "demo", {}, kx, " }", X},
        {"password", {}, "demo", {}, kx, "}=", S},
        {"password", {}, "demo", {}, kx, "\x8e", S},
        {"password", {}, "demo", {}, kx, "\x86x\x86", S},
        {"password", {}, "demo", {}, kx, "\x86\x8e", X},
        {"password", {}, "demo", {}, kx, "a=b=c", S},
        {"password", {}, "demo", {}, kx, "\x01\x1f\x7f\x81", S},
        {"password", {}, "demo", {}, kx, "\ttab ", S},
        {"password", {}, "demo", {}, kx, "\t}", X},
        // Logins.
        {"login", {}, "demo", {}, "kx;PWD=x", pw, S},
        {"login", {}, "demo", {}, "kx;DRIVER=%LIB%", pw, S},
        {"login", {}, "demo", {}, "kx}DRIVER=%LIB%;", pw, X},
        {"login", {}, "demo", {}, "k\x8e;DSN=kx", pw, X},
        {"login", {}, "demo", {}, "{kx", pw, S},
        {"login", {}, "demo", {}, "kx}=\x8e", pw, S},
        // Database names, also made from the postfix: the server has only
        // "demo", so it sees the name and refuses it.
        {"database name", {}, "demo;DRIVER=%LIB%", {}, kx, pw, R},
        {"database name", {}, "demo}DRIVER=%LIB%;x", {}, kx, pw, X},
        {"database name", {}, "d\x8e;DRIVER=%LIB%", {}, kx, pw, X},
        {"database name", {}, "{demo", {}, kx, pw, R},
        {"database name", {}, "demo}", {}, kx, pw, R},
        {"database name", {}, {}, "x;SAVEFILE=%DIR%/saved.dsn", kx, pw, R},
        {"database name", {}, {}, "x}DRIVER=%LIB%;", kx, pw, X},
        // Host names (a braced host name would be looked up by name, away
        // from the loopback: only those refused are tried here).
        {"host name", "127.0.0.1}DRIVER=%LIB%;x", "demo", {}, kx, pw, X},
        {"host name", "127.0.0.1\x8e;DRIVER=%LIB%", "demo", {}, kx, pw, X},
        {"host name", "{127.0.0.1}", "demo", {}, kx, pw, X},
    };
    int n = 0;
    for (ValueCase& c : cases) {
        // One password per login, as on SQL Server.
        if (c.login == kx)
            c.login = "kx" + QByteArray::number(++n);
        c.name = expand(c.name);
        c.postfix = expand(c.postfix);
        c.login = expand(c.login);
        c.password = expand(c.password);
        c.host = expand(c.host);
    }
    TestServerOptions o;
    for (const ValueCase& c : cases)
        o.credentials.append({tk::fromWindows1252(c.login), tk::fromWindows1252(c.password)});
    TestServer server(o);
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    const QByteArray port = QByteArray::number(server.port());

    for (const ValueCase& c : cases) {
        const QByteArray host = c.host.isEmpty() ? "127.0.0.1," + port : c.host + "," + port;
        SCOPED_TRACE((c.field + (" host " + host + " name " + c.name + " postfix " + c.postfix +
                                 " login " + c.login + " password " + c.password)
                                    .toHex(' '))
                         .toStdString());
        QFile ini(m_dir.filePath("DB.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[DB]\r\nCount=1\r\n[DB1]\r\nHost=" + host + "\r\nName=" + c.name +
                  "\r\nDbPostfix=" + c.postfix + "\r\nLogin=" + Scramble(c.login, kxCredentialKey) +
                  "\r\nPswd=" + Scramble(c.password, kxCredentialKey) + "\r\n");
        ini.close();
        ASSERT_TRUE(server.clearLog());

        // The path of the console and of kxstatus: catalogue, parameters, connect.
        TDM dm(nullptr);
        QStringList reported;
        dm.SetErrorSink([&](const QString& text) { reported << text; });
        TDbList chooser;
        dm.LoadDatabaseListFrom(ini.fileName(), chooser);
        QString error;
        try {
            dm.ConnectTo(dm.GetConnectionParams(chooser));
        } catch (const std::exception& e) {
            error = tk::exceptionText(e);
        }
        const QString database =
            tk::fromWindows1252(c.name.isEmpty() ? "Maintenance_" + c.postfix : c.name);
        const QString target = tk::fromWindows1252(host) + " / " + database;
        const QList<QJsonObject> seen = logins(server);
        switch (c.outcome) {
        case Outcome::SignsOn:
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            ASSERT_EQ(seen.size(), 1);
            EXPECT_TRUE(seen[0].value("ok").toBool());
            EXPECT_EQ(seen[0].value("user").toString(), tk::fromWindows1252(c.login));
            EXPECT_EQ(seen[0].value("database").toString(), database);
            EXPECT_EQ(seen[0].value("app").toString(), "KXAppStatusController");
            break;
        case Outcome::Reaches:
            EXPECT_TRUE(error.startsWith("Cannot connect to " + target + ".\n"))
                << error.toStdString();
            ASSERT_EQ(seen.size(), 1);
            EXPECT_FALSE(seen[0].value("ok").toBool());
            EXPECT_EQ(seen[0].value("user").toString(), tk::fromWindows1252(c.login));
            EXPECT_EQ(seen[0].value("database").toString(), database);
            break;
        case Outcome::Refused:
            EXPECT_TRUE(error.startsWith("Cannot connect to " + target + ".\nThe " + c.field +
                                         " cannot be passed to the ODBC driver"))
                << error.toStdString();
            EXPECT_TRUE(error.contains("no connection was attempted")) << error.toStdString();
            EXPECT_TRUE(seen.isEmpty()) << "the server saw a login";
            // A later use is refused alike.
            EXPECT_EQ(dm.GetAppStatus(), 255);
            EXPECT_EQ(reported.value(0), error);
            break;
        }
        // Credentials are never shown.
        for (const QByteArray& secret : {c.password, c.login}) {
            if (secret != pw && !secret.startsWith(kx)) {
                EXPECT_FALSE(error.contains(tk::fromWindows1252(secret))) << error.toStdString();
            }
        }
        EXPECT_EQ(loaded(), QString());
    }
    EXPECT_EQ(loaded(), QString()) << "the driver manager loaded a library a value named";
    EXPECT_FALSE(QFile::exists(m_dir.filePath("saved.dsn"))) << "a value had a file written";
}

// The workstation name (the computer's) goes through the same rule.
TEST_F(CatalogueValues, WorkstationNamesSignOnAsThemselvesOrAreRefused)
{
    TestServer server;
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    const struct
    {
        QString workstation;
        bool signsOn;
    } cases[] = {
        {"PC;DRIVER=" + library(), true},
        {"{PC", true},
        {"PC}DRIVER=" + library() + ";", false},
        {QString::fromUtf8("PC\u017d;DRIVER=") + library(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workstation.toStdString());
        ASSERT_TRUE(server.clearLog());
        tk::db::Connection conn;
        conn.SetHostName("127.0.0.1," + QString::number(server.port()));
        conn.SetDatabase("demo");
        conn.SetUser("kx");
        conn.SetPassword("secret");
        conn.SetProperties({"workstation=" + c.workstation, "appname=KXAppStatusController"});
        QString error;
        try {
            conn.Connect();
        } catch (const tk::db::Error& e) {
            error = e.message();
        }
        const QList<QJsonObject> seen = logins(server);
        if (c.signsOn) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            ASSERT_EQ(seen.size(), 1);
            EXPECT_EQ(seen[0].value("workstation").toString(), c.workstation);
        } else {
            EXPECT_TRUE(error.contains("The workstation name cannot be passed to the ODBC driver"))
                << error.toStdString();
            EXPECT_TRUE(seen.isEmpty());
        }
    }
    EXPECT_EQ(loaded(), QString());
}

// What the values above are kept from: the driver manager reads the low byte
// of each character, ends a braced value at the first "}" that is not
// doubled, lets a later DRIVER replace the first, and loads an unknown driver
// as a library. Raw strings, as the previous quoting wrote them, make it load
// the marker library, where the readers of the connection string say it would.
TEST_F(CatalogueValues, TheDriverManagerReadsTheLowByteOfEachCharacter)
{
    TestServer server;
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    const QString head = QStringLiteral("DRIVER={%1};SERVER=127.0.0.1;PORT=%2;UID=kx;")
                             .arg(tk::db::Connection::defaultDriver())
                             .arg(server.port());
    const struct
    {
        QString tail; // %1: a fresh library
        bool loads;
    } cases[] = {
        // The password, braced as FreeTDS 1.3 reads it.
        {"PWD={Kx}DRIVER=%1;x};", true},
        // U+017D is "}" to the driver manager.
        {QString::fromUtf8("PWD={a\u017d;DRIVER=%1;};"), true},
        // U+0100 ends the driver manager's string.
        {QString::fromUtf8("PWD=x;DRIVER=%1\u0100tail;"), true},
        // The forms the connection writes.
        {"PWD={x;DRIVER=%1};", false},
        {"PWD=Kx}DRIVER=%1};", false},
    };
    for (const auto& c : cases) {
        const QString lib = library();
        const QString cs = head + c.tail.arg(lib);
        SCOPED_TRACE(cs.toStdString());
        QString driver;
        for (const auto& a : tk::db::Connection::readConnectionString(
                 cs, tk::db::Connection::Reader::DriverManager))
            if (a.keyword.compare("DRIVER", Qt::CaseInsensitive) == 0)
                driver = a.value;
        EXPECT_EQ(driver == lib, c.loads)
            << "the driver manager's reader: " << driver.toStdString();
        kx::test::OdbcConnection conn;
        EXPECT_FALSE(conn.connect(cs));
        EXPECT_EQ(loaded().contains(lib + "\n"), c.loads) << loaded().toStdString();
    }
}

} // namespace
