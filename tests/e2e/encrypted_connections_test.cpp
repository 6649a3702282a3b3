// Encrypted connections per catalogue entry, through the data module, the
// driver manager and FreeTDS as installed, against the test server in each
// of its encryption modes with certificates made at run time. The server's
// log is the witness: what it saw encrypted, or that no login packet reached
// it.
#include "EncryptionFixture.h"

#include <QDir>
#include <QJsonObject>
#include <QProcess>

#include <map>
#include <memory>

#include <sys/stat.h>

using namespace kx::test;

namespace {

using K = TestCertificates;

struct Server
{
    const char* id;
    const char* mode; // "" for a server without TLS
    K::Kind cert;
};

const Server kServers[] = {
    {"no TLS", "", K::SignedByCa},
    {"off, CA's", "off", K::SignedByCa},
    {"off, self-signed", "off", K::SelfSigned},
    {"off, expired", "off", K::Expired},
    {"off, other host's", "off", K::OtherHost},
    {"off, name only", "off", K::NameOnly},
    {"on, CA's", "on", K::SignedByCa},
    {"required, CA's", "required", K::SignedByCa},
};
constexpr int kServerCount = int(std::size(kServers));

class EncryptedConnections : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(certificates().isValid()) << certificates().error().toStdString();
        for (const Server& s : kServers) {
            auto server = std::make_unique<TestServer>(tlsServer(s.mode, s.cert));
            ASSERT_TRUE(server->isRunning()) << server->startError().toStdString();
            servers()[s.id] = std::move(server);
        }
    }
    static void TearDownTestSuite() { servers().clear(); }
    static std::map<std::string, std::unique_ptr<TestServer>>& servers()
    {
        static std::map<std::string, std::unique_ptr<TestServer>> all;
        return all;
    }

    QString iniPath() const { return m_dir.filePath("DB.ini"); }
    QTemporaryDir m_dir;
};

// What one connection came to, as the server's log and the error tell it.
//   C  connected, nothing encrypted
//   L  connected, the login encrypted, the session in clear
//   S  connected, the whole session encrypted
//   R  refused by the driver: the server received no login packet
//   -  refused before any attempt: the server saw nothing
TEST_F(EncryptedConnections, EachSettingAgainstEachServerConnectsAsItSaysOrSendsNoLogin)
{
    const QByteArray ca = QFile::encodeName(certificates().caFile());
    const QByteArray caText = QDir::toNativeSeparators(certificates().caFile()).toUtf8();
    struct Row
    {
        const char* name;
        QByteArray host; // "" for 127.0.0.1
        QByteArray encrypt, caFile, certHost;
        bool shared;
        const char* outcomes; // one letter per server of kServers, in order
        QByteArray cause;     // the error's sentence after "Cannot connect to ... / demo."
    };
    const QByteArray notTrusted =
        "The server's certificate is not trusted (CA file " + caText + ")";
    const QByteArray noCertificate =
        ", or the server offers no encryption, without which no certificate is checked";
    const Row rows[] = {
        // Today's behaviour for a catalogue without the keys.
        {"no keys", "", "", "", "", false, "CLLLLLSS", ""},
        {"request", "", "request", "", "", false, "CLLLLLSS", ""},
        {"require", "", "require", "", "", false, "RSSSSSSS", "The server offers no encryption"},
        // A CA file requires encryption, "request" or not: a server that
        // offers none would get the login unchecked and in clear.
        {"request, CA", "", "", ca, "", false, "RSRRRRSS", notTrusted + noCertificate},
        {"require, CA", "", "require", ca, "", false, "RSRRRRSS", notTrusted + noCertificate},
        {"require, CA, shared", "", "require", ca, "", true, "RSRRRRSS", notTrusted},
        {"require, CA, CertHost the host", "", "REQUIRE", ca, "127.0.0.1", false, "RSRRRRSS",
         notTrusted},
        // Reached by name, the certificate's names are checked.
        {"require, CA, by name", "localhost", "require", ca, "LOCALHOST", false, "RSRRRSSS",
         notTrusted},
        // The test CA is in no system store.
        {"require, system store", "", "require", "system", "", false, "RRRRRRRR",
         "The server's certificate is not trusted (the system's trusted CAs)"},
        // A name FreeTDS cannot check: never tried.
        {"require, CA, CertHost another name", "", "require", ca, "localhost", false, "--------",
         "The certificate's name (CertHost) \"localhost\" differs from the host name"},
        {"Encrypt unknown", "", "always", "", "", false, "--------",
         "The encryption setting (Encrypt) is \"always\""},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(qstrlen(row.outcomes), size_t(kServerCount)) << row.name;
        for (int i = 0; i < kServerCount; ++i) {
            const Server& s = kServers[i];
            const char outcome = row.outcomes[i];
            SCOPED_TRACE(std::string(row.name) + " against " + s.id + ": " + outcome);
            TestServer& server = *servers()[s.id];
            ASSERT_TRUE(server.clearLog());
            const QByteArray host = (row.host.isEmpty() ? QByteArray("127.0.0.1") : row.host) +
                                    "," + QByteArray::number(server.port());
            TDM dm(nullptr);
            QStringList reported;
            dm.SetErrorSink([&](const QString& text) { reported << text; });
            const QString error = connectEntry(
                dm, iniPath(), {host, row.encrypt, row.caFile, row.certHost, row.shared, "secret"});
            const QString lead = "Cannot connect to " + QString::fromUtf8(host) + " / demo.";
            if (outcome == '-') {
                EXPECT_TRUE(error.startsWith(lead + "\n" + QString::fromUtf8(row.cause)))
                    << error.toStdString();
                EXPECT_TRUE(error.contains("no connection was attempted")) << error.toStdString();
                EXPECT_TRUE(server.log().isEmpty()) << "the server saw a connection";
                continue;
            }
            const QJsonObject end = sessionOutcome(server);
            if (outcome == 'R') {
                EXPECT_TRUE(error.startsWith(lead + " " + QString::fromUtf8(row.cause)))
                    << error.toStdString();
                // The driver's own text follows.
                EXPECT_TRUE(error.contains("\n[FreeTDS]")) << error.toStdString();
                EXPECT_EQ(end.value("event").toString(), "no_login");
                EXPECT_FALSE(end.value("login_received").toBool());
                EXPECT_FALSE(dm.IsConnected());
                continue;
            }
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(end.value("event").toString(), "login");
            EXPECT_TRUE(end.value("ok").toBool());
            EXPECT_EQ(end.value("login_encrypted").toBool(), outcome != 'C');
            EXPECT_EQ(end.value("session_encrypted").toBool(), outcome == 'S');
            // The session works as any other.
            EXPECT_EQ(dm.SelectInteger("SELECT 7"), 7) << reported.join("; ").toStdString();
        }
    }
}

// Hostile values of the new keys, as DB.ini holds them (Windows-1252), through
// the catalogue reader, the private FreeTDS configuration, the driver manager
// and the driver: each is honoured exactly (a CA file in an odd folder checks
// the certificate: the CA's connects, a self-signed one is refused) or
// refused before any attempt. DB.ini cannot hold a line break in a value.
TEST_F(EncryptedConnections, HostileValuesAreHonouredExactlyOrRefusedBeforeAnyAttempt)
{
    // "\x8e" is U+017D in Windows-1252: the folder on disk is named in UTF-8.
    const QByteArray odd = "[kx]=a b \x8e";
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(tk::fromWindows1252(odd)));
    const QString oddCa = m_dir.filePath(tk::fromWindows1252(odd) + "/ca.pem");
    ASSERT_TRUE(QFile::copy(certificates().caFile(), oddCa));
    const QByteArray dir = QFile::encodeName(m_dir.path());
    const QByteArray ca = QFile::encodeName(certificates().caFile());
    // Nobody writes to it: a reader that waited for a writer would hang.
    ASSERT_EQ(::mkfifo((dir + "/fifo.pem").constData(), 0644), 0);
    struct Case
    {
        const char* name;
        QByteArray encrypt, caFile, certHost;
        QByteArray hostSuffix; // after "127.0.0.1"
        const char* outcomes;  // against the CA's certificate, then a self-signed one
        const char* says;      // in the refusal
    };
    const Case cases[] = {
        {"brackets, \"=\", a blank and \"\x8e\" in the path", "require",
         dir + "/" + odd + "/ca.pem", "", "", "SR", ""},
        {"\";\" in the path", "require", dir + "/a;b/ca.pem", "", "", "--", "holds \";\""},
        {"\"#\" in the path", "require", dir + "/a#b/ca.pem", "", "", "--", "holds \"#\""},
        {"a tab in the path", "require", dir + "/a\tb/ca.pem", "", "", "--", "control character"},
        {"a vertical tab in the path", "require", dir + "/a\x0b/ca.pem", "", "", "--",
         "control character"},
        {"two blanks in the path", "require", dir + "/a  b/ca.pem", "", "", "--",
         "blanks in a row"},
        {"a quoted blank at the end", "require", "\"" + ca + " \"", "", "", "--",
         "begins or ends with a blank"},
        {"a quoted blank at the start", "require", "\" " + ca + "\"", "", "", "--",
         "neither an absolute path"},
        {"a relative path", "require", "ca.pem", "", "", "--", "neither an absolute path"},
        {"a character of value 0 in the path", "require", ca + QByteArray(1, '\0') + "x", "", "",
         "--", "The CA file (CAFile) holds a line break or a character of value 0"},
        {"a missing file", "require", dir + "/none.pem", "", "", "--", "cannot be read"},
        {"a folder", "require", dir, "", "", "--", "cannot be read"},
        {"a FIFO", "require", dir + "/fifo.pem", "", "", "--", "cannot be read"},
        {"the system's store in capitals", "require", "SYSTEM", "", "", "RR", ""},
        {"Encrypt with \";\"", "require;CAFile=x", ca, "", "", "--", "(Encrypt) is"},
        {"Encrypt with \"\x8e\"", "requir\x8e", ca, "", "", "--", "(Encrypt) is"},
        {"CertHost with \";\"", "require", ca, "127.0.0.1;x", "", "--", "differs from"},
        {"CertHost with \"=\"", "require", ca, "127.0.0.1=", "", "--", "differs from"},
        {"CertHost the host", "require", ca, "127.0.0.1", "", "SR", ""},
        {"the host with \"#\"", "require", ca, "", "#x", "--", "The host name holds \"#\""},
        {"the host with a blank at its end", "require", ca, "", " ", "SR", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int n = 0;
        for (const char* server : {"off, CA's", "off, self-signed"}) {
            const char outcome = c.outcomes[n++];
            TestServer& s = *servers()[server];
            ASSERT_TRUE(s.clearLog());
            const QByteArray host = "127.0.0.1" + c.hostSuffix + "," + QByteArray::number(s.port());
            TDM dm(nullptr);
            const QString error =
                connectEntry(dm, iniPath(), {host, c.encrypt, c.caFile, c.certHost, false});
            if (outcome == '-') {
                EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
                EXPECT_TRUE(error.contains("no connection was attempted")) << error.toStdString();
                EXPECT_TRUE(s.log().isEmpty()) << server << ": the server saw a connection";
                continue;
            }
            const QJsonObject end = sessionOutcome(s);
            if (outcome == 'S') {
                EXPECT_TRUE(error.isEmpty()) << server << ": " << error.toStdString();
                EXPECT_TRUE(end.value("session_encrypted").toBool()) << server;
            } else {
                EXPECT_TRUE(error.contains("The server's certificate is not trusted"))
                    << server << ": " << error.toStdString();
                EXPECT_EQ(end.value("event").toString(), "no_login") << server;
                EXPECT_FALSE(end.value("login_received").toBool()) << server;
            }
        }
    }
}

// The keys as kxdbini writes them are the keys the console connects with:
// entry 1's own, entry 2's shared CA file.
TEST_F(EncryptedConnections, KeysWrittenByKxdbiniAreTheOnesTheConsoleConnectsWith)
{
    const auto kxdbini = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(KXDBINI_PATH), args);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0)
            << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    };
    const QString ca = certificates().caFile();
    TestServer& untrusted = *servers()["off, self-signed"];
    TestServer& trusted = *servers()["off, CA's"];
    kxdbini({"shared", iniPath(), "--login", "kx", "--password", "secret"});
    kxdbini({"add", iniPath(), "--host", "127.0.0.1," + QString::number(untrusted.port()), "--name",
             "demo", "--shared", "--encrypt", "require", "--ca-file", ca, "--cert-host",
             "127.0.0.1"});
    kxdbini({"add", iniPath(), "--host", "127.0.0.1," + QString::number(trusted.port()), "--name",
             "demo", "--shared", "--encrypt", "require"});
    kxdbini({"set", iniPath(), "--shared", "--ca-file", ca});

    TDM dm(nullptr);
    TDbList chooser;
    dm.LoadDatabaseListFrom(iniPath(), chooser);
    ASSERT_EQ(chooser.count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(chooser.entryAt(i)->Encrypt, "require");
        EXPECT_EQ(chooser.entryAt(i)->CAFile, QFile::encodeName(ca));
    }
    EXPECT_EQ(chooser.entryAt(0)->CertHost, "127.0.0.1");
    EXPECT_EQ(chooser.entryAt(1)->CertHost, "");

    ASSERT_TRUE(untrusted.clearLog());
    chooser.setSelectedIndex(0);
    try {
        dm.ConnectTo(dm.GetConnectionParams(chooser));
        ADD_FAILURE() << "connected to a server the CA does not vouch for";
    } catch (const std::exception& e) {
        EXPECT_TRUE(tk::exceptionText(e).contains("The server's certificate is not trusted"))
            << tk::exceptionText(e).toStdString();
    }
    EXPECT_EQ(sessionOutcome(untrusted).value("event").toString(), "no_login");
    ASSERT_TRUE(trusted.clearLog());
    chooser.setSelectedIndex(1);
    EXPECT_NO_THROW(dm.ConnectTo(dm.GetConnectionParams(chooser)));
    EXPECT_TRUE(sessionOutcome(trusted).value("session_encrypted").toBool());
}

// An entry without credentials tries integrated sign-on; where the server's
// certificate already fails, no sign-on was tried, and the message does not
// lay it on the sign-on alone.
TEST_F(EncryptedConnections, AnUntrustedServerIsNotReportedAsAFailedSignOn)
{
    TestServer& untrusted = *servers()["off, self-signed"];
    QFile ini(iniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[DB]\r\nCount=1\r\n[DB1]\r\nHost=127.0.0.1," + QByteArray::number(untrusted.port()) +
              "\r\nName=demo\r\nCAFile=" + QFile::encodeName(certificates().caFile()) + "\r\n");
    ini.close();
    ASSERT_TRUE(untrusted.clearLog());
    TDM dm(nullptr);
    TDbList chooser;
    dm.LoadDatabaseListFrom(iniPath(), chooser);
    QString error;
    try {
        dm.ConnectTo(dm.GetConnectionParams(chooser));
    } catch (const std::exception& e) {
        error = tk::exceptionText(e);
    }
    EXPECT_TRUE(error.startsWith("Cannot connect to 127.0.0.1," +
                                 QString::number(untrusted.port()) +
                                 " / demo. The server's certificate is not trusted"))
        << error.toStdString();
    EXPECT_TRUE(error.contains(", or the integrated sign-on failed.\n")) << error.toStdString();
    EXPECT_EQ(sessionOutcome(untrusted).value("event").toString(), "no_login");
}

// An entry chosen after one with the keys connects as the old one did: the
// keys of the first do not linger on the connection.
TEST_F(EncryptedConnections, ChoosingAnEntryWithoutTheKeysDropsThoseOfTheLastOne)
{
    TestServer& plain = *servers()["no TLS"];
    TestServer& tls = *servers()["off, self-signed"];
    const QByteArray ca = QFile::encodeName(certificates().caFile());
    TDM dm(nullptr);
    QFile ini(iniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[DB]\r\nCount=2\r\nLogin=" + Scramble("kx", kxCredentialKey) +
              "\r\nPswd=" + Scramble("secret", kxCredentialKey) + "\r\n[DB1]\r\nHost=127.0.0.1," +
              QByteArray::number(tls.port()) + "\r\nName=demo\r\nEncrypt=require\r\nCAFile=" + ca +
              "\r\n[DB2]\r\nHost=127.0.0.1," + QByteArray::number(plain.port()) +
              "\r\nName=demo\r\n");
    ini.close();
    TDbList chooser;
    dm.LoadDatabaseListFrom(iniPath(), chooser);
    chooser.setSelectedIndex(0);
    EXPECT_THROW(dm.ConnectTo(dm.GetConnectionParams(chooser)), std::exception);
    ASSERT_TRUE(plain.clearLog());
    chooser.setSelectedIndex(1);
    EXPECT_NO_THROW(dm.ConnectTo(dm.GetConnectionParams(chooser)));
    const QJsonObject end = sessionOutcome(plain);
    EXPECT_EQ(end.value("event").toString(), "login");
    EXPECT_EQ(end.value("client_encryption").toString(), "OFF") << "as \"request\" offers";
    EXPECT_TRUE(end.value("ok").toBool());
}

} // namespace
