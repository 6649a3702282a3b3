// What someone who can listen on the link sees of the product's connection:
// a relay between the driver and the test server records every byte while
// the data module connects with the entry's transport keys and runs a
// statement.
#include "EncryptionFixture.h"
#include "WireRelay.h"

#include <QJsonObject>

using namespace kx::test;

TEST(EncryptedConnectionsWire, OnlyWhatTheEntryLeavesInClearIsReadableOnTheLink)
{
    ASSERT_TRUE(certificates().isValid()) << certificates().error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray password = "Wire-Secret-42";
    const QString marker = QStringLiteral("wire-marker-5521");
    const QByteArray ca = QFile::encodeName(certificates().caFile());
    struct Case
    {
        const char* name;
        const char* server; // --encryption, "" for none
        QByteArray encrypt, caFile;
        bool loginInClear;
        bool requestsInClear;
    };
    const Case cases[] = {
        {"require", "off", "require", "", false, false},
        {"require with the CA", "off", "require", ca, false, false},
        {"request (no keys) against TLS", "off", "", "", false, true},
        // A CA file asks for the whole session.
        {"request with the CA against TLS", "off", "", ca, false, false},
        // What check warns about: the login, password included, in clear.
        {"request against no TLS", "", "", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServerOptions o = tlsServer(c.server);
        o.logins = {QStringLiteral("kx:") + QString::fromLatin1(password)};
        TestServer server(o);
        ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
        WireRelay relay(server.port());
        ASSERT_TRUE(relay.isRunning());
        {
            TDM dm(nullptr);
            const QString error = connectEntry(dm, dir.filePath("DB.ini"),
                                               {"127.0.0.1," + QByteArray::number(relay.port()),
                                                c.encrypt,
                                                c.caFile,
                                                {},
                                                false,
                                                password});
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(dm.SelectText("SELECT '" + marker + "'"), marker);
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
        // The login packet (TDS type 0x10) and the password as TDS obfuscates
        // it are there only where the login went in clear.
        EXPECT_EQ(frames.contains("tds 0x10"), c.loginInClear);
        EXPECT_EQ(up.contains(WireRelay::obfuscated(QString::fromLatin1(password))),
                  c.loginInClear);
        EXPECT_FALSE(up.contains(WireRelay::utf16(QString::fromLatin1(password))));
        EXPECT_FALSE(up.contains(password));
        EXPECT_EQ(up.contains(WireRelay::utf16(marker)), c.requestsInClear);
        EXPECT_EQ(down.contains(marker.toUtf8()), c.requestsInClear);
        if (!c.requestsInClear) {
            // After the pre-login's handshake, nothing but TLS records.
            const QStringList rest = frames.mid(frames.lastIndexOf("tds 0x12") + 1);
            ASSERT_FALSE(rest.isEmpty());
            for (const QString& f : rest)
                EXPECT_TRUE(f.startsWith("tls ")) << f.toStdString();
        }
    }
}
