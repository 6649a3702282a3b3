// The connection string: how values are written into it, and how the ODBC
// driver manager and the drivers read it back.
#include "tk/db/Connection.h"

#include "tk/db/Error.h"

namespace tk::db {

namespace {

// isspace() of the C locale, which the driver manager skips before a keyword.
bool managerBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

QByteArray lowBytes(const QString& text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = char(text[i].unicode() & 0xFF);
    return bytes;
}

// Bare, a value runs to the first ";" and must not open with "{"; blanks at
// its ends are kept by some readers and dropped by others.
bool needsBraces(const QString& value)
{
    return value.contains(QLatin1Char(';')) || value.startsWith(QLatin1Char('{')) ||
           (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
}

// The standard grammar also asks braces for its special characters.
bool needsStandardBraces(const QString& value)
{
    static const QString special = QStringLiteral("[]{}(),;?*=!@");
    for (QChar c : value)
        if (special.contains(c))
            return true;
    return needsBraces(value);
}

bool needsBraces(const QByteArray& value)
{
    return value.contains(';') || value.startsWith('{') ||
           (!value.isEmpty() && (managerBlank(value.front()) || managerBlank(value.back())));
}

using Attributes = std::vector<Connection::Attribute>;

// unixODBC 2.3: blanks and ";" before a keyword are skipped, the keyword runs
// to "=", a braced value to the first "}" that is not doubled ("}}" is one
// "}"), a bare value to ";".
Attributes readAsManager(const QByteArray& s)
{
    Attributes out;
    qsizetype pos = 0;
    const qsizetype n = s.size();
    for (;;) {
        while (pos < n && (managerBlank(s[pos]) || s[pos] == ';'))
            ++pos;
        const qsizetype eq = s.indexOf('=', pos);
        if (pos >= n || eq < 0)
            break;
        Connection::Attribute a{QString::fromLatin1(s.mid(pos, eq - pos)), {}};
        pos = eq + 1;
        QByteArray value;
        if (pos < n && s[pos] == '{') {
            for (++pos; pos < n; ++pos) {
                if (s[pos] == '}') {
                    if (pos + 1 < n && s[pos + 1] == '}')
                        ++pos;
                    else
                        break;
                }
                value += s[pos];
            }
            if (pos < n)
                ++pos; // the closing "}"
        } else {
            const qsizetype end = s.indexOf(';', pos);
            value = s.mid(pos, (end < 0 ? n : end) - pos);
            pos = end < 0 ? n : end;
        }
        a.value = QString::fromLatin1(value);
        out.push_back(std::move(a));
    }
    return out;
}

// FreeTDS: ";" before a keyword and blanks before its name are skipped; a
// braced value runs, in 1.3, to the first "}" followed by ";" (every "}"
// before it kept), in 1.4 and later to the first "}" that is not doubled; a
// bare value to ";". A character of value 0 before a keyword ends the string.
Attributes readAsFreeTds(const QString& s, bool doubledBraces)
{
    Attributes out;
    qsizetype pos = 0;
    const qsizetype n = s.size();
    while (pos < n && s[pos] != QChar(0)) {
        while (pos < n && s[pos] == QLatin1Char(';'))
            ++pos;
        const qsizetype eq = s.indexOf(QLatin1Char('='), pos);
        if (eq < 0)
            break;
        while (pos < eq && s[pos] == QLatin1Char(' '))
            ++pos;
        Connection::Attribute a{s.mid(pos, eq - pos), {}};
        pos = eq + 1;
        qsizetype end = -1;
        if (pos < n && s[pos] == QLatin1Char('{')) {
            ++pos;
            if (doubledBraces) {
                QString value;
                for (end = pos; end < n; ++end) {
                    if (s[end] == QLatin1Char('}')) {
                        if (end + 1 < n && s[end + 1] == QLatin1Char('}'))
                            ++end;
                        else
                            break;
                    }
                    value += s[end];
                }
                a.value = value;
            } else {
                for (end = s.indexOf(QLatin1Char('}'), pos); end >= 0;
                     end = s.indexOf(QLatin1Char('}'), end + 1)) {
                    if (end + 1 < n && s[end + 1] == QLatin1Char(';'))
                        break;
                }
                if (end < 0)
                    end = n;
                a.value = s.mid(pos, end - pos);
            }
        } else {
            end = s.indexOf(QLatin1Char(';'), pos);
            if (end < 0)
                end = n;
            a.value = s.mid(pos, end - pos);
        }
        out.push_back(std::move(a));
        pos = end;
        if (pos >= n)
            break;
        if (s[pos] == QLatin1Char('}'))
            ++pos;
        ++pos;
    }
    return out;
}

// The standard form (Microsoft's drivers): as the driver manager, on the
// real characters.
Attributes readAsStandard(const QString& s)
{
    Attributes out;
    qsizetype pos = 0;
    const qsizetype n = s.size();
    for (;;) {
        while (pos < n && (s[pos].isSpace() || s[pos] == QLatin1Char(';')))
            ++pos;
        const qsizetype eq = s.indexOf(QLatin1Char('='), pos);
        if (pos >= n || eq < 0)
            break;
        Connection::Attribute a{s.mid(pos, eq - pos), {}};
        pos = eq + 1;
        if (pos < n && s[pos] == QLatin1Char('{')) {
            for (++pos; pos < n; ++pos) {
                if (s[pos] == QLatin1Char('}')) {
                    if (pos + 1 < n && s[pos + 1] == QLatin1Char('}'))
                        ++pos;
                    else
                        break;
                }
                a.value += s[pos];
            }
            if (pos < n)
                ++pos;
        } else {
            const qsizetype end = s.indexOf(QLatin1Char(';'), pos);
            a.value = s.mid(pos, (end < 0 ? n : end) - pos);
            pos = end < 0 ? n : end;
        }
        out.push_back(std::move(a));
    }
    return out;
}

} // namespace

QByteArray Connection::driverManagerView(const QString& text)
{
    QByteArray bytes = lowBytes(text);
    if (const qsizetype end = bytes.indexOf('\0'); end >= 0)
        bytes.truncate(end);
    return bytes;
}

std::vector<Connection::Attribute> Connection::readConnectionString(const QString& cs,
                                                                    Reader reader)
{
    switch (reader) {
    case Reader::DriverManager:
        return readAsManager(driverManagerView(cs));
    case Reader::FreeTds13:
        return readAsFreeTds(cs, false);
    case Reader::FreeTds14:
        return readAsFreeTds(cs, true);
    case Reader::Standard:
        return readAsStandard(cs);
    }
    return {};
}

Connection::ValueQuoting Connection::quotingFor(const QString& driver)
{
    // The driver's name as odbcinst.ini lists it ("FreeTDS") or the path of
    // its library (".../libtdsodbc.so").
    if (driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive) ||
        driver.contains(QLatin1String("tdsodbc"), Qt::CaseInsensitive))
        return ValueQuoting::FreeTds;
    return ValueQuoting::Standard;
}

Connection::WrittenValue Connection::writeValue(const QString& value, ValueQuoting quoting,
                                                bool preferBraced)
{
    // The driver reads the characters, the driver manager the low byte of
    // each: both views must give the same attribute.
    const QByteArray manager = lowBytes(value);
    if (value.contains(QChar(0)) || manager.contains('\0'))
        return {{}, ValueProblem::NulCharacter};
    const bool bareFits =
        !(quoting == ValueQuoting::FreeTds ? needsBraces(value) : needsStandardBraces(value)) &&
        !needsBraces(manager);
    bool braceFits = true;
    QString inner = value;
    if (quoting == ValueQuoting::FreeTds) {
        // FreeTDS 1.3 keeps "}}" inside braces as it is, 1.4 reads it as one
        // "}": only a value without "}" reads alike in both.
        braceFits = !value.contains(QLatin1Char('}')) && !manager.contains('}');
    } else {
        for (qsizetype i = 0; i < value.size(); ++i)
            braceFits = braceFits && (value[i] == QLatin1Char('}')) == (manager[i] == '}');
        inner.replace(QLatin1Char('}'), QLatin1String("}}"));
    }
    if (bareFits && !(preferBraced && braceFits))
        return {value, ValueProblem::None};
    if (braceFits)
        return {QLatin1Char('{') + inner + QLatin1Char('}'), ValueProblem::None};
    return {{}, ValueProblem::Unquotable};
}

std::optional<QString> Connection::attributeValue(const QString& value, ValueQuoting quoting)
{
    WrittenValue w = writeValue(value, quoting);
    if (w.problem != ValueProblem::None)
        return std::nullopt;
    return std::move(w.text);
}

QString Connection::connectionString() const
{
    if (!m_refusal.isEmpty())
        throw Error(m_refusal);
    const ValueQuoting quoting = quotingFor(m_driver);
    const HostParts host = parseHost(m_hostName);

    struct Field
    {
        const char* keyword;
        QString value;
        const char* what;
        bool sqlServerName; // a login field of at most 128 characters
    };
    std::vector<Field> fields;
    fields.push_back({"DRIVER", m_driver, "ODBC driver name", false});
    // With a CA file, FreeTDS finds the host and the certificate check in
    // the private configuration's section.
    const DriverSection section = driverSection();
    if (!section.name.isEmpty()) {
        fields.push_back({"SERVERNAME", section.name, "host name", false});
    } else {
        fields.push_back({"SERVER", host.server, "host name", false});
        if (!host.port.isEmpty())
            fields.push_back({"PORT", host.port, "port", false});
    }
    if (!m_database.isEmpty())
        fields.push_back({"DATABASE", m_database, "database name", true});
    fields.push_back({"UID", m_user, "login", true});
    fields.push_back({"PWD", m_password, "password", true});
    QString tdsVersion = QStringLiteral("7.4");
    for (const QString& line : m_properties) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1);
        if (name.compare(QLatin1String("workstation"), Qt::CaseInsensitive) == 0) {
            if (!value.isEmpty())
                fields.push_back({"WSID", value, "workstation name", true});
        } else if (name.compare(QLatin1String("appname"), Qt::CaseInsensitive) == 0) {
            if (!value.isEmpty())
                fields.push_back({"APP", value, "application name", true});
        } else if (name.compare(QLatin1String("tds_version"), Qt::CaseInsensitive) == 0) {
            tdsVersion = value.trimmed();
        }
    }
    if (quoting == ValueQuoting::FreeTds) {
        // "request": encrypt when the server offers it, plain otherwise.
        fields.push_back(
            {"Encryption",
             encryptionRequired() ? QStringLiteral("require") : QStringLiteral("request"),
             "encryption", false});
        // A fixed protocol version: with "auto" the driver retries the login
        // with older versions, each after its own timeout.
        if (!tdsVersion.isEmpty())
            fields.push_back({"TDS_Version", tdsVersion, "protocol version", false});
        // The driver's own timeout covers every wait, the commit included;
        // a statement's query timeout would leave the commit unbounded.
        if (m_statementTimeout > 0)
            fields.push_back({"Timeout", QString::number(m_statementTimeout), "timeout", false});
    } else {
        // Microsoft's keys. "request" without a CA writes nothing: the
        // driver's own default stays, as before.
        if (encryptionRequired())
            fields.push_back({"Encrypt", QStringLiteral("yes"), "encryption", false});
        if (!m_caFile.isEmpty())
            fields.push_back(
                {"TrustServerCertificate", QStringLiteral("no"), "CA file (CAFile)", false});
        if (!m_certHost.isEmpty())
            fields.push_back(
                {"HostNameInCertificate", m_certHost, "certificate's name (CertHost)", false});
    }

    const auto refuse = [&](const char* what, const QString& why) {
        return settingError(QLatin1String(what), why);
    };
    const QString unquotable =
        QStringLiteral("cannot be passed to the ODBC driver as it is: a value may hold \"}\" (or "
                       "\"\u017d\", which the ODBC driver manager reads as \"}\"), or else \";\", "
                       "a \"{\" at its start or blanks at its ends, but not both");

    QString s;
    std::vector<Attribute> intended;
    for (const Field& f : fields) {
        // SQL Server takes names and passwords of up to 128 characters; the
        // driver would cut a longer one and sign on with another value.
        if (f.sqlServerName && f.value.size() > 128)
            throw refuse(f.what,
                         QStringLiteral("is longer than 128 characters, the most SQL Server "
                                        "takes"));
        const WrittenValue w = writeValue(f.value, quoting, qstrcmp(f.keyword, "DRIVER") == 0);
        if (w.problem == ValueProblem::NulCharacter)
            throw refuse(f.what, QStringLiteral("holds a character of value 0 (or one that the "
                                                "ODBC driver manager reads as 0)"));
        if (w.problem == ValueProblem::Unquotable)
            throw refuse(f.what, unquotable);
        s += QLatin1String(f.keyword) + QLatin1Char('=') + w.text + QLatin1Char(';');
        intended.push_back({QLatin1String(f.keyword), f.value});
    }

    // Read back as every reader of it does: the driver manager, and the
    // driver as each of its versions parses.
    std::vector<Reader> readers{Reader::DriverManager};
    if (quoting == ValueQuoting::FreeTds)
        readers.insert(readers.end(), {Reader::FreeTds13, Reader::FreeTds14});
    else
        readers.push_back(Reader::Standard);
    for (Reader reader : readers) {
        std::vector<Attribute> expected = intended;
        if (reader == Reader::DriverManager)
            for (Attribute& a : expected)
                a.value = QString::fromLatin1(driverManagerView(a.value));
        const std::vector<Attribute> read = readConnectionString(s, reader);
        for (size_t i = 0; i < std::max(read.size(), expected.size()); ++i) {
            if (i < read.size() && i < expected.size() && read[i] == expected[i])
                continue;
            throw refuse(fields[std::min(i, fields.size() - 1)].what, unquotable);
        }
    }
    return s;
}

} // namespace tk::db
