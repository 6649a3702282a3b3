// kxstatus check's transport: what the entry's connection encrypted and
// whether it verified the server, against the test server's encryption modes,
// with a login that may read sys.dm_exec_connections and one that may not.
#include "KxStatusFixture.h"
#include "TlsFixture.h"
#include "WireRelay.h"
#include "kxUtils.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace kx::test;
using kxtest::Outcome;

namespace {

struct CheckRun
{
    Outcome outcome;
    QJsonObject transport; // the transport check of the one entry
};

class KxStatusTransport : public ::testing::Test
{
protected:
    // A server with the sample database; `grant`: the login may read the
    // server's views.
    static std::unique_ptr<TestServer> server(const char* mode, bool grant)
    {
        TestServerOptions o = tlsServer(mode);
        o.initScripts = {QStringLiteral("schema.sql"), QStringLiteral("sample.sql")};
        if (grant)
            o.extraArguments = {QStringLiteral("--view-server-state"), QStringLiteral("kx")};
        auto s = std::make_unique<TestServer>(o);
        EXPECT_TRUE(s->isRunning()) << s->startError().toStdString();
        return s;
    }

    CheckRun check(int port, const QByteArray& keys, const QStringList& extra = {"--json"})
    {
        QFile ini(m_dir.filePath("DB.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[DB]\r\nCount=1\r\nLogin=" + Scramble("kx", kxCredentialKey) + "\r\nPswd=" +
                  Scramble("secret", kxCredentialKey) + "\r\n[DB1]\r\nHost=127.0.0.1," +
                  QByteArray::number(port) + "\r\nName=demo\r\n" + keys);
        ini.close();
        CheckRun r;
        r.outcome = kxtest::runProgram(QStringLiteral(KXSTATUS_PATH),
                                       QStringList{"--ini", ini.fileName(), "check"} + extra);
        const QJsonObject all = QJsonDocument::fromJson(r.outcome.out.toUtf8()).object();
        for (const QJsonValue& c : all.value("checks").toArray())
            if (c.toObject().value("check").toString() == "transport")
                r.transport = c.toObject();
        return r;
    }

    QTemporaryDir m_dir;
};

TEST_F(KxStatusTransport, CheckReportsWhatTheConnectionEncryptedAndWhetherTheServerWasVerified)
{
    ASSERT_TRUE(certificates().isValid()) << certificates().error().toStdString();
    const QByteArray ca = "CAFile=" + QFile::encodeName(certificates().caFile()) + "\r\n";
    const QString caShown = "CA " + QDir::toNativeSeparators(certificates().caFile());
    struct Case
    {
        const char* mode; // the server's --encryption, "" for none
        bool grant;       // the login may read sys.dm_exec_connections
        QByteArray keys;
        const char* encryption;
        bool verified;
        const char* result; // "pass" or "warn"
        QJsonValue encryptOption;
        QString detail; // the beginning of it
    };
    const Case cases[] = {
        {"", true, "", "none", false, "warn", "FALSE", "not encrypted: the server offers no"},
        {"", false, "", "none", false, "warn", QJsonValue(), "not encrypted"},
        // SQL Server's default: only the login is encrypted.
        {"off", true, "", "login", false, "pass", "FALSE",
         "login only encrypted, server not verified"},
        {"off", false, "", "login_or_session", false, "pass", QJsonValue(),
         "login encrypted, the rest not known"},
        // A CA file requires encryption, "request" or not.
        {"off", true, ca, "session", true, "pass", "TRUE",
         "encrypted, server verified (" + caShown + ")"},
        {"off", true, "Encrypt=require\r\n", "session", false, "pass", "TRUE",
         "encrypted, server not verified"},
        {"off", false, "Encrypt=require\r\n" + ca, "session", true, "pass", QJsonValue(),
         "encrypted, server verified (" + caShown + ")"},
        // "Force Encryption": the whole session, though the entry only requests.
        {"on", true, "", "session", false, "pass", "TRUE", "encrypted, server not verified"},
        {"on", false, "", "login_or_session", false, "pass", QJsonValue(),
         "login encrypted, the rest not known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.grant ? ", granted, " : ", not granted, ") +
                     c.keys.constData());
        auto s = server(c.mode, c.grant);
        ASSERT_TRUE(s->isRunning());
        ASSERT_TRUE(s->clearLog());
        const CheckRun r = check(s->port(), c.keys);
        EXPECT_EQ(r.outcome.code, 0) << r.outcome.text();
        EXPECT_TRUE(r.outcome.err.isEmpty()) << r.outcome.text();
        EXPECT_EQ(r.transport.value("result").toString(), c.result) << r.outcome.text();
        EXPECT_EQ(r.transport.value("encryption").toString(), c.encryption) << r.outcome.text();
        EXPECT_EQ(r.transport.value("server_verified").toBool(), c.verified);
        EXPECT_EQ(r.transport.value("encrypt_option"), c.encryptOption) << r.outcome.text();
        EXPECT_TRUE(r.transport.value("detail").toString().startsWith(c.detail))
            << r.transport.value("detail").toString().toStdString();
        // What the server saw of the connection the check made, and of a
        // second one where nothing else told whether the server encrypts:
        // no login of that one reached a server without TLS.
        if (QByteArray(c.encryption) == "none")
            s->waitForEvent(
                [](const QJsonObject& e) { return e.value("event").toString() == "no_login"; });
        int logins = 0, refused = 0;
        for (const QJsonObject& e : s->log()) {
            logins += e.value("event").toString() == "login";
            refused +=
                e.value("event").toString() == "no_login" && !e.value("login_received").toBool();
        }
        const bool asked = QByteArray(c.encryption) == "none" ||
                           QByteArray(c.encryption) == "login_or_session" ||
                           (QByteArray(c.encryption) == "login" && !c.keys.contains("require"));
        EXPECT_EQ(logins, QByteArray(c.encryption) == "none" ? 1 : asked ? 2 : 1);
        EXPECT_EQ(refused, QByteArray(c.encryption) == "none" ? 1 : 0);
    }
}

// "request" against a server without TLS: check warns, and the wire shows
// why: the login, the password as TDS obfuscates it, in clear.
TEST_F(KxStatusTransport, CheckWarnsWhereTheLoginWentInClear)
{
    auto s = server("", false);
    ASSERT_TRUE(s->isRunning());
    WireRelay relay(s->port());
    ASSERT_TRUE(relay.isRunning());
    const CheckRun r = check(relay.port(), "", {});
    EXPECT_EQ(r.outcome.code, 0) << r.outcome.text();
    EXPECT_TRUE(r.outcome.out.contains(QRegularExpression(
        "\n  WARN  transport {17}not encrypted: the server offers no encryption, and the "
        "login, password included, goes in clear")))
        << r.outcome.text();
    EXPECT_TRUE(r.outcome.out.endsWith(" checks passed, 1 with a warning\n")) << r.outcome.text();
    ASSERT_FALSE(relay.recordings().isEmpty());
    EXPECT_TRUE(relay.recordings().first().fromClient.contains(WireRelay::obfuscated("secret")));
}

} // namespace
