#include "tk/db/Connection.h"

#include "Odbc.h"
#include "tk/db/Error.h"
#include "tk/db/Query.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace tk::db {

using namespace odbc;

struct Connection::Handles
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool linked = false; // SQLDriverConnect succeeded

    ~Handles()
    {
        if (dbc != SQL_NULL_HDBC) {
            if (linked)
                SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

namespace {

QString isolationStatement(Connection::IsolationLevel level)
{
    switch (level) {
    case Connection::IsolationLevel::tiNone:
        return {};
    case Connection::IsolationLevel::tiReadUncommitted:
        return QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
    case Connection::IsolationLevel::tiReadCommitted:
        return QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
    case Connection::IsolationLevel::tiRepeatableRead:
        return QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    case Connection::IsolationLevel::tiSerializable:
        return QStringLiteral("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE");
    }
    return {};
}

} // namespace

Connection::HostParts Connection::parseHost(const QString& host)
{
    HostParts parts;
    QString h = host.trimmed();
    if (h.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive))
        h = h.mid(4);
    const qsizetype comma = h.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        parts.server = h.left(comma).trimmed();
        const QString port = h.mid(comma + 1).trimmed();
        bool ok = false;
        const uint value = port.toUInt(&ok);
        if (!ok || value == 0 || value > 65535) {
            parts.error = QStringLiteral("Invalid port \"%1\" in host name \"%2\"").arg(port, host);
            return parts;
        }
        parts.port = QString::number(value);
    } else {
        // "host\instance" goes to the driver as it is; it asks the server's
        // browser service for the instance's port.
        parts.server = h;
    }
    if (parts.server.isEmpty())
        parts.error = QStringLiteral("No host name given");
    return parts;
}

Connection::Connection(QObject* parent) : QObject(parent), m_driver(defaultDriver()) {}

Connection::~Connection()
{
    Disconnect();
    for (Query* q : m_queries)
        q->m_connection = nullptr;
}

QString Connection::defaultDriver()
{
    return QStringLiteral(KX_ODBC_DRIVER);
}

void Connection::SetAutoCommit(bool on)
{
    if (on == m_autoCommit)
        return;
    m_autoCommit = on;
    if (!Connected())
        return;
    if (on)
        SQLEndTran(SQL_HANDLE_DBC, m_handles->dbc, SQL_ROLLBACK);
    const SQLRETURN r = SQLSetConnectAttrW(
        m_handles->dbc, SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
    check(r, SQL_HANDLE_DBC, m_handles->dbc, "SQLSetConnectAttr(AUTOCOMMIT)");
}

QString Connection::target() const
{
    const QString host = m_hostName.trimmed();
    return m_database.isEmpty() ? host : host + QLatin1String(" / ") + m_database;
}

bool Connection::Connected() const
{
    return m_handles != nullptr;
}

void* Connection::nativeDbc() const
{
    return m_handles ? m_handles->dbc : nullptr;
}

void Connection::Connect()
{
    if (Connected())
        return;
    if (!m_refusal.isEmpty())
        throw Error(m_refusal);
    if (m_protocol.compare(QLatin1String("mssql"), Qt::CaseInsensitive) != 0)
        throw Error(QStringLiteral("Unsupported protocol \"%1\"").arg(m_protocol));
    const HostParts host = parseHost(m_hostName);
    if (!host.error.isEmpty())
        throw Error(host.error);
    // Made first: a value the driver cannot be given fails here, before any
    // attempt to reach the server.
    const QString cs = connectionString();
    prepareDriver();
    try {
        m_handles = open(cs);
    } catch (const Error& e) {
        const QString text = masked(e.message(), m_password);
        if (const QString cause = transportFailure(e); !cause.isEmpty())
            throw e.withMessage(
                QStringLiteral("Cannot connect to %1. %2\n%3").arg(target(), cause, text));
        // An empty login makes the driver try the desktop user's integrated
        // (Kerberos) sign-on instead of a SQL Server login; say so only when
        // the server was reached and the sign-on is what failed.
        if (m_user.isEmpty() && signOnFailed(e))
            throw e.withMessage(
                QStringLiteral("Integrated sign-on failed for %1: %2").arg(target(), text));
        throw e.withMessage(QStringLiteral("Cannot connect to %1.\n%2").arg(target(), text));
    }
    emit connectedChanged(true);
}

bool Connection::signOnFailed(const Error& e)
{
    // SQL Server's "Login failed" (18456) and "untrusted domain" (18452);
    // FreeTDS's "connection failed" (20002), given once the link stands and
    // the login could not be made (no Kerberos ticket). Not 20009 (nobody
    // listens), 20013 (unknown host) nor a timeout.
    for (int native : e.nativeErrors())
        if (native == 18456 || native == 18452 || native == 20002)
            return true;
    return false;
}

QString Connection::masked(const QString& text, const QString& password)
{
    if (password.isEmpty())
        return text;
    // Letter case folded one character for one, so positions stay.
    const auto fold = [](const QString& s) {
        QString f = s;
        for (QChar& c : f)
            c = c.toCaseFolded();
        return f;
    };
    // The password as the driver took it, and as the driver manager read
    // it: the low byte of each character.
    const QString forms[] = {fold(password),
                             fold(QString::fromLatin1(driverManagerView(password)))};
    const QString folded = fold(text);
    QString out;
    for (qsizetype i = 0; i < text.size();) {
        // The longest piece of the password that starts here.
        qsizetype longest = 0;
        for (const QString& pw : forms) {
            const qsizetype shortest = std::min<qsizetype>(4, pw.size());
            for (qsizetype j = 0; j < pw.size(); ++j) {
                qsizetype k = 0;
                while (i + k < folded.size() && j + k < pw.size() && folded[i + k] == pw[j + k])
                    ++k;
                if (k >= shortest)
                    longest = std::max(longest, k);
            }
        }
        if (longest > 0) {
            out += QLatin1String("***");
            i += longest;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

std::unique_ptr<Connection::Handles> Connection::open(const QString& cs) const
{
    auto h = std::make_unique<Handles>();
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h->env)))
        throw Error(QStringLiteral("Cannot allocate the ODBC environment"));
    check(
        SQLSetEnvAttr(h->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
        SQL_HANDLE_ENV, h->env, "SQLSetEnvAttr");
    check(SQLAllocHandle(SQL_HANDLE_DBC, h->env, &h->dbc), SQL_HANDLE_ENV, h->env,
          "SQLAllocHandle(DBC)");
    if (m_loginTimeout > 0)
        check(SQLSetConnectAttrW(h->dbc, SQL_ATTR_LOGIN_TIMEOUT,
                                 reinterpret_cast<SQLPOINTER>(SQLULEN(m_loginTimeout)),
                                 SQL_IS_UINTEGER),
              SQL_HANDLE_DBC, h->dbc, "SQLSetConnectAttr(LOGIN_TIMEOUT)");
    // ODBC's bound on any request of the connection, for drivers that honour
    // it; FreeTDS takes its own from the connection string.
    if (m_statementTimeout > 0)
        SQLSetConnectAttrW(h->dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(SQLULEN(m_statementTimeout)),
                           SQL_IS_UINTEGER);

    // The length is a 16-bit count: a longer string would reach the driver cut.
    if (cs.size() > std::numeric_limits<SQLSMALLINT>::max())
        throw Error(QStringLiteral("The connection settings are too long for the ODBC driver"));
    SQLWCHAR out[1024];
    SQLSMALLINT outLen = 0;
    const SQLRETURN r =
        SQLDriverConnectW(h->dbc, nullptr, wide(cs), SQLSMALLINT(cs.size()), out,
                          SQLSMALLINT(std::size(out)), &outLen, SQL_DRIVER_NOPROMPT);
    check(r, SQL_HANDLE_DBC, h->dbc, "SQLDriverConnect");
    h->linked = true;

    const QString isolation = isolationStatement(m_isolation);
    if (!isolation.isEmpty()) {
        Statement st(h->dbc);
        st.execDirect(isolation);
        st.drainResults();
    }
    if (!m_autoCommit)
        check(SQLSetConnectAttrW(h->dbc, SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
              SQL_HANDLE_DBC, h->dbc, "SQLSetConnectAttr(AUTOCOMMIT)");
    return h;
}

void Connection::ensureConnected()
{
    if (!Connected())
        Connect();
}

void Connection::closeQueries()
{
    // A query's signal handler may bind or unbind queries; walk a copy.
    const std::vector<Query*> queries = m_queries;
    for (Query* q : queries) {
        if (std::find(m_queries.begin(), m_queries.end(), q) != m_queries.end())
            q->closeForConnection();
    }
}

void Connection::Disconnect()
{
    closeQueries();
    if (!m_handles)
        return;
    std::unique_ptr<Handles> h = std::move(m_handles);
    m_keyCache.clear();
    // Closing rolls back whatever is uncommitted; errors cannot be helped now.
    if (!m_autoCommit)
        SQLEndTran(SQL_HANDLE_DBC, h->dbc, SQL_ROLLBACK);
    h.reset();
    emit connectedChanged(false);
}

void Connection::dropLink()
{
    closeQueries();
    if (!m_handles)
        return;
    std::unique_ptr<Handles> h = std::move(m_handles);
    m_keyCache.clear();
    h.reset();
    emit connectedChanged(false);
}

bool Connection::linkDead() const
{
    if (!m_handles)
        return true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN r = SQLGetConnectAttrW(m_handles->dbc, SQL_ATTR_CONNECTION_DEAD, &dead,
                                           SQL_IS_UINTEGER, nullptr);
    return succeeded(r) && dead == SQL_CD_TRUE;
}

void Connection::failed(const Error& e)
{
    // The driver does not always say so in the state ("Unknown error" when
    // the server went away mid-read), so ask it whether the link is dead.
    const QString text = masked(e.message(), m_password);
    if (e.isConnectionLost() || linkDead()) {
        dropLink();
        throw e.withMessage(
            QStringLiteral("The connection to %1 was lost.\n%2").arg(target(), text));
    }
    if (!m_autoCommit && e.endedTransaction())
        beginAfterServerRollback();
    throw e.withMessage(text);
}

void Connection::beginAfterServerRollback()
{
    // The server rolled the transaction back itself (a deadlock victim). The
    // driver still takes one to be open, so the next statements would each
    // commit on their own: begin a new one. Where even that fails, the state
    // of the session is unknown: close it, the next use opens afresh.
    if (!succeeded(SQLEndTran(SQL_HANDLE_DBC, m_handles->dbc, SQL_ROLLBACK)))
        Disconnect();
}

void Connection::Commit()
{
    if (!Connected())
        throw Error(QStringLiteral("Not connected"));
    if (m_autoCommit)
        return;
    try {
        check(SQLEndTran(SQL_HANDLE_DBC, m_handles->dbc, SQL_COMMIT), SQL_HANDLE_DBC,
              m_handles->dbc, "SQLEndTran(COMMIT)");
    } catch (const Error& e) {
        failed(e);
    }
}

void Connection::Rollback()
{
    if (!Connected() || m_autoCommit)
        return;
    try {
        check(SQLEndTran(SQL_HANDLE_DBC, m_handles->dbc, SQL_ROLLBACK), SQL_HANDLE_DBC,
              m_handles->dbc, "SQLEndTran(ROLLBACK)");
    } catch (const Error& e) {
        failed(e);
    }
}

QStringList Connection::primaryKeyColumns(const QString& table)
{
    const QString cacheKey = table.toLower();
    if (auto it = m_keyCache.constFind(cacheKey); it != m_keyCache.constEnd())
        return *it;
    ensureConnected();

    // "schema.table" or "table"; brackets are not part of the names.
    QStringList parts = table.split(QLatin1Char('.'));
    for (QString& p : parts) {
        p = p.trimmed();
        if (p.startsWith(QLatin1Char('[')) && p.endsWith(QLatin1Char(']')))
            p = p.mid(1, p.size() - 2).replace(QLatin1String("]]"), QLatin1String("]"));
    }
    const QString name = parts.value(parts.size() - 1);
    const QString schema = parts.size() >= 2 ? parts.value(parts.size() - 2) : QString();

    std::vector<std::pair<int, QString>> keys;
    try {
        Statement st{SQLHDBC(nativeDbc())};
        st.check(SQLPrimaryKeysW(st.handle(), nullptr, 0, schema.isEmpty() ? nullptr : wide(schema),
                                 SQLSMALLINT(schema.isEmpty() ? 0 : schema.size()), wide(name),
                                 SQLSMALLINT(name.size())),
                 "SQLPrimaryKeys");
        for (;;) {
            const SQLRETURN r = SQLFetch(st.handle());
            if (r == SQL_NO_DATA)
                break;
            st.check(r, "SQLFetch");
            SQLWCHAR column[256];
            SQLLEN len = 0;
            st.check(SQLGetData(st.handle(), 4, SQL_C_WCHAR, column, sizeof(column), &len),
                     "SQLGetData");
            SQLSMALLINT seq = 0;
            SQLLEN seqLen = 0;
            st.check(SQLGetData(st.handle(), 5, SQL_C_SSHORT, &seq, 0, &seqLen), "SQLGetData");
            if (len == SQL_NULL_DATA)
                continue;
            const qsizetype units =
                std::min<qsizetype>(len / qsizetype(sizeof(SQLWCHAR)), std::size(column) - 1);
            keys.emplace_back(seq, fromWide(column, units));
        }
        st.drainResults();
    } catch (const Error& e) {
        failed(e);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList result;
    for (const auto& k : keys)
        result << k.second;
    m_keyCache.insert(cacheKey, result);
    return result;
}

void Connection::attach(Query* query)
{
    if (std::find(m_queries.begin(), m_queries.end(), query) == m_queries.end())
        m_queries.push_back(query);
}

void Connection::detach(Query* query)
{
    m_queries.erase(std::remove(m_queries.begin(), m_queries.end(), query), m_queries.end());
}

} // namespace tk::db
