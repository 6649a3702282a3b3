// check's transport: what the connection encrypted, and whether the server
// was verified.
#include "Transport.h"

#include "Database.h"
#include "Output.h"

#include <tk/Error.h>
#include <tk/db/Connection.h>
#include <tk/db/Error.h>

#include <QDir>
#include <QJsonValue>

#include <optional>

namespace kxstatus {

namespace {

enum class Encryption
{
    Session,
    Login,
    LoginOrSession, // the login at least; the server did not say about the rest
    None,
    Unknown
};

const char* jsonName(Encryption e)
{
    switch (e) {
    case Encryption::Session:
        return "session";
    case Encryption::Login:
        return "login";
    case Encryption::LoginOrSession:
        return "login_or_session";
    case Encryption::None:
        return "none";
    case Encryption::Unknown:
        break;
    }
    return "unknown";
}

// Whether the server offers encryption at all: a connection with the same
// settings that requires it. FreeTDS refuses a server without TLS before
// the login; one with TLS gets the same login the entry's connection sent.
std::optional<bool> serverOffersEncryption(const tk::db::Connection& conn, QString& why)
{
    tk::db::Connection probe;
    probe.SetDriver(conn.Driver());
    probe.SetProtocol(conn.Protocol());
    probe.SetHostName(conn.HostName());
    probe.SetDatabase(conn.Database());
    probe.SetUser(conn.User());
    probe.SetPassword(conn.Password());
    probe.SetProperties(conn.Properties());
    probe.SetLoginTimeout(conn.LoginTimeout());
    probe.SetStatementTimeout(conn.StatementTimeout());
    probe.SetCAFile(conn.CAFile());
    probe.SetCertHost(conn.CertHost());
    probe.SetEncrypt(QStringLiteral("require"));
    try {
        probe.Connect();
        probe.Disconnect();
        return true;
    } catch (const tk::db::Error& e) {
        // FreeTDS's "connection failed" with no word of the server: it
        // hung up after the pre-login.
        bool linkFailed = false, serverSpoke = false;
        for (int native : e.nativeErrors()) {
            linkFailed = linkFailed || native == 20002;
            serverSpoke = serverSpoke || (native > 0 && (native < 20000 || native > 20999));
        }
        if (linkFailed && !serverSpoke)
            return false;
        why = oneLine(e.message());
        return std::nullopt;
    }
}

} // namespace

TransportCheck checkTransport(Database& db)
{
    const tk::db::Connection& conn = *db.dm().Conn;
    const QString ca = conn.CAFile();
    TransportCheck c;

    // The server's view of this very session. SQL Server shows it only to a
    // login holding VIEW SERVER STATE; any other gets an error, which tells
    // nothing about the transport.
    std::optional<bool> sessionEncrypted;
    QJsonValue encryptOption;
    try {
        const QVariant v = db.scalar(QStringLiteral(
            "SELECT encrypt_option FROM sys.dm_exec_connections WHERE session_id = @@SPID"));
        if (!v.isNull()) {
            encryptOption = v.toString();
            sessionEncrypted =
                v.toString().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
        }
    } catch (const std::exception&) {
    }

    Encryption e = Encryption::Unknown;
    QString unknown;
    if (sessionEncrypted == true)
        e = Encryption::Session;
    else if (conn.encryptionRequired())
        // The driver encrypts the whole session or does not connect.
        e = sessionEncrypted == false ? Encryption::Login : Encryption::Session;
    else if (const std::optional<bool> offers = serverOffersEncryption(conn, unknown); !offers)
        e = Encryption::Unknown;
    else if (!*offers)
        e = Encryption::None;
    else
        e = sessionEncrypted == false ? Encryption::Login : Encryption::LoginOrSession;

    const bool verified = !ca.isEmpty() && e != Encryption::None && e != Encryption::Unknown;
    const QString by = ca.compare(QLatin1String("system"), Qt::CaseInsensitive) == 0
                           ? QStringLiteral("the system's trusted CAs")
                           : QStringLiteral("CA %1").arg(QDir::toNativeSeparators(ca));
    const QString server = verified ? QStringLiteral("server verified (%1)").arg(by)
                                    : QStringLiteral("server not verified");
    switch (e) {
    case Encryption::Session:
        c.detail = QStringLiteral("encrypted, ") + server;
        break;
    case Encryption::Login:
        c.detail = QStringLiteral("login only encrypted, ") + server;
        break;
    case Encryption::LoginOrSession:
        c.detail = QStringLiteral("login encrypted, the rest not known (the login may not read "
                                  "sys.dm_exec_connections), ") +
                   server;
        break;
    case Encryption::None:
        c.warn = true;
        c.detail = QStringLiteral("not encrypted: the server offers no encryption, and the login, "
                                  "password included, goes in clear (Encrypt=require refuses such "
                                  "a server)");
        break;
    case Encryption::Unknown:
        c.warn = true;
        c.detail = QStringLiteral("not known: %1").arg(unknown);
        break;
    }
    c.json = QJsonObject{
        {QStringLiteral("encryption"), QLatin1String(jsonName(e))},
        {QStringLiteral("server_verified"), verified},
        {QStringLiteral("encrypt"),
         conn.encryptionRequired() ? QStringLiteral("require") : QStringLiteral("request")},
        {QStringLiteral("ca_file"), ca.isEmpty() ? QJsonValue() : QJsonValue(ca)},
        {QStringLiteral("encrypt_option"), encryptOption},
    };
    return c;
}

} // namespace kxstatus
