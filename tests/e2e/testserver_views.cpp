// sys.dm_exec_connections as SQL Server answers it: a row per connection with
// its encryption, for a login holding VIEW SERVER STATE only.
#include "TlsFixture.h"

#include <gtest/gtest.h>

using namespace kx::test;

TEST(TestServerViews, ConnectionsShowTheirEncryptionToALoginThatMaySeeThem)
{
    ASSERT_TRUE(certificates().isValid()) << certificates().error().toStdString();
    TestServerOptions o = tlsServer("off");
    o.logins << QStringLiteral("plain:pw");
    o.extraArguments = {QStringLiteral("--view-server-state"), QStringLiteral("KX")};
    TestServer server(o);
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    const QString own =
        QStringLiteral("SELECT encrypt_option, net_transport, auth_scheme, client_net_address FROM "
                       "sys.dm_exec_connections WHERE session_id = @@SPID");

    // "request" against "off": the login alone in TLS; "require": all of it.
    OdbcConnection loginOnly, whole;
    ASSERT_TRUE(
        loginOnly.connect(server.connectionString("demo", "kx", "secret", "Encryption=request;")))
        << loginOnly.lastErrorText().toStdString();
    ASSERT_TRUE(
        whole.connect(server.connectionString("demo", "kx", "secret", "Encryption=require;")))
        << whole.lastErrorText().toStdString();
    const auto row = [&](OdbcConnection& c) {
        const auto rows = c.query(own);
        EXPECT_TRUE(rows) << c.lastErrorText().toStdString();
        return rows && rows->size() == 1 ? rows->first() : Row{};
    };
    EXPECT_EQ(row(loginOnly), (Row{"FALSE", "TCP", "SQL", "127.0.0.1"}));
    EXPECT_EQ(row(whole), (Row{"TRUE", "TCP", "SQL", "127.0.0.1"}));
    // Every connection is there, and one that ended is gone.
    EXPECT_EQ(whole.scalar("SELECT COUNT(*) FROM sys.dm_exec_connections"), QVariant("2"));
    loginOnly.disconnect();
    ASSERT_FALSE(server
                     .waitForEvent([](const QJsonObject& e) {
                         return e.value("event").toString() == "disconnect";
                     })
                     .isEmpty());
    EXPECT_EQ(whole.scalar("SELECT COUNT(*) FROM sys.dm_exec_connections"), QVariant("1"));
    // A view, not a table.
    EXPECT_FALSE(whole.exec("DELETE FROM sys.dm_exec_connections"));
    EXPECT_EQ(whole.lastError().native, 259);

    // Any other login: SQL Server's two messages, and no row.
    OdbcConnection other;
    ASSERT_TRUE(other.connect(server.connectionString("demo", "plain", "pw")))
        << other.lastErrorText().toStdString();
    EXPECT_FALSE(other.query(own));
    QList<int> natives;
    for (const OdbcError& e : other.errors())
        natives << e.native;
    EXPECT_TRUE(natives.contains(300)) << other.lastErrorText().toStdString();
    EXPECT_TRUE(natives.contains(297)) << other.lastErrorText().toStdString();
    // The session goes on as after any failed statement.
    EXPECT_EQ(other.scalar("SELECT 1"), QVariant("1"));
}
