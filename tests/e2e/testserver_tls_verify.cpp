// The driver told to verify the server: FreeTDS 1.3 has no connection-string
// key for a CA file, so a private freetds.conf (named through FREETDSCONF,
// its section chosen with SERVERNAME=) carries "ca file" and "check
// certificate hostname". A certificate that does not verify ends the
// connection inside the handshake: the server gets no login packet.
#include "TlsFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace kx::test;

namespace {

// FREETDSCONF for the life of the object.
class PrivateFreeTdsConf
{
public:
    PrivateFreeTdsConf() { qputenv("FREETDSCONF", path().toLocal8Bit()); }
    ~PrivateFreeTdsConf() { qunsetenv("FREETDSCONF"); }
    QString path() const { return m_dir.filePath(QStringLiteral("freetds.conf")); }
    bool write(const QByteArray& text)
    {
        QFile f(path());
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST(TestServerTlsVerify, OnlyACertificateFromTheCaForTheHostGetsTheLogin)
{
    ASSERT_TRUE(certificates().isValid()) << certificates().error().toStdString();
    using K = TestCertificates;
    struct Case
    {
        const char* name;
        K::Kind cert;      // what the server shows
        const char* host;  // freetds.conf "host": where to connect, and the name checked
        const char* check; // "check certificate hostname", "" to leave the default
        bool caFile;
        bool connects;
    };
    const Case cases[] = {
        {"signed by the CA, for the IP address", K::SignedByCa, "127.0.0.1", "", true, true},
        {"signed by the CA, for the name", K::SignedByCa, "localhost", "yes", true, true},
        {"self-signed", K::SelfSigned, "127.0.0.1", "", true, false},
        {"expired", K::Expired, "127.0.0.1", "", true, false},
        {"another host's (the name is checked by default)", K::OtherHost, "127.0.0.1", "", true,
         false},
        {"another host's, the name not checked", K::OtherHost, "127.0.0.1", "no", true, true},
        // An address is checked against the certificate's addresses, a name
        // against its names: the one connected to is the one checked.
        {"for the name only, reached by address", K::NameOnly, "127.0.0.1", "", true, false},
        {"for the name only, reached by name", K::NameOnly, "localhost", "", true, true},
        // Without a CA file FreeTDS accepts any certificate.
        {"self-signed, no CA file", K::SelfSigned, "127.0.0.1", "", false, true},
        {"expired, no CA file", K::Expired, "127.0.0.1", "", false, true},
    };
    std::map<K::Kind, std::unique_ptr<TestServer>> servers;
    for (K::Kind kind : {K::SignedByCa, K::SelfSigned, K::Expired, K::OtherHost, K::NameOnly}) {
        auto& s = servers[kind] = std::make_unique<TestServer>(tlsServer("off", kind));
        ASSERT_TRUE(s->isRunning()) << s->startError().toStdString();
    }
    PrivateFreeTdsConf conf;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer& server = *servers[c.cert];
        QByteArray text = "[kx]\n\thost = " + QByteArray(c.host) +
                          "\n\tport = " + QByteArray::number(server.port()) +
                          "\n\ttds version = 7.4\n\tencryption = require\n";
        if (c.caFile)
            text += "\tca file = " + certificates().caFile().toLocal8Bit() + "\n";
        if (*c.check)
            text += "\tcheck certificate hostname = " + QByteArray(c.check) + "\n";
        ASSERT_TRUE(conf.write(text));
        ASSERT_TRUE(server.clearLog());
        OdbcConnection conn;
        ASSERT_TRUE(conn.setLoginTimeout(10));
        const bool connected =
            conn.connect(QStringLiteral("DRIVER=%1;SERVERNAME=kx;UID=kx;PWD=secret;DATABASE=demo;"
                                        "ClientCharset=UTF-8;")
                             .arg(TestServer::driverName()));
        EXPECT_EQ(connected, c.connects) << conn.lastErrorText().toStdString();
        const QJsonObject end = sessionOutcome(server);
        if (c.connects) {
            EXPECT_EQ(end.value("event").toString(), "login");
            EXPECT_TRUE(end.value("session_encrypted").toBool());
        } else {
            EXPECT_EQ(end.value("event").toString(), "no_login");
            EXPECT_FALSE(end.value("login_received").toBool());
            EXPECT_TRUE(end.value("reason").toString().startsWith("the TLS handshake failed"))
                << end.value("reason").toString().toStdString();
        }
    }
}
