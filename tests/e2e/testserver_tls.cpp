// The test server's encryption as SQL Server negotiates it in TDS 7.x: what
// the real driver gets for each of its settings, what a client that breaks
// the rules gets, and a whole session over TLS.
#include "TlsFixture.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <sqlext.h>

#include <map>
#include <memory>
#include <optional>

using namespace kx::test;

namespace {

enum : uint8_t
{
    Off = 0,
    On = 1,
    NotSup = 2,
    Req = 3
};

QByteArray packet(uint8_t type, const QByteArray& payload)
{
    const int len = int(payload.size()) + 8;
    QByteArray p;
    p.append(char(type)).append(char(1)).append(char(len >> 8)).append(char(len & 0xFF));
    return p + QByteArray(4, '\0') + payload;
}

// A client's PRELOGIN: VERSION and, when given, ENCRYPTION.
QByteArray prelogin(std::optional<uint8_t> encryption)
{
    const char head = char(encryption ? 11 : 6);
    QByteArray p;
    p.append('\0').append('\0').append(head).append('\0').append('\x06');
    if (encryption)
        p.append('\x01').append('\0').append(char(head + 6)).append('\0').append('\x01');
    p.append('\xFF').append(QByteArray("\x0F\x00\x07\xD0\x00\x00", 6));
    if (encryption)
        p.append(char(*encryption));
    return packet(0x12, p);
}

// A TDS client on a raw socket, for what the driver never sends.
class RawClient
{
public:
    explicit RawClient(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval tv{20, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool send(const QByteArray& bytes)
    {
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // The payload of one reply packet, or nullopt when none came.
    std::optional<QByteArray> reply()
    {
        const QByteArray head = take(8);
        if (head.size() < 8 || head[0] != '\x04')
            return std::nullopt;
        const int len = uint8_t(head[2]) << 8 | uint8_t(head[3]);
        QByteArray body = take(len - 8);
        return body.size() == len - 8 ? std::optional(body) : std::nullopt;
    }
    // Every byte until the server hangs up; nullopt when it did not within
    // the receive timeout.
    std::optional<QByteArray> untilClosed()
    {
        QByteArray all;
        char buf[4096];
        ssize_t k;
        while ((k = ::recv(m_fd, buf, sizeof buf, 0)) > 0)
            all.append(buf, int(k));
        return k == 0 || errno == ECONNRESET ? std::optional(all) : std::nullopt;
    }

private:
    QByteArray take(int n)
    {
        QByteArray out;
        char buf[4096];
        while (out.size() < n) {
            const ssize_t k = ::recv(m_fd, buf, size_t(std::min<int>(n - out.size(), 4096)), 0);
            if (k <= 0)
                break;
            out.append(buf, int(k));
        }
        return out;
    }
    int m_fd = -1;
};

// The ENCRYPTION value of a PRELOGIN answer, or -1.
int answerOf(const QByteArray& payload)
{
    for (int i = 0; i + 5 <= payload.size() && uint8_t(payload[i]) != 0xFF; i += 5) {
        const int at = uint8_t(payload[i + 1]) << 8 | uint8_t(payload[i + 2]);
        if (payload[i] == '\x01' && at < payload.size())
            return uint8_t(payload[at]);
    }
    return -1;
}

} // namespace

// Each of the driver's settings (FreeTDS's "encryption": off sends NOT_SUP,
// request sends OFF, require sends ON) against each server mode: connected
// or refused, and what the server saw. With encryption "on" SQL Server's
// table expects a client without TLS to hang up; FreeTDS encrypts instead
// whenever the answer is not NOT_SUP, so even "off" ends up encrypted there.
TEST(TestServerTls, EachDriverSettingAgainstEachServerModeGetsSqlServersAnswer)
{
    ASSERT_TRUE(certificates().isValid()) << certificates().error().toStdString();
    struct Case
    {
        const char* client; // Encryption= in the connection string
        const char* server; // --encryption
        bool connects;
        const char* offered; // logged client_encryption
        const char* answered;
        bool loginEncrypted, sessionEncrypted;
    };
    const Case cases[] = {
        {"off", "unsupported", true, "NOT_SUP", "NOT_SUP", false, false},
        {"request", "unsupported", true, "OFF", "NOT_SUP", false, false},
        {"require", "unsupported", false, "ON", "NOT_SUP", false, false},
        {"off", "off", true, "NOT_SUP", "NOT_SUP", false, false},
        {"request", "off", true, "OFF", "OFF", true, false},
        {"require", "off", true, "ON", "ON", true, true},
        {"off", "on", true, "NOT_SUP", "REQ", true, true},
        {"request", "on", true, "OFF", "REQ", true, true},
        {"require", "on", true, "ON", "ON", true, true},
        {"off", "required", true, "NOT_SUP", "REQ", true, true},
        {"request", "required", true, "OFF", "REQ", true, true},
        {"require", "required", true, "ON", "REQ", true, true},
    };
    std::map<QString, std::unique_ptr<TestServer>> servers;
    for (const char* mode : {"unsupported", "off", "on", "required"}) {
        auto& s = servers[mode] = std::make_unique<TestServer>(tlsServer(mode));
        ASSERT_TRUE(s->isRunning()) << s->startError().toStdString();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.client) + " against " + c.server);
        TestServer& server = *servers[c.server];
        ASSERT_TRUE(server.clearLog());
        OdbcConnection conn;
        ASSERT_TRUE(conn.setLoginTimeout(10));
        const bool connected = conn.connect(server.connectionString(
            "demo", "kx", "secret", QStringLiteral("Encryption=%1;").arg(c.client)));
        EXPECT_EQ(connected, c.connects) << conn.lastErrorText().toStdString();
        const QJsonObject end = sessionOutcome(server);
        EXPECT_EQ(end.value("client_encryption").toString(), c.offered);
        EXPECT_EQ(end.value("server_encryption").toString(), c.answered);
        if (c.connects) {
            EXPECT_EQ(end.value("event").toString(), "login");
            EXPECT_TRUE(end.value("ok").toBool());
            EXPECT_EQ(end.value("login_encrypted").toBool(), c.loginEncrypted);
            EXPECT_EQ(end.value("session_encrypted").toBool(), c.sessionEncrypted);
            EXPECT_EQ(end.value("tls_protocol").toString(), c.loginEncrypted ? "TLSv1.2" : "");
            EXPECT_EQ(conn.scalar("SELECT db_name()"), QVariant("demo"))
                << conn.lastErrorText().toStdString();
        } else {
            // Refused by the driver before anything of the login was sent.
            EXPECT_EQ(end.value("event").toString(), "no_login");
            EXPECT_FALSE(end.value("login_received").toBool());
        }
    }
}

// SQL Server's negotiation table, offer by offer, including the offers the
// driver never makes; and a login sent in clear where encryption was
// negotiated is closed unanswered, as SQL Server closes it.
TEST(TestServerTls, AnswersEveryOfferAndClosesOnALoginInClearWhereTlsWasNegotiated)
{
    ASSERT_TRUE(certificates().isValid()) << certificates().error().toStdString();
    struct Case
    {
        const char* server;
        std::optional<uint8_t> offer; // nullopt: no ENCRYPTION option at all
        uint8_t answer;
    };
    const Case cases[] = {
        {"unsupported", Off, NotSup},
        {"unsupported", On, NotSup},
        {"unsupported", NotSup, NotSup},
        {"off", Off, Off},
        {"off", On, On},
        {"off", Req, On},
        {"off", NotSup, NotSup},
        {"off", std::nullopt, NotSup},
        {"off", 0x81, On}, // ON with the client-certificate bit
        {"off", 0x07, NotSup},
        {"on", Off, Req},
        {"on", On, On},
        {"on", Req, On},
        {"on", NotSup, Req},
        {"on", std::nullopt, Req},
        {"required", Off, Req},
        {"required", On, Req},
        {"required", NotSup, Req},
    };
    std::map<QString, std::unique_ptr<TestServer>> servers;
    for (const char* mode : {"unsupported", "off", "on", "required"}) {
        auto& s = servers[mode] = std::make_unique<TestServer>(tlsServer(mode));
        ASSERT_TRUE(s->isRunning()) << s->startError().toStdString();
    }
    const QByteArray login = packet(0x10, QByteArray(120, '\x01'));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " offered " +
                     (c.offer ? std::to_string(*c.offer) : std::string("nothing")));
        TestServer& server = *servers[c.server];
        ASSERT_TRUE(server.clearLog());
        RawClient client(server.port());
        ASSERT_TRUE(client.send(prelogin(c.offer)));
        const auto answer = client.reply();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answerOf(*answer), c.answer);
        ASSERT_TRUE(client.send(login));
        const auto rest = client.untilClosed();
        ASSERT_TRUE(rest.has_value()) << "the server did not hang up";
        if (c.answer == NotSup) {
            // Read and answered: the login is malformed.
            EXPECT_TRUE(rest->startsWith('\x04'));
            EXPECT_TRUE(server
                            .waitForEvent(
                                [](const QJsonObject& e) {
                                    return e.value("event").toString() == "no_login";
                                },
                                300)
                            .isEmpty());
        } else {
            EXPECT_TRUE(rest->isEmpty()) << "a login in clear was answered";
            const QJsonObject end = sessionOutcome(server);
            EXPECT_EQ(end.value("event").toString(), "no_login");
            EXPECT_TRUE(end.value("login_received").toBool());
            EXPECT_EQ(end.value("reason").toString(),
                      "a login in clear where the pre-login negotiated encryption");
        }
    }
    // A client that skips the pre-login cannot encrypt: a server that forces
    // encryption does not read its login.
    for (const char* mode : {"on", "required"}) {
        SCOPED_TRACE(mode);
        TestServer& server = *servers[mode];
        ASSERT_TRUE(server.clearLog());
        RawClient client(server.port());
        ASSERT_TRUE(client.send(login));
        const auto rest = client.untilClosed();
        ASSERT_TRUE(rest.has_value());
        EXPECT_TRUE(rest->isEmpty());
        const QJsonObject end = sessionOutcome(server);
        EXPECT_EQ(end.value("event").toString(), "no_login");
        EXPECT_TRUE(end.value("login_received").toBool());
    }
}

// Bad input around the pre-login and the handshake ends only that
// connection, with a log line that says why; the server serves on.
TEST(TestServerTls, BrokenPreloginsAndHandshakesEndOnlyTheirConnection)
{
    ASSERT_TRUE(certificates().isValid()) << certificates().error().toStdString();
    TestServer server(tlsServer("off"));
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* reason; // the start of the logged reason
    };
    const QByteArray hello = prelogin(On);
    const Case cases[] = {
        {"option beyond the packet", packet(0x12, QByteArray("\x01\x00\x40\x00\x01\xff", 6)),
         "a malformed pre-login: a pre-login option lies outside the packet"},
        {"no terminator", packet(0x12, QByteArray("\x00\x00\x05\x00\x00", 5)),
         "a malformed pre-login: the pre-login options have no terminator"},
        {"empty ENCRYPTION option", packet(0x12, QByteArray("\x01\x00\x06\x00\x00\xff", 6)),
         "a malformed pre-login: the ENCRYPTION option is empty"},
        {"not TLS inside the handshake packet", hello + packet(0x12, "this is not a TLS record"),
         "the TLS handshake failed: "},
        {"a batch where the handshake was due", hello + packet(0x01, QByteArray("S\0E\0", 4)),
         "packet type 1 where the TLS handshake was due"},
        {"leaves during the handshake", hello, "the TLS handshake failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server.clearLog());
        {
            RawClient client(server.port());
            ASSERT_TRUE(client.send(c.bytes));
            if (QByteArray(c.name).startsWith("leaves"))
                ASSERT_TRUE(client.reply().has_value());
            else
                EXPECT_TRUE(client.untilClosed().has_value()) << "the server did not hang up";
        }
        const QJsonObject end = sessionOutcome(server);
        EXPECT_EQ(end.value("event").toString(), "no_login");
        EXPECT_TRUE(end.value("reason").toString().startsWith(c.reason))
            << end.value("reason").toString().toStdString();
        EXPECT_FALSE(end.value("login_received").toBool());
    }
    OdbcConnection conn;
    ASSERT_TRUE(conn.setLoginTimeout(10));
    ASSERT_TRUE(
        conn.connect(server.connectionString("demo", "kx", "secret", "Encryption=require;")))
        << conn.lastErrorText().toStdString();
    EXPECT_EQ(conn.scalar("SELECT 1"), QVariant("1"));
}

// Requests and replies larger than a TLS record, a cancel that arrives while
// a reply waits, and a transaction, over a whole encrypted session and over
// one where only the login was encrypted.
TEST(TestServerTls, SessionsWorkAsInClearWhateverWasEncrypted)
{
    ASSERT_TRUE(certificates().isValid()) << certificates().error().toStdString();
    struct Case
    {
        const char* client;
        const char* server;
        bool sessionEncrypted;
    };
    for (const Case c : {Case{"require", "on", true}, Case{"request", "off", false}}) {
        SCOPED_TRACE(std::string(c.client) + " against " + c.server);
        TestServerOptions o = tlsServer(c.server);
        o.initScripts << TestServer::scriptPath("sample.sql");
        TestServer server(o);
        ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
        OdbcConnection conn;
        ASSERT_TRUE(conn.setLoginTimeout(10));
        ASSERT_TRUE(conn.connect(server.connectionString(
            "demo", "kx", "secret", QStringLiteral("Encryption=%1;").arg(c.client))))
            << conn.lastErrorText().toStdString();
        EXPECT_EQ(sessionOutcome(server).value("session_encrypted").toBool(), c.sessionEncrypted);

        // Six values of 7,000 characters: a request of 84 kB, a reply of 42 kB.
        QStringList selects;
        QList<Row> expected;
        for (int i = 0; i < 6; ++i) {
            const QString value = QString(7000, QChar(u'a' + i));
            selects << QStringLiteral("SELECT %1 AS n, '%2' AS v").arg(i).arg(value);
            expected << Row{QString::number(i), value};
        }
        const auto rows = conn.query(selects.join(" UNION ALL ") + " ORDER BY n");
        ASSERT_TRUE(rows.has_value()) << conn.lastErrorText().toStdString();
        EXPECT_EQ(*rows, expected);

        // The driver's cancel reaches the server while it holds the reply back.
        ASSERT_TRUE(server.setDelay(20000));
        SQLHSTMT st = nullptr;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, conn.handle(), &st)));
        SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
        EXPECT_EQ(SQLExecDirect(st, (SQLCHAR*)"UPDATE _Packages SET pkgChanging=0", SQL_NTS),
                  SQL_ERROR);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        ASSERT_TRUE(server.setDelay(0));
        EXPECT_FALSE(server
                         .waitForEvent([](const QJsonObject& e) {
                             return e.value("kind").toString() == "attention";
                         })
                         .isEmpty());

        ASSERT_TRUE(conn.setAutocommit(false));
        ASSERT_TRUE(conn.exec("UPDATE _Packages SET pkgUserName = 'tls' WHERE pkgID = 1"));
        ASSERT_TRUE(conn.commit()) << conn.lastErrorText().toStdString();
        OdbcConnection other;
        ASSERT_TRUE(other.setLoginTimeout(10));
        ASSERT_TRUE(other.connect(server.connectionString(
            "demo", "kx", "secret", QStringLiteral("Encryption=%1;").arg(c.client))));
        EXPECT_EQ(other.scalar("SELECT pkgUserName FROM _Packages WHERE pkgID = 1"),
                  QVariant("tls"));
        EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM _Packages WHERE pkgChanging = 1"),
                  QVariant("2"))
            << "the cancelled statement ran";
    }
}

// Settings that cannot work stop the start with a message that names them.
TEST(TestServerTls, StartRefusesTlsSettingsThatCannotWork)
{
    ASSERT_TRUE(certificates().isValid()) << certificates().error().toStdString();
    const QString cert = certificates().certFile(TestCertificates::SignedByCa);
    const QString key = certificates().keyFile(TestCertificates::SignedByCa);
    struct Case
    {
        const char* name;
        QStringList args;
        const char* says;
    };
    const Case cases[] = {
        {"encryption without a certificate", {"--encryption", "on"}, "needs --tls-cert"},
        {"certificate without its key", {"--tls-cert", cert}, "go together"},
        {"unknown mode",
         {"--tls-cert", cert, "--tls-key", key, "--encryption", "strict"},
         "--encryption wants off, on, required or unsupported"},
        {"missing certificate file",
         {"--tls-cert", QDir::tempPath() + "/kx-no-such.pem", "--tls-key", key},
         "cannot use the certificate"},
        {"a key as the certificate",
         {"--tls-cert", key, "--tls-key", key},
         "cannot use the certificate"},
        {"another certificate's key",
         {"--tls-cert", cert, "--tls-key", certificates().keyFile(TestCertificates::SelfSigned)},
         "does not belong to the certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess p;
        p.start(KX_TDS_TESTSERVER_FOR_TESTS,
                QStringList{"--login", "kx:secret", "--database", "demo", "--data",
                            QDir::tempPath() + "/kx-never-created"} +
                    c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_FALSE(p.readAllStandardOutput().contains("listening"));
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
    }
}
