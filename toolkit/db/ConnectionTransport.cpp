// The transport: encryption and the server's certificate, as each driver
// takes them, and what a failed opening says about them.
#include "tk/db/Connection.h"

#include "FreeTdsConfig.h"
#include "tk/db/Error.h"

#include <QCryptographicHash>
#include <QDir>
#include <tk/System.h>

#include <QFile>

#include <cctype>

namespace tk::db {

namespace {

enum class EncryptMode
{
    Request,
    Require,
    Unknown
};

EncryptMode encryptMode(const QString& text)
{
    if (text.isEmpty() || text.compare(QLatin1String("request"), Qt::CaseInsensitive) == 0)
        return EncryptMode::Request;
    if (text.compare(QLatin1String("require"), Qt::CaseInsensitive) == 0)
        return EncryptMode::Require;
    return EncryptMode::Unknown;
}

bool isSystemStore(const QString& caFile)
{
    // What FreeTDS itself takes for the system's store, in any letter case.
    return caFile.compare(QLatin1String("system"), Qt::CaseInsensitive) == 0;
}

// FreeTDS reads its configuration a line at a time into 256 bytes: a longer
// line goes on as a line of its own.
constexpr qsizetype kMaxConfValue = 200;

bool confBlank(char c)
{
    // FreeTDS's own test, in this process's locale.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

QString Connection::driverConfigProblem(const QByteArray& value)
{
    if (value.size() > kMaxConfValue)
        return QStringLiteral("is longer than %1 bytes, more than a line of FreeTDS's "
                              "configuration file holds")
            .arg(kMaxConfValue);
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return QStringLiteral("holds a control character, which FreeTDS's configuration "
                                  "file cannot carry");
        if (c == ';' || c == '#')
            return QStringLiteral("holds \"%1\", where FreeTDS's configuration file starts a "
                                  "comment")
                .arg(QLatin1Char(c));
    }
    if (!value.isEmpty() && (confBlank(value.front()) || confBlank(value.back())))
        return QStringLiteral("begins or ends with a blank, which FreeTDS's configuration file "
                              "drops");
    for (qsizetype i = 0; i + 1 < value.size(); ++i)
        if (confBlank(value[i]) && (value[i] != ' ' || confBlank(value[i + 1])))
            return QStringLiteral("holds blanks in a row (or a blank other than a space), which "
                                  "FreeTDS's configuration file reads as one space");
    return {};
}

namespace {

const QString kEncryptField = QStringLiteral("encryption setting (Encrypt)");
const QString kCaFileField = QStringLiteral("CA file (CAFile)");
const QString kCertHostField = QStringLiteral("certificate's name (CertHost)");

} // namespace

bool Connection::encryptionRequired() const
{
    // A CA file asks for a checked server: one that offers no encryption
    // shows no certificate, and would get the login unchecked and in clear.
    return encryptMode(m_encrypt) == EncryptMode::Require || !m_caFile.isEmpty();
}

Error Connection::settingError(const QString& what, const QString& why) const
{
    return Error(QStringLiteral("Cannot connect to %1.\nThe %2 %3; no connection was "
                                "attempted. Change the %2.")
                     .arg(target(), what, why));
}

void Connection::checkTransport() const
{
    if (encryptMode(m_encrypt) == EncryptMode::Unknown)
        throw settingError(
            kEncryptField,
            QStringLiteral("is \"%1\", neither \"request\" nor \"require\"").arg(m_encrypt));
    if (!m_caFile.isEmpty() && !isSystemStore(m_caFile) && !QDir::isAbsolutePath(m_caFile))
        throw settingError(
            kCaFileField,
            QStringLiteral("\"%1\" is neither an absolute path nor \"system\"").arg(m_caFile));
    if (quotingFor(m_driver) != ValueQuoting::FreeTds && !m_caFile.isEmpty() &&
        !isSystemStore(m_caFile))
        throw settingError(kCaFileField,
                           QStringLiteral("\"%1\" names a file, and the ODBC driver \"%2\" "
                                          "checks certificates only against the system's trust "
                                          "store: add the CA to it and write \"system\"")
                               .arg(m_caFile, m_driver));
    if (m_certHost.isEmpty())
        return;
    if (m_caFile.isEmpty())
        throw settingError(kCertHostField,
                           QStringLiteral("is given without a CA file (CAFile), and a "
                                          "certificate's name is checked only where a CA file "
                                          "is"));
    if (quotingFor(m_driver) == ValueQuoting::FreeTds) {
        const QString host = parseHost(m_hostName).server.section(QLatin1Char('\\'), 0, 0);
        if (m_certHost.compare(host, Qt::CaseInsensitive) != 0)
            throw Error(
                QStringLiteral(
                    "Cannot connect to %1.\nThe certificate's name (CertHost) \"%2\" differs "
                    "from the host name \"%3\", and the FreeTDS ODBC driver checks the "
                    "certificate only against the name it connects to; no connection was "
                    "attempted. Give the host as the name the certificate carries (Host=%2 with "
                    "the port or instance it needs) and leave CertHost out.")
                    .arg(target(), m_certHost, host));
    }
}

Connection::DriverSection Connection::driverSection() const
{
    checkTransport();
    if (quotingFor(m_driver) != ValueQuoting::FreeTds || m_caFile.isEmpty())
        return {};
    const HostParts host = parseHost(m_hostName);
    if (!host.error.isEmpty())
        throw Error(host.error);
    const QString server = host.server.section(QLatin1Char('\\'), 0, 0);
    const qsizetype backslash = host.server.indexOf(QLatin1Char('\\'));
    const QString instance = backslash < 0 ? QString() : host.server.mid(backslash + 1);

    QByteArray body;
    const auto line = [&](const char* option, const QByteArray& value, const QString& what) {
        if (value.isEmpty())
            throw settingError(what, QStringLiteral("is empty"));
        if (const QString problem = driverConfigProblem(value); !problem.isEmpty())
            throw settingError(what, problem);
        body += '\t' + QByteArray(option) + " = " + value + '\n';
    };
    line("host", server.toUtf8(), QStringLiteral("host name"));
    if (!host.port.isEmpty())
        line("port", host.port.toLatin1(), QStringLiteral("port"));
    if (backslash >= 0)
        line("instance", instance.toUtf8(), QStringLiteral("instance name"));
    line("encryption", encryptionRequired() ? "require" : "request", kEncryptField);
    line("ca file", isSystemStore(m_caFile) ? QByteArray("system") : QFile::encodeName(m_caFile),
         kCaFileField);
    line("check certificate hostname", "yes", kCaFileField);
    // Named by what it holds: the same settings share one section, and a
    // section once written never changes.
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    return {QStringLiteral("kx@") + QString::fromLatin1(digest.left(16)), body};
}

void Connection::prepareDriver() const
{
    const DriverSection section = driverSection();
    // The section first, even for a CA file refused below: the first one
    // names the private file through FREETDSCONF, and that must happen
    // where the catalogue is read, not in a worker that connects beside
    // others once the file has become readable.
    if (!section.name.isEmpty()) {
        try {
            freetds::ensureSection(section.name, section.body);
        } catch (const Error& e) {
            throw Error(QStringLiteral("Cannot connect to %1.\n%2; no connection was attempted.")
                            .arg(target(), e.message()));
        }
    }
    if (!m_caFile.isEmpty() && !isSystemStore(m_caFile)) {
        // A file the driver could not use fails only inside the handshake,
        // with the same text as a certificate it does not trust.
        // Read without waiting: a FIFO or terminal named by the catalogue
        // must not hold the console up.
        const tk::FileContent f = tk::readRegularFile(m_caFile, 4 << 20);
        if (!f.ok)
            throw settingError(kCaFileField,
                               QStringLiteral("\"%1\" cannot be read (%2)").arg(m_caFile, f.error));
        if (!f.bytes.contains("-----BEGIN CERTIFICATE-----"))
            throw settingError(kCaFileField,
                               QStringLiteral("\"%1\" holds no certificate in PEM form (\"-----"
                                              "BEGIN CERTIFICATE-----\")")
                                   .arg(m_caFile));
    }
}

QString Connection::transportFailure(const Error& e) const
{
    if (quotingFor(m_driver) != ValueQuoting::FreeTds)
        return {};
    // FreeTDS's "Adaptive Server connection failed" with no word of the
    // server: the link stood, and the login was never answered.
    bool linkFailed = false;
    for (int native : e.nativeErrors()) {
        if (native == 20002)
            linkFailed = true;
        else if (native != 0 && (native < 20000 || native > 20999))
            return {};
    }
    if (!linkFailed)
        return {};
    QStringList causes;
    if (!m_caFile.isEmpty()) {
        causes << (isSystemStore(m_caFile)
                       ? QStringLiteral("the server's certificate is not trusted (the system's "
                                        "trusted CAs)")
                       : QStringLiteral("the server's certificate is not trusted (CA file %1)")
                             .arg(QDir::toNativeSeparators(m_caFile)));
        causes << QStringLiteral("the server offers no encryption, without which no certificate "
                                 "is checked");
    } else if (encryptionRequired()) {
        causes << QStringLiteral("the server offers no encryption that the driver accepts "
                                 "(Encrypt=require)");
    }
    if (causes.isEmpty())
        return {};
    if (m_user.isEmpty())
        causes << QStringLiteral("the integrated sign-on failed");
    QString text = causes.join(QStringLiteral(", or "));
    text[0] = text[0].toUpper();
    return text + QLatin1Char('.');
}

} // namespace tk::db
