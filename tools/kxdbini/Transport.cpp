// The transport keys of DB.ini entries: Encrypt, CAFile and CertHost.
#include "Transport.h"

#include <tk/IniFile.h>
#include <tk/System.h>
#include <tk/db/Connection.h>
#include <tk/db/Error.h>

#include <QFile>
#include <QFileInfo>

namespace kxdbini {

namespace {

// Single-byte text as the console reads it back, or the error.
QString singleByte(const QString& text, const char* what, QByteArray& out)
{
    // The code-page check runs before conversion, so the message quotes the text as it was given.
    // Only after that is the text converted and its bytes checked.
    const QString outside = tk::firstOutsideWindows1252(text);
    if (!outside.isEmpty())
        return QStringLiteral("%1 contains \"%2\", which the single-byte code page (Western, "
                              "Windows-1252) cannot hold")
            .arg(QLatin1String(what), outside);
    out = tk::toWindows1252(text);
    // The scan works on the converted bytes. Any byte below 0x20, tab (0x09) included, or 0x7F is
    // refused, so a value always stays on its own DB.ini line.
    for (char c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return QStringLiteral("%1 must not contain control characters (a line break, a tab)")
                .arg(QLatin1String(what));
    // The limit is compared with the converted byte count, which is one byte per character in this
    // single-byte code page.
    if (out.size() > tk::IniFile::MaxValueLength)
        return QStringLiteral("%1 is longer than %2 characters")
            .arg(QLatin1String(what))
            .arg(tk::IniFile::MaxValueLength);
    return {};
}

// The key's value as the console takes it for `section`: its own, else the
// shared one.
QByteArray effective(const tk::IniFile& ini, const QByteArray& section, const char* key)
{
    // An own key that is present but empty counts as absent. So an entry written with an empty
    // value, as clearable allows, falls back to section DB.
    const QByteArray own = ini.ReadString(section, key, "");
    return own.isEmpty() ? ini.ReadString("DB", key, "") : own;
}

} // namespace

QString readTransportOptions(const QHash<QString, QString>& options, bool clearable,
                             TransportKeys& keys, bool& usage, std::FILE* err)
{
    // The flag is reset first, so any error returned without it set concerns a value that cannot
    // be stored rather than the command's syntax.
    usage = false;
    // An option missing from the map becomes nullopt and leaves its key untouched. One given with
    // an empty value becomes an empty string.
    const auto given = [&](const char* name) {
        return options.contains(QLatin1String(name))
                   ? std::optional<QString>(options.value(QLatin1String(name)))
                   : std::nullopt;
    };
    // An empty value is an error unless the command may clear keys. A value that is present and
    // empty passes when clearable and is later written as an empty key.
    const auto cleared = [&](const std::optional<QString>& v, const char* what) -> QString {
        if (v && v->isEmpty() && !clearable)
            return QStringLiteral("%1 must not be empty").arg(QLatin1String(what));
        return {};
    };
    if (const auto v = given("encrypt")) {
        if (QString e = cleared(v, "ENCRYPT"); !e.isEmpty())
            return e;
        // The mode is lower-cased before the check and stored lower-cased, so --encrypt=REQUIRE
        // stores require. An empty mode passes through to clear the key.
        const QString mode = v->toLower();
        if (!mode.isEmpty() && mode != QLatin1String("request") &&
            mode != QLatin1String("require")) {
            usage = true;
            return QStringLiteral("ENCRYPT must be request or require, not \"%1\"").arg(*v);
        }
        keys.encrypt = mode.toLatin1();
    }
    if (const auto v = given("ca-file")) {
        if (QString e = cleared(v, "CA-FILE"); !e.isEmpty())
            return e;
        QString path = *v;
        // The word system in any letter case is stored as the literal lower-case word and is never
        // resolved as a path. For example, --ca-file=SYSTEM stores system.
        if (path.compare(QLatin1String("system"), Qt::CaseInsensitive) == 0) {
            path = QStringLiteral("system");
        } else if (!path.isEmpty()) {
            // The console reads DB.ini from anywhere: a path of its own.
            path = QFileInfo(path).absoluteFilePath();
            // This read only produces warnings, with 4 << 20 = 4194304 bytes passed as the limit.
            // The path is kept whether or not it reads here or looks like PEM.
            const tk::FileContent f = tk::readRegularFile(path, 4 << 20);
            if (!f.ok)
                std::fprintf(err, "kxdbini: warning: CA-FILE %s cannot be read here (%s)\n",
                             QFile::encodeName(path).constData(),
                             f.error.toLocal8Bit().constData());
            else if (!f.bytes.contains("-----BEGIN CERTIFICATE-----"))
                std::fprintf(err, "kxdbini: warning: CA-FILE %s holds no certificate in PEM form\n",
                             QFile::encodeName(path).constData());
        }
        // The absolute path goes through the same code-page, control-character and length rules as
        // any stored value. So a long or non-Western path is refused even when the file exists.
        QByteArray bytes;
        if (QString e = singleByte(path, "CA-FILE", bytes); !e.isEmpty())
            return e;
        keys.caFile = bytes;
    }
    if (const auto v = given("cert-host")) {
        if (QString e = cleared(v, "CERT-HOST"); !e.isEmpty())
            return e;
        QByteArray bytes;
        if (QString e = singleByte(*v, "CERT-HOST", bytes); !e.isEmpty())
            return e;
        keys.certHost = bytes;
    }
    return {};
}

void writeTransport(DbIniFile& ini, const QByteArray& section, const TransportKeys& keys)
{
    // A value with blanks at its ends keeps them inside quotes, as the
    // console's reader takes them off.
    const auto quoted = [](const QByteArray& v) {
        // The value is quoted when it starts or ends with a blank, or starts with a quote
        // character. For example, " C:\ca.pem" is written as "\" C:\ca.pem\"", while an empty
        // value is never quoted.
        const bool edge = !v.isEmpty() && (v.front() == ' ' || v.back() == ' ' ||
                                           v.front() == '"' || v.front() == '\'');
        return edge ? '"' + v + '"' : v;
    };
    // Only keys the options named are written. A nullopt key leaves the file's line as it is,
    // while an empty value writes an empty key.
    if (keys.encrypt)
        ini.setValue(section, "Encrypt", *keys.encrypt);
    if (keys.caFile)
        ini.setValue(section, "CAFile", quoted(*keys.caFile));
    if (keys.certHost)
        ini.setValue(section, "CertHost", quoted(*keys.certHost));
}

QString transportRefusal(const QByteArray& content, int number)
{
    const tk::IniFile ini = tk::IniFile::fromBytes(content);
    // Entries live in sections named DB followed by their number; for example, number 3 reads
    // section DB3.
    const QByteArray section = "DB" + QByteArray::number(number);
    tk::db::Connection conn;
    // Host is read from the entry's own section only. The three transport keys use effective(),
    // falling back to section DB as listing does.
    conn.SetHostName(tk::fromWindows1252(ini.ReadString(section, "Host", "")));
    conn.SetEncrypt(tk::fromWindows1252(effective(ini, section, "Encrypt")));
    conn.SetCAFile(tk::fromWindows1252(effective(ini, section, "CAFile")));
    conn.SetCertHost(tk::fromWindows1252(effective(ini, section, "CertHost")));
    try {
        // The checks of the console's connection that need no file and no
        // server.
        conn.driverSection();
        // The return values are unused; both calls are made only for the tk::db::Error they may
        // throw.
        conn.connectionString();
    } catch (const tk::db::Error& e) {
        // Without the lead "Cannot connect to HOST." and the word on the
        // attempt, which say nothing here.
        QString text = e.message();
        text.remove(QLatin1String("; no connection was attempted"));
        // Everything up to the first line break is dropped, so "Cannot connect to HOST.\nreason"
        // becomes "reason". A message without a line break is returned whole.
        const qsizetype lead = text.indexOf(QLatin1Char('\n'));
        return lead < 0 ? text : text.mid(lead + 1);
    }
    return {};
}

QByteArray transportListing(const tk::IniFile& ini, const QByteArray& section)
{
    const QByteArray encrypt = effective(ini, section, "Encrypt");
    const QByteArray caFile = effective(ini, section, "CAFile");
    const QByteArray certHost = effective(ini, section, "CertHost");
    // When no transport key is set, either own or shared, the list line gets no transport fields
    // at all.
    if (encrypt.isEmpty() && caFile.isEmpty() && certHost.isEmpty())
        return {};
    const auto shown = [](const QByteArray& v) { return tk::fromWindows1252(v).toLocal8Bit(); };
    // An empty Encrypt is shown as request, while an unset CA file or cert host is shown empty.
    // Values are converted from Windows-1252 to the local 8-bit encoding for the terminal.
    return "\tencrypt=" + (encrypt.isEmpty() ? QByteArray("request") : shown(encrypt)) +
           "\tca-file=" + shown(caFile) + "\tcert-host=" + shown(certHost);
}

} // namespace kxdbini
