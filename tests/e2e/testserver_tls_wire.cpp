// What someone who can listen on the link sees: a relay between the real
// driver and the test server records every byte, both ways.
#include "TlsFixture.h"
#include "WireRelay.h"

#include <gtest/gtest.h>

using namespace kx::test;

namespace {

// Frames after the pre-login's own packets (TDS type 0x12: the pre-login and
// the handshake inside it).
QStringList afterHandshake(const QStringList& frames)
{
    const qsizetype last = frames.lastIndexOf(QStringLiteral("tds 0x12"));
    return frames.mid(last + 1);
}

} // namespace

TEST(TestServerTlsWire, ThePasswordAndTheRequestsAreOnTheWireOnlyWhereNotEncrypted)
{
    ASSERT_TRUE(certificates().isValid()) << certificates().error().toStdString();
    const QString password = QStringLiteral("Wire-Secret-42");
    const QString marker = QStringLiteral("wire-marker-7319");
    struct Case
    {
        const char* client;
        const char* server;
        bool loginInClear;
        bool requestsInClear;
    };
    const Case cases[] = {
        {"require", "off", false, false},
        {"require", "on", false, false},
        {"request", "on", false, false},
        // FreeTDS's default against SQL Server's: only the login is encrypted.
        {"request", "off", false, true},
        // ... and against a server without TLS, the login too goes in clear.
        {"request", "unsupported", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.client) + " against " + c.server);
        TestServerOptions o = tlsServer(c.server);
        o.logins = {QStringLiteral("kx:") + password};
        TestServer server(o);
        ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
        WireRelay relay(server.port());
        ASSERT_TRUE(relay.isRunning());
        const QString direct = QStringLiteral("SERVER=127.0.0.1,%1;").arg(server.port());
        QString cs = server.connectionString("demo", "kx", password,
                                             QStringLiteral("Encryption=%1;").arg(c.client));
        ASSERT_TRUE(cs.contains(direct));
        cs.replace(direct, QStringLiteral("SERVER=127.0.0.1,%1;").arg(relay.port()));
        {
            OdbcConnection conn;
            ASSERT_TRUE(conn.setLoginTimeout(10));
            ASSERT_TRUE(conn.connect(cs)) << conn.lastErrorText().toStdString();
            EXPECT_EQ(conn.scalar(QStringLiteral("SELECT '%1'").arg(marker)), QVariant(marker))
                << conn.lastErrorText().toStdString();
        }
        ASSERT_FALSE(server
                         .waitForEvent([](const QJsonObject& e) {
                             return e.value("event").toString() == "disconnect";
                         })
                         .isEmpty());
        const auto recordings = relay.recordings();
        ASSERT_EQ(recordings.size(), 1);
        const QByteArray up = recordings[0].fromClient, down = recordings[0].fromServer;
        const QStringList frames = WireRelay::frames(up);
        SCOPED_TRACE(frames.join(", ").toStdString());

        const bool obfuscatedSeen = up.contains(WireRelay::obfuscated(password));
        EXPECT_EQ(frames.contains("tds 0x10"), c.loginInClear);
        EXPECT_EQ(obfuscatedSeen, c.loginInClear);
        // Never as plain text in either form, obfuscated or not.
        EXPECT_FALSE(up.contains(WireRelay::utf16(password)));
        EXPECT_FALSE(up.contains(password.toUtf8()));

        EXPECT_EQ(up.contains(WireRelay::utf16(marker)), c.requestsInClear);
        EXPECT_EQ(down.contains(marker.toUtf8()), c.requestsInClear);
        if (!c.requestsInClear) {
            // After the handshake, nothing but TLS records.
            const QStringList rest = afterHandshake(frames);
            ASSERT_FALSE(rest.isEmpty());
            for (const QString& f : rest)
                EXPECT_TRUE(f.startsWith("tls ")) << f.toStdString();
        }
        if (!c.loginInClear && c.requestsInClear) {
            // One TLS record holds the login, then the session goes on in clear.
            const QStringList rest = afterHandshake(frames);
            ASSERT_GE(rest.size(), 2);
            EXPECT_EQ(rest[0], "tls 23");
            EXPECT_EQ(rest[1], "tds 0x01");
            EXPECT_EQ(rest.filter("tls ").size(), 1);
        }
    }
}
