// How a connection's transport settings (Encrypt, CAFile, CertHost) reach
// each driver, and which ones are refused before any attempt. Microsoft's
// driver is not installable here: its strings are checked as written.
#include <tk/db/Connection.h>
#include <tk/db/Error.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

using tk::db::Connection;

const QString kMicrosoft = QStringLiteral("ODBC Driver 18 for SQL Server");

struct Settings
{
    QString driver;
    QString host;
    QString encrypt, caFile, certHost;
};

void apply(Connection& conn, const Settings& s)
{
    conn.SetDriver(s.driver);
    conn.SetHostName(s.host);
    conn.SetDatabase(QStringLiteral("KX"));
    conn.SetUser(QStringLiteral("kx"));
    conn.SetPassword(QStringLiteral("secret"));
    conn.SetEncrypt(s.encrypt);
    conn.SetCAFile(s.caFile);
    conn.SetCertHost(s.certHost);
}

// The attributes the driver reads, by keyword.
QString attribute(const QString& cs, const QString& keyword, bool freeTds)
{
    for (const auto& a : Connection::readConnectionString(
             cs, freeTds ? Connection::Reader::FreeTds13 : Connection::Reader::Standard))
        if (a.keyword.compare(keyword, Qt::CaseInsensitive) == 0)
            return a.value;
    return QStringLiteral("(none)");
}

TEST(ConnectionTransport, EachDriverGetsItsOwnKeys)
{
    const QString N = QStringLiteral("(none)");
    struct Case
    {
        Settings s;
        // FreeTDS: Encryption=, and whether a private section is named.
        // Microsoft: Encrypt=, TrustServerCertificate=, HostNameInCertificate=.
        QString a, b, c;
        bool section = false;
    };
    const Case cases[] = {
        // Today's strings for an entry without the keys.
        {{"FreeTDS", "srv,1433", "", "", ""}, "request", N, N},
        {{"FreeTDS", "srv,1433", "Request", "", ""}, "request", N, N},
        {{"FreeTDS", "srv,1433", "REQUIRE", "", ""}, "require", N, N},
        {{"FreeTDS", "srv,1433", "require", "/etc/kx/ca.pem", ""}, "require", N, N, true},
        // A CA file requires encryption.
        {{"FreeTDS", "srv,1433", "", "system", "SRV"}, "require", N, N, true},
        {{kMicrosoft, "srv,1433", "", "", ""}, N, N, N},
        {{kMicrosoft, "srv,1433", "request", "", ""}, N, N, N},
        {{kMicrosoft, "srv,1433", "require", "", ""}, "yes", N, N},
        {{kMicrosoft, "srv,1433", "", "system", ""}, "yes", "no", N},
        {{kMicrosoft, "10.0.0.5,1433", "require", "system", "db.example"},
         "yes",
         "no",
         "db.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            (c.s.driver + " " + c.s.encrypt + " " + c.s.caFile + " " + c.s.certHost).toStdString());
        Connection conn;
        apply(conn, c.s);
        const bool freeTds = c.s.driver == QLatin1String("FreeTDS");
        const QString cs = conn.connectionString();
        if (freeTds) {
            EXPECT_EQ(attribute(cs, "Encryption", true), c.a);
            EXPECT_EQ(attribute(cs, "SERVERNAME", true) != N, c.section) << cs.toStdString();
            // The host goes either to SERVER or into the section, never both.
            EXPECT_EQ(attribute(cs, "SERVER", true) == N, c.section) << cs.toStdString();
            EXPECT_EQ(attribute(cs, "SERVERNAME", true), c.section ? conn.driverSection().name : N);
        } else {
            EXPECT_EQ(attribute(cs, "Encrypt", false), c.a) << cs.toStdString();
            EXPECT_EQ(attribute(cs, "TrustServerCertificate", false), c.b);
            EXPECT_EQ(attribute(cs, "HostNameInCertificate", false), c.c);
            EXPECT_TRUE(conn.driverSection().name.isEmpty());
        }
    }
}

// The section FreeTDS reads: the host's parts, the encryption and the CA, the
// name always checked; named by what it holds.
TEST(ConnectionTransport, TheSectionHoldsTheHostAndTheCertificateCheck)
{
    Connection conn;
    apply(conn, {"FreeTDS", "db.example\\KX", "require", "/etc/kx/site ca [1]=a.pem", ""});
    const Connection::DriverSection s = conn.driverSection();
    EXPECT_EQ(s.body, QByteArray("\thost = db.example\n\tinstance = KX\n\tencryption = require\n"
                                 "\tca file = /etc/kx/site ca [1]=a.pem\n"
                                 "\tcheck certificate hostname = yes\n"));
    EXPECT_TRUE(s.name.startsWith("kx@")) << s.name.toStdString();

    Connection other;
    apply(other, {"FreeTDS", "127.0.0.1,41723", "", "system", ""});
    EXPECT_EQ(other.driverSection().body,
              QByteArray("\thost = 127.0.0.1\n\tport = 41723\n\tencryption = require\n"
                         "\tca file = system\n\tcheck certificate hostname = yes\n"));
    EXPECT_NE(other.driverSection().name, s.name);
    Connection same;
    apply(same, {"FreeTDS", "127.0.0.1,41723", "request", "SYSTEM", ""});
    EXPECT_EQ(same.driverSection().name, other.driverSection().name);
}

// Refused before any attempt, naming the setting: values the driver would
// not honour or that FreeTDS's configuration file would read as something
// else. The message names the field and never leads the driver on.
TEST(ConnectionTransport, SettingsTheDriverWouldNotHonourAreRefused)
{
    struct Case
    {
        Settings s;
        const char* says; // nullptr: accepted
    };
    const QString longPath = "/" + QString(220, 'p') + ".pem";
    const Case cases[] = {
        {{"FreeTDS", "srv", "yes", "", ""}, "The encryption setting (Encrypt) is \"yes\""},
        {{"FreeTDS", "srv", "request ", "", ""}, "The encryption setting (Encrypt)"},
        {{"FreeTDS", "srv", "", "ca.pem", ""}, "The CA file (CAFile) \"ca.pem\" is neither"},
        {{"FreeTDS", "srv", "", "", "srv"}, "The certificate's name (CertHost) is given without"},
        {{"FreeTDS", "srv,1433", "", "/ca.pem", "other.example"},
         "The certificate's name (CertHost) \"other.example\" differs from the host name \"srv\""},
        {{"FreeTDS", "SRV\\KX", "", "/ca.pem", "srv"}, nullptr},
        {{"FreeTDS", "srv", "", "/a;b.pem", ""}, "The CA file (CAFile) holds \";\""},
        {{"FreeTDS", "srv", "", "/a#b.pem", ""}, "The CA file (CAFile) holds \"#\""},
        {{"FreeTDS", "srv", "", "/a\tb.pem", ""}, "The CA file (CAFile) holds a control"},
        {{"FreeTDS", "srv", "", "/a  b.pem", ""}, "The CA file (CAFile) holds blanks in a row"},
        {{"FreeTDS", "srv", "", "/a b.pem ", ""}, "The CA file (CAFile) begins or ends"},
        {{"FreeTDS", "srv", "", longPath, ""}, "The CA file (CAFile) is longer than"},
        {{"FreeTDS", "srv", "", QString::fromUtf8("/\u017d [x]=y.pem"), ""}, nullptr},
        {{"FreeTDS", "s#rv", "", "/ca.pem", ""}, "The host name holds \"#\""},
        {{"FreeTDS", "srv\\K;X", "", "/ca.pem", ""}, "The instance name holds \";\""},
        {{"FreeTDS", "srv\\", "", "/ca.pem", ""}, "The instance name is empty"},
        // Without a CA file nothing goes into that file.
        {{"FreeTDS", "s#rv", "require", "", ""}, nullptr},
        {{kMicrosoft, "srv", "", "/etc/kx/ca.pem", ""},
         "The CA file (CAFile) \"/etc/kx/ca.pem\" names a file, and the ODBC driver"},
        {{kMicrosoft, "10.0.0.5", "", "system", "db.example"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.s.driver + " " + c.s.host + " " + c.s.encrypt + " " + c.s.caFile + " " +
                      c.s.certHost)
                         .toStdString());
        Connection conn;
        apply(conn, c.s);
        std::optional<QString> error;
        try {
            conn.connectionString();
        } catch (const tk::db::Error& e) {
            error = e.message();
        }
        if (!c.says) {
            EXPECT_FALSE(error) << error->toStdString();
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->startsWith("Cannot connect to " + conn.target() + ".\n" + c.says))
            << error->toStdString();
        EXPECT_TRUE(error->contains("no connection was attempted")) << error->toStdString();
        // Connect() refuses alike, without reaching any driver.
        try {
            conn.Connect();
            ADD_FAILURE() << "connected";
        } catch (const tk::db::Error& e) {
            EXPECT_EQ(e.message(), *error);
        }
    }
}

// A CA file the driver could not use would fail only inside the handshake,
// looking like a certificate it does not trust: refused before.
TEST(ConnectionTransport, ACaFileThatCannotBeUsedIsRefusedBeforeAnyAttempt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile notPem(dir.filePath("not.pem"));
    ASSERT_TRUE(notPem.open(QIODevice::WriteOnly));
    notPem.write("just text\n");
    notPem.close();
    const struct
    {
        QString path;
        const char* says;
    } cases[] = {
        {dir.filePath("missing.pem"), "cannot be read"},
        {dir.path(), "cannot be read"},
        {notPem.fileName(), "holds no certificate in PEM form"},
    };
    for (const auto& c : cases) {
        Connection conn;
        apply(conn, {"FreeTDS", "127.0.0.1,1", "require", c.path, ""});
        try {
            conn.prepareDriver();
            ADD_FAILURE() << c.path.toStdString();
        } catch (const tk::db::Error& e) {
            EXPECT_TRUE(e.message().startsWith("Cannot connect to 127.0.0.1,1 / KX.\nThe CA file "
                                               "(CAFile) \"" +
                                               c.path + "\" " + c.says))
                << e.message().toStdString();
        }
        // The private configuration is named all the same, here where the
        // catalogue is read: kxstatus's workers, connecting side by side
        // once the file can be read, must find the name already set.
        EXPECT_FALSE(qEnvironmentVariable("FREETDSCONF").isEmpty()) << c.path.toStdString();
    }
}

} // namespace
