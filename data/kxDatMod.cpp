// The data module: connection, list queries, connecting and the parameter store.
#include "kxDatMod.h"

#include "kxUtils.h"

#include <tk/Application.h>
#include <tk/System.h>
#include <tk/db/Connection.h>
#include <tk/db/Query.h>

#include <QDebug>

#include <cmath>
#include <limits>

// Sessions active within the last 70 seconds of server time, newest start first; aseUser is
// returned under the name ukxName.
const char* const TDM::SessionsSql =
    "SELECT aseID,aseUser AS ukxName,aseHostInfo,aseStartTime FROM _AppSessions WHERE "
    "aseLastActivityTime > DATEADD(s,-70,GETDATE()) ORDER BY aseStartTime DESC";
const char* const TDM::PackagesSql = "SELECT * FROM _Packages WHERE pkgType IN (3, 7)";

// The placeholders, in order: the column read, the moment tested against the validity range, the
// parameter group and the code.
const char* const TDM::ReadTemplate = "SELECT %s FROM _Params WHERE %s BETWEEN paramValidityFrom "
                                      "AND paramValidityTo AND paramGroup=%d AND paramCode=%d";
// The placeholders, in order: column, new value, moment, group and code; WriteStatement fills
// them.
const char* const TDM::WriteTemplate =
    "UPDATE _Params SET %s = %s  WHERE %s BETWEEN paramValidityFrom AND paramValidityTo AND "
    "paramGroup=%d AND paramCode=%d";

namespace {

// The server's own clock decides which parameter rows are valid now, whatever the workstation's
// time.
const QString kGetDate = QStringLiteral("GETDATE()");

// Fills a template in one pass: each %s takes the next text, each %d the next
// number, so a value can never be taken for a later placeholder.
QString fill(const char* format, std::initializer_list<QString> texts,
             std::initializer_list<int> numbers)
{
    QString out;
    auto t = texts.begin();
    auto n = numbers.begin();
    for (const char* p = format; *p; ++p) {
        // A %s with no text left, or a %d with no number left, is copied as written.
        if (p[0] == '%' && p[1] == 's' && t != texts.end()) {
            out += *t++;
            // Together with the loop's own ++p, this steps over both characters of the
            // placeholder.
            ++p;
        } else if (p[0] == '%' && p[1] == 'd' && n != numbers.end()) {
            out += QString::number(*n++);
            ++p;
        } else {
            // Template bytes are taken as Latin-1 characters.
            out += QLatin1Char(*p);
        }
    }
    return out;
}

// Each row pairs a parameter name written by paramsText with the words used for it in the refusal
// message.
const char* const kParamFields[][2] = {{"Host", "host name"},
                                       {"Database", "database name"},
                                       {"Login", "login"},
                                       {"Pswd", "password"},
                                       {"Encrypt", "encryption setting (Encrypt)"},
                                       {"CAFile", "CA file (CAFile)"},
                                       {"CertHost", "certificate's name (CertHost)"}};

// The parameter whose value the text cannot carry: GetConnectionParams
// writes one line per parameter, so a character of value 0, a line that is
// no parameter, or an empty line before the end, comes from a value that
// held a line break or a 0. Empty when the text is sound.
QString unfitParameter(const QByteArray& params)
{
    // This is the name reported when the very first line is already no parameter.
    QString current = QStringLiteral("connection parameters");
    QList<QByteArray> seen;
    qsizetype start = 0;
    // Empty text has no lines and so counts as sound.
    while (start < params.size()) {
        qsizetype end = start;
        while (end < params.size() && params[end] != '\r' && params[end] != '\n')
            ++end;
        const QByteArray line = params.mid(start, end - start);
        const qsizetype eq = line.indexOf('=');
        // A line without '=' gets an empty name, which matches no field.
        const QByteArray name = eq < 0 ? QByteArray() : line.left(eq).toLower();
        bool parameter = false;
        for (const auto& field : kParamFields) {
            // Names match case-insensitively, and only the first line with a given name counts; a
            // repeated name is no parameter, so the field seen before it is reported.
            if (name == QByteArray(field[0]).toLower() && !seen.contains(name)) {
                seen << name;
                current = QLatin1String(field[1]);
                parameter = true;
            }
        }
        // Example: "Host=s\r\nDatabase=a\nb\r\n" reaches the line "b", which has no '=', and
        // returns "database name", the value that was cut.
        if (!parameter || line.contains('\0'))
            return current;
        // A \r\n pair counts as one break, so ordinary line ends make no empty lines; a lone \r or
        // \n is one break, and the final break ends the loop.
        start =
            end +
            ((end + 1 < params.size() && params[end] == '\r' && params[end + 1] == '\n') ? 2 : 1);
    }
    return {};
}

} // namespace

void TDM::SetErrorSink(ErrorSink sink)
{
    // With an empty sink, later errors go to qCritical instead.
    m_errorSink = std::move(sink);
}

void TDM::reportError(const QString& text)
{
    // Counted even when a sink takes the text; GetAppStatus and GetExceptedUser compare the count
    // before and after a read to tell a failed read from a real value.
    ++m_errorsReported;
    if (m_errorSink)
        m_errorSink(text);
    else
        qCritical().noquote() << text;
}

// Yields the whole 32-bit value of v, or nullopt. Examples: true gives 1, "42" gives 42 and "3.0"
// gives 3, while "3.5", a NaN, 2147483648 and other types give nullopt.
std::optional<std::int32_t> TDM::wholeNumber(const QVariant& v)
{
    double d = 0;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        bool ok = false;
        // 64-bit and unsigned values are range-checked rather than truncated.
        const qlonglong n = v.toLongLong(&ok);
        if (!ok || n < std::numeric_limits<std::int32_t>::min() ||
            n > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return std::int32_t(n);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        d = v.toDouble();
        break;
    case QMetaType::QString: {
        bool ok = false;
        const QString text = v.toString();
        // Integer text takes the integer branch through recursion; only text that is not an
        // integer is read as a double.
        const qlonglong n = text.toLongLong(&ok);
        if (ok)
            return wholeNumber(QVariant(n));
        d = text.toDouble(&ok);
        if (!ok)
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    // A fraction, an infinity or a value beyond 32 bits has no integer here.
    if (!std::isfinite(d) || d != std::trunc(d) || d < std::numeric_limits<std::int32_t>::min() ||
        d > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(d);
}

QString TDM::ReadStatement(const QString& column, int group, int code)
{
    // Example: ("paramValNum", 0, 1) gives SELECT paramValNum FROM _Params WHERE GETDATE() BETWEEN
    // paramValidityFrom AND paramValidityTo AND paramGroup=0 AND paramCode=1.
    return fill(ReadTemplate, {column, kGetDate}, {group, code});
}

QString TDM::WriteStatement(const QString& column, const QString& value, int group, int code)
{
    // The value is inserted exactly as given, so callers pass SQL text, such as a number or the
    // result of SqlValueLiteral.
    return fill(WriteTemplate, {column, value, kGetDate}, {group, code});
}

TDM::TDM(QObject* owner) : QObject(owner)
{
    Conn = new tk::db::Connection(this);
    // Writes reach the database only through runWrite's explicit Commit.
    Conn->SetAutoCommit(false);
    Conn->SetTransactIsolationLevel(tk::db::Connection::IsolationLevel::tiReadCommitted);
    Conn->SetLoginPrompt(false);
    // A server that stops answering costs one error box, not the window.
    Conn->SetStatementTimeout(StatementTimeout);
    Conn->SetLoginTimeout(LoginTimeout);

    dstExec = new tk::db::Query(this);
    dstExec->setConnection(Conn);

    // The two list queries get their fixed SQL once; dstExec's text is set on each call.
    dstAppSessions = new tk::db::Query(this);
    dstAppSessions->setConnection(Conn);
    dstAppSessions->SetSQL(QString::fromLatin1(SessionsSql));

    dstPackages = new tk::db::Query(this);
    dstPackages->setConnection(Conn);
    dstPackages->SetSQL(QString::fromLatin1(PackagesSql));
}

TDM::~TDM()
{
    // Queries are closed and the connection dropped before anything is deleted, and the queries go
    // before the connection they use. Deleting a QObject child also takes it out of this object's
    // children, so QObject's destructor does not delete it again.
    CloseAll();
    delete dstExec;
    dstExec = nullptr;
    delete dstAppSessions;
    dstAppSessions = nullptr;
    delete dstPackages;
    dstPackages = nullptr;
    delete Conn;
    Conn = nullptr;
}

// Writes one Name=value line per setting, each ended by \r\n. Login and Pswd are unscrambled with
// kxCredentialKey only when credentials is set; Encrypt, CAFile and CertHost are left out when
// empty. Example: host srv, name db, no credentials and no optional fields give
// "Host=srv\r\nDatabase=db\r\n".
QByteArray TDM::paramsText(const TDbInfo& entry, bool credentials)
{
    QByteArray text;
    text += "Host=" + entry.Host + "\r\n";
    text += "Database=" + entry.Name + "\r\n";
    if (credentials) {
        text += "Login=" + Unscramble(entry.Login, kxCredentialKey) + "\r\n";
        text += "Pswd=" + Unscramble(entry.Pswd, kxCredentialKey) + "\r\n";
    }
    if (!entry.Encrypt.isEmpty())
        text += "Encrypt=" + entry.Encrypt + "\r\n";
    if (!entry.CAFile.isEmpty())
        text += "CAFile=" + entry.CAFile + "\r\n";
    if (!entry.CertHost.isEmpty())
        text += "CertHost=" + entry.CertHost + "\r\n";
    return text;
}

QByteArray TDM::GetConnectionParams(const IDbChooser& chooser)
{
    const int index = chooser.selectedIndex();
    const TDbInfo* entry = chooser.entryAt(index);
    // When entryAt gives no entry for the selected index, the error names that index.
    if (!entry)
        throw tk::Error(QStringLiteral("List index out of bounds (%1)").arg(index));
    // Remembered so that ConnectTo can tell whether the text it receives was made from this entry.
    m_paramsMadeFor = {chooser.textAt(index), entry->Number, entry->Host, entry->Name};
    return paramsText(*entry, true);
}

void TDM::applyParams(tk::db::Connection& conn, const QByteArray& params)
{
    conn.SetProtocol(QStringLiteral("mssql"));
    // The catalogue's texts and credentials are Windows-1252, as written on
    // the Windows machines that make the catalogue files.
    conn.SetDatabase(tk::fromWindows1252(ParamValue(params, "Database")));
    conn.SetHostName(tk::fromWindows1252(ParamValue(params, "Host")));
    conn.SetUser(tk::fromWindows1252(ParamValue(params, "Login")));
    conn.SetPassword(tk::fromWindows1252(ParamValue(params, "Pswd")));
    // Absent lines clear what an entry chosen before had set.
    conn.SetEncrypt(tk::fromWindows1252(ParamValue(params, "Encrypt")));
    conn.SetCAFile(tk::fromWindows1252(ParamValue(params, "CAFile")));
    conn.SetCertHost(tk::fromWindows1252(ParamValue(params, "CertHost")));
}

void TDM::prepareTransport(const TDbInfo& entry) const
{
    // Only an entry with a CA file has its transport prepared ahead.
    if (entry.CAFile.isEmpty())
        return;
    // A throwaway connection with the main connection's driver and the entry's settings,
    // credentials left out, so the main connection is not touched.
    tk::db::Connection conn;
    conn.SetDriver(Conn->Driver());
    applyParams(conn, paramsText(entry, false));
    try {
        conn.prepareDriver();
    } catch (const std::exception&) {
        // The same error comes again, and is shown, when the entry is chosen.
    }
}

void TDM::ConnectTo(const QByteArray& params)
{
    // The current session is dropped before any setting changes.
    Conn->Disconnect();
    // Another database: nothing read there yet.
    m_lastStatus.reset();
    m_lastUser.reset();
    // Host and database decide whether the text came from the last GetConnectionParams; otherwise
    // the entry note is left blank.
    const bool madeHere = ParamValue(params, "Host") == m_paramsMadeFor.host &&
                          ParamValue(params, "Database") == m_paramsMadeFor.name;
    m_entry = madeHere ? m_paramsMadeFor : EntryNote{};
    applyParams(*Conn, params);
    // Names the workstation and the application to the server for this session.
    Conn->SetProperties({QStringLiteral("workstation=") + QString::fromLatin1(tk::ComputerName()),
                         QStringLiteral("appname=KXAppStatusController")});
    // A value cut at a line break or a 0 would sign on with another value:
    // refused, and the settings stay so that a later use is refused alike.
    const QString unfit = unfitParameter(params);
    Conn->SetRefusal(unfit.isEmpty()
                         ? QString()
                         : QStringLiteral("Cannot connect to %1.\nThe %2 holds a line break or a "
                                          "character of value 0, which the connection parameters "
                                          "cannot carry; no connection was attempted. Change the "
                                          "%2.")
                               .arg(Conn->target(), unfit));
    Conn->Connect();
}

bool TDM::IsConnected() const
{
    return Conn->Connected();
}

void TDM::CloseAll()
{
    // The queries close before the connection they read through is dropped.
    dstExec->Close();
    dstAppSessions->Close();
    dstPackages->Close();
    Conn->Disconnect();
}

bool TDM::ExecStatement(const QString& sql)
{
    const WriteResult result = runWrite(sql);
    // A failure is reported once, here; the caller gets only false.
    if (!result.committed)
        reportError(result.error);
    return result.committed;
}

TDM::WriteResult TDM::runWrite(const QString& sql)
{
    WriteResult result;
    dstExec->SetSQL(sql);
    // Set again for each write, so the statement and the Commit below form one transaction even if
    // the setting has changed since.
    Conn->SetAutoCommit(false);
    try {
        // The number of rows affected; a count of 0 still commits.
        result.rows = dstExec->ExecSQL();
        Conn->Commit();
        result.committed = true;
    } catch (const std::exception& e) {
        // Without a connection there is nothing to roll back through.
        if (Conn->Connected()) {
            try {
                Conn->Rollback();
            } catch (const std::exception&) {
                // Whether the server still holds the failed work is unknown:
                // closing makes it roll back, and the next use opens a fresh
                // transaction.
                Conn->Disconnect();
            }
        }
        // -1 marks a failed write, as distinct from a committed write of 0 rows.
        result.rows = -1;
        result.error = tk::exceptionText(e);
    }
    return result;
}

// Also returns -1 on failure, so callers that must tell a stored -1 from a failure compare
// m_errorsReported.
std::int32_t TDM::SelectInteger(const QString& sql)
{
    dstExec->SetSQL(sql);
    try {
        dstExec->Open();
    } catch (const std::exception& e) {
        reportError(tk::exceptionText(e));
        return -1;
    }
    const QVariant v = dstExec->FirstFieldValue();
    // Closed before the value is judged, so no path after Open leaves the query open.
    dstExec->Close();
    if (v.isNull())
        return 0;
    const std::optional<std::int32_t> value = wholeNumber(v);
    if (!value) {
        reportError(QStringLiteral("The value \"%1\" read is not a whole number from %2 to %3.")
                        .arg(v.toString())
                        .arg(std::numeric_limits<std::int32_t>::min())
                        .arg(std::numeric_limits<std::int32_t>::max()));
        return -1;
    }
    return *value;
}

QString TDM::SelectText(const QString& sql)
{
    QString result;
    dstExec->SetSQL(sql);
    try {
        dstExec->Open();
    } catch (const std::exception& e) {
        reportError(tk::exceptionText(e));
        return result;
    }
    const QVariant v = dstExec->FirstFieldValue();
    // NULL gives an empty string too, just as a failed read does; only the error count tells them
    // apart.
    if (!v.isNull())
        result = v.toString();
    dstExec->Close();
    return result;
}

void TDM::SetAppStatus(std::uint8_t code)
{
    // A pending edit of the package list is written before the status update runs.
    if (dstPackages->state() == tk::db::Query::State::dsEdit)
        dstPackages->Post();
    const WriteResult status =
        runWrite(WriteStatement(QStringLiteral("paramValNum"), QString::number(code), 0, 1));
    // Recorded before the error box, which waits for the user.
    recordWrite(WriteKind::Status, code, QString(), status);
    // A committed write of 0 rows means no row for group 0, code 1 is valid now, so nothing was
    // stored and the cached status stays as it was.
    if (status.committed && status.rows != 0)
        m_lastStatus = code;
    if (!status.committed)
        reportError(status.error);
    // Status 0 also clears pkgChanging on all packages and reloads the package list if it is open.
    if (code == 0) {
        ExecStatement(QStringLiteral("UPDATE _Packages SET pkgChanging=0"));
        if (dstPackages->Active())
            dstPackages->Refresh();
    }
}

std::uint8_t TDM::GetAppStatus()
{
    const int reported = m_errorsReported;
    const std::int32_t value = SelectInteger(ReadStatement(QStringLiteral("paramValNum"), 0, 1));
    // Example: a stored 300 gives 44, and a failed read's -1 gives 255; the error count keeps such
    // a 255 out of m_lastStatus.
    const auto code = std::uint8_t(value & 0xFF);
    if (reported == m_errorsReported)
        m_lastStatus = code;
    else
        m_lastStatus.reset();
    return code;
}

QString TDM::GetExceptedUser()
{
    const int reported = m_errorsReported;
    const QString login = SelectText(ReadStatement(QStringLiteral("paramValText"), 0, 3));
    // The cache is set only from a read that reported no error; the empty login of a failed read
    // resets it instead.
    if (reported == m_errorsReported)
        m_lastUser = login;
    else
        m_lastUser.reset();
    return login;
}

std::int32_t TDM::CountValidParams(int group, int code)
{
    // COUNT(*) as the column counts the rows valid now for this group and code; the result is -1
    // on failure.
    return SelectInteger(ReadStatement(QStringLiteral("COUNT(*)"), group, code));
}

void TDM::SetExceptedUser(const QString& login)
{
    // The shared column holds single-byte text in the Western code page
    // (Windows-1252): a login with other characters would be stored with
    // them turned into "?". Refuse it.
    if (const QString outside = tk::firstOutsideWindows1252(login); !outside.isEmpty()) {
        // A refusal is recorded and reported like a failed write: not committed, with -1 rows.
        const WriteResult refused{
            false, -1,
            QStringLiteral("The login \"%1\" has characters outside Western "
                           "(Windows-1252), such as \"%2\", which the database cannot "
                           "store; the excepted user is not changed.")
                .arg(login, outside)};
        recordWrite(WriteKind::ExceptedUser, 0, login, refused);
        reportError(refused.error);
        return;
    }
    const WriteResult result =
        runWrite(WriteStatement(QStringLiteral("paramValText"), SqlValueLiteral(login), 0, 3));
    recordWrite(WriteKind::ExceptedUser, 0, login, result);
    // Cached only when a row changed, as in SetAppStatus.
    if (result.committed && result.rows != 0)
        m_lastUser = login;
    if (!result.committed)
        reportError(result.error);
}
