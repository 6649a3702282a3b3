// The console with entries that ask for encryption and a verified server,
// against a test server that shows a self-signed certificate: the report of
// the one it does not trust, and the window working over TLS with the other.
#include "ConsoleFixture.h"
#include "TlsFixture.h"
#include "kxDatMod.h"
#include "kxUtils.h"

#include <kxComboEdit.h>

#include <QDir>
#include <QJsonObject>

using namespace kxtest;
using kx::test::certificates;
using kx::test::TestCertificates;

namespace {

// Takes only the certificate, key and encryption setting from the TLS server options, keeping the
// rest of the fixture's server options.
class ConsoleEncryption : public ConsoleFixture
{
protected:
    ConsoleEncryption()
    {
        const kx::test::TestServerOptions tls =
            kx::test::tlsServer("off", TestCertificates::SelfSigned);
        m_serverOptions.tlsCert = tls.tlsCert;
        m_serverOptions.tlsKey = tls.tlsKey;
        m_serverOptions.encryption = tls.encryption;
    }
};

TEST_F(ConsoleEncryption, AnUntrustedCertificateIsReportedAndAnEntryWithoutACaWorksOverTls)
{
    // Without the generated certificates, the CA file in the ini would be meaningless.
    ASSERT_TRUE(certificates().isValid()) << certificates().error().toStdString();
    const QByteArray host = "127.0.0.1," + QByteArray::number(m_server->port());
    const QString target = QString::fromLatin1(host) + " / demo";
    // Both entries share the scrambled login and password and the Encrypt=require setting. Only
    // the first names a CA file, so only it verifies the server's certificate.
    writeIni(
        "[DB]\r\nCount=2\r\nLogin=" + Scramble("kx", kxCredentialKey) + "\r\nPswd=" +
        Scramble("secret", kxCredentialKey) + "\r\nEncrypt=require\r\n[DB1]\r\nHost=" + host +
        "\r\nName=demo\r\nAlias=Verified\r\nCAFile=" + QFile::encodeName(certificates().caFile()) +
        "\r\n[DB2]\r\nHost=" + host + "\r\nName=demo\r\nAlias=Encrypted\r\n");
    // Cleared so sessionOutcome reflects only the window's own connection attempts.
    ASSERT_TRUE(m_server->clearLog());
    openWindow();

    // One report, for the verified entry that is chosen first.
    ASSERT_EQ(m_startReports.size(), 1);
    const QString text = m_startReports[0].text;
    EXPECT_EQ(m_startReports[0].title, "KX / App status controller");
    EXPECT_TRUE(text.startsWith("Cannot connect to " + target +
                                ". The server's certificate is not trusted (CA file " +
                                QDir::toNativeSeparators(certificates().caFile()) + ")"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\n[FreeTDS][SQL Server]")) << "the driver's text follows";
    EXPECT_FALSE(m_window->dataModule()->IsConnected());
    const QJsonObject refused = kx::test::sessionOutcome(*m_server);
    EXPECT_EQ(refused.value("event").toString(), "no_login");
    // The client stopped at the certificate check, before any credentials reached the server.
    EXPECT_FALSE(refused.value("login_received").toBool()) << "no login, no password sent";
    saveScreenshot("console_encryption_refused.png");

    ASSERT_TRUE(m_server->clearLog());
    // The second entry has no CA file, so it encrypts without verifying and connects.
    choose(1);
    EXPECT_TRUE(m_window->dataModule()->IsConnected());
    EXPECT_EQ(chooser()->Text(), "Encrypted");
    EXPECT_EQ(sessionUsers().size(), 10);
    EXPECT_EQ(pressedButton(), "btnNormal");
    const QJsonObject login = kx::test::sessionOutcome(*m_server);
    EXPECT_EQ(login.value("event").toString(), "login");
    // The server confirms that the login session ran over TLS.
    EXPECT_TRUE(login.value("session_encrypted").toBool());
    saveScreenshot("console_encryption_connected.png");
}

} // namespace
