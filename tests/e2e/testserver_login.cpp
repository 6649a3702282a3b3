// Logins through the real driver: what the server records, what it refuses.
#include "TestServer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace kx::test;

namespace {

// Walks the whole log and keeps overwriting, so it returns the last entry whose event is "login",
// which is the most recent attempt. With no such entry it returns an empty object, and then
// value("ok").toBool() reads false.
QJsonObject lastLogin(TestServer& server)
{
    QJsonObject found;
    for (const QJsonObject& e : server.log())
        if (e.value("event").toString() == "login")
            found = e;
    return found;
}

} // namespace

// Each case connects once and checks the newest login entry against the connection string. The ""
// case sends no TDS_Version, so the driver picks the version and the server logs "7.4".
TEST(TestServerLogin, RecordsClientFieldsForEachTdsVersion)
{
    TestServer server;
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    struct Case
    {
        const char* setting; // TDS_Version in the connection string, "" for auto
        const char* logged;
    };
    // Each iteration opens a fresh connection on the same server, so lastLogin must return the
    // entry that this connection's login just produced.
    for (Case c : {Case{"", "7.4"}, Case{"7.1", "7.1"}, Case{"7.2", "7.2"}, Case{"7.3", "7.3"},
                   Case{"7.4", "7.4"}}) {
        SCOPED_TRACE(c.setting);
        // APP and WSID are passed as extra connection-string attributes. The server is expected to
        // log them as "app" and "workstation" and to return them from app_name() and host_name().
        QString extra = "APP=KXAppStatusController;WSID=box1;";
        // An empty setting is a zero first char. It adds nothing, which leaves the version to the
        // driver.
        if (*c.setting)
            extra += QString("TDS_Version=%1;").arg(c.setting);
        OdbcConnection conn;
        ASSERT_TRUE(conn.connect(server.connectionString("demo", "kx", "secret", extra)))
            << conn.lastErrorText().toStdString();
        QJsonObject login = lastLogin(server);
        EXPECT_EQ(login.value("user").toString(), "kx");
        EXPECT_EQ(login.value("workstation").toString(), "box1");
        EXPECT_EQ(login.value("app").toString(), "KXAppStatusController");
        EXPECT_EQ(login.value("database").toString(), "demo");
        EXPECT_EQ(login.value("tds_version").toString(), c.logged);
        EXPECT_TRUE(login.value("ok").toBool());

        // The same names come back from the server's own functions.
        auto rows = conn.query("SELECT app_name(), host_name(), db_name(), suser_sname()");
        ASSERT_TRUE(rows) << conn.lastErrorText().toStdString();
        // Exactly one row with four values, compared as a whole Row in SELECT order: app, host,
        // database, user.
        ASSERT_EQ(rows->size(), 1);
        EXPECT_EQ(rows->at(0), (Row{"KXAppStatusController", "box1", "demo", "kx"}));
    }
}

// Two logins and two databases allow crossed cases, such as kx with other's password. The final
// connect shows that those credentials are real.
TEST(TestServerLogin, RefusedLoginsAnswerAsSqlServer)
{
    TestServerOptions o;
    o.logins = {"kx:secret", "other:pw"};
    o.databases = {"demo", "second"};
    TestServer server(o);
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    struct Case
    {
        const char* name;
        QString user, password, database;
        bool refuseAll;
        int native;
        const char* text;
    };
    // Credential and refusal cases all expect native 18456 with the same text shape. Only the
    // missing database yields 4060.
    const Case cases[] = {
        {"wrong password", "kx", "nope", "demo", false, 18456, "Login failed for user 'kx'."},
        {"unknown user", "ghost", "secret", "demo", false, 18456, "Login failed for user 'ghost'."},
        {"another user's password", "kx", "pw", "demo", false, 18456,
         "Login failed for user 'kx'."},
        {"refused by the instrument", "kx", "secret", "demo", true, 18456,
         "Login failed for user 'kx'."},
        {"unknown database", "kx", "secret", "nodb", false, 4060,
         "Cannot open database \"nodb\" requested by the login. The login failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // refuseLogins is set on every iteration, so only the "refused by the instrument" case
        // runs with refusal on. The next case turns it back off.
        ASSERT_TRUE(server.refuseLogins(c.refuseAll));
        OdbcConnection conn;
        EXPECT_FALSE(conn.connect(server.connectionString(c.database, c.user, c.password)));
        bool seen = false;
        // The driver may report several diagnostics. The case passes when at least one has the
        // expected native number, and every such one must end with the expected text.
        for (const OdbcError& e : conn.errors())
            if (e.native == c.native) {
                seen = true;
                EXPECT_TRUE(e.message.endsWith(c.text)) << e.message.toStdString();
            }
        EXPECT_TRUE(seen) << conn.lastErrorText().toStdString();
        // The refused attempt still leaves a login entry, and its "ok" must be false.
        EXPECT_FALSE(lastLogin(server).value("ok").toBool());
    }
    // The second database and user are real: the refusals above were not blanket ones.
    ASSERT_TRUE(server.refuseLogins(false));
    OdbcConnection conn;
    EXPECT_TRUE(conn.connect(server.connectionString("second", "other", "pw")))
        << conn.lastErrorText().toStdString();
    EXPECT_EQ(conn.scalar("SELECT db_name()"), QVariant("second"));
}

// --login takes USER:PASSWORD split at the first colon; --login-hex takes
// any pair, colons and all, as the hexadecimal digits of its UTF-8 bytes.
TEST(TestServerLogin, AcceptsLoginsOfAnyCharacters)
{
    // The pairs hold colons, a lone ":" password, quotes, "=", "}" and non-ASCII text. These are
    // characters that a USER:PASSWORD split or connection-string syntax treats specially.
    const std::pair<QString, QString> pairs[] = {
        {"us:er", "pa:ss"},
        {"x", ":"},
        {"O'Brien", "it's = \"quoted\" }"},
        {QString::fromUtf8("Zo\u00eb\u2013\u0152"), QString::fromUtf8("\u20ac \u2013 \u0081")},
    };
    TestServerOptions o;
    // credentials is filled from the array's whole range, so the server knows every pair before it
    // starts.
    o.credentials = {std::begin(pairs), std::end(pairs)};
    TestServer server(o);
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    for (const auto& [user, password] : pairs) {
        SCOPED_TRACE(user.toStdString());
        OdbcConnection conn;
        ASSERT_TRUE(conn.connect(server.connectionString("demo", user, password)))
            << conn.lastErrorText().toStdString();
        EXPECT_EQ(lastLogin(server).value("user").toString(), user);
        EXPECT_TRUE(lastLogin(server).value("ok").toBool());
        // The right password plus one more character must fail. This shows the whole password is
        // compared, not a prefix.
        OdbcConnection wrong;
        EXPECT_FALSE(wrong.connect(server.connectionString("demo", user, password + "x")));
    }
    // The plain form still works beside them.
    OdbcConnection plain;
    EXPECT_TRUE(plain.connect(server.connectionString())) << plain.lastErrorText().toStdString();
}

TEST(TestServerLogin, ALoginCanBeMadeToWait)
{
    TestServer server;
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    // The delay is in milliseconds, matching QElapsedTimer::elapsed(), which the check below
    // compares against 1500.
    ASSERT_TRUE(server.delayLogins(1500));
    QElapsedTimer t;
    t.start();
    OdbcConnection slow;
    ASSERT_TRUE(slow.connect(server.connectionString())) << slow.lastErrorText().toStdString();
    EXPECT_GE(t.elapsed(), 1500);
    // Requests after the login are not delayed, and clearing the faults ends it.
    t.restart();
    EXPECT_TRUE(slow.exec("SELECT 1"));
    ASSERT_TRUE(server.clearFaults());
    OdbcConnection quick;
    ASSERT_TRUE(quick.connect(server.connectionString()));
    EXPECT_LT(t.elapsed(), 1500);
}
