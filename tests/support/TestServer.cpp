/*
 * Starts a tds-testserver child on loopback ports that the child picks, learns those ports from
 * its stdout, and then drives it over a line-based control channel: each command opens its own TCP
 * connection and reads data lines until an "ok" or "error" line. The clock, fault, permission and
 * log methods each format one command and report whether it succeeded. OdbcConnection holds one
 * ODBC environment and one connection handle for its whole life. Every ODBC return code passes
 * through check(), which keeps the diagnostics of the latest failure, and every statement goes
 * through run(), which allocates, executes, fetches and frees a statement within one call.
 */
#include "TestServer.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <sqlext.h>

namespace kx::test {

namespace {

QString quoted(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

} // namespace

QString TestServer::scriptPath(const QString& name)
{
    // The folder is fixed when the tests are built; names are joined to it as given, without
    // checking that the file exists.
    return QStringLiteral(KX_TDS_TESTSERVER_SOURCE_DIR) + u'/' + name;
}

QString TestServer::driverName()
{
    return QStringLiteral(KX_TEST_ODBC_DRIVER);
}

TestServer::TestServer(TestServerOptions options)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return;
    }
    // Port 0 lets the child choose free ports for both the TDS listener and the control channel;
    // the child then prints them, and they are read below.
    QStringList args = {QStringLiteral("--listen"),  QStringLiteral("127.0.0.1:0"),
                        QStringLiteral("--control"), QStringLiteral("127.0.0.1:0"),
                        QStringLiteral("--data"),    m_dir.path()};
    for (const QString& l : options.logins)
        args << QStringLiteral("--login") << l;
    // User and password go hex-encoded so that colons and any other characters survive: user "a:b"
    // with password "p" becomes 613a62:70.
    for (const auto& [user, password] : options.credentials)
        args << QStringLiteral("--login-hex")
             << QString::fromLatin1(user.toUtf8().toHex() + ':' + password.toUtf8().toHex());
    for (const QString& d : options.databases)
        args << QStringLiteral("--database") << d;
    // A name that holds a slash is taken as a path; a bare name is looked up in the test server's
    // source folder.
    for (const QString& s : options.initScripts)
        args << QStringLiteral("--init") << (s.contains(u'/') ? s : scriptPath(s));
    if (!options.tlsCert.isEmpty())
        args << QStringLiteral("--tls-cert") << options.tlsCert;
    if (!options.tlsKey.isEmpty())
        args << QStringLiteral("--tls-key") << options.tlsKey;
    if (!options.encryption.isEmpty())
        args << QStringLiteral("--encryption") << options.encryption;
    args << options.extraArguments;
    // The child's complaints (and sanitizer reports) show in the test's output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that dies (an assertion, a sanitizer report, a timeout's kill)
    // takes its server with it instead of leaving it behind.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(QStringLiteral(KX_TDS_TESTSERVER_PATH), args);
    // The child gets 10 s to start; the readiness wait below allows 15 s for each batch of output.
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start tds-testserver: ") + m_process.errorString();
        return;
    }
    static const QRegularExpression line(
        QStringLiteral("^(listening|control) 127\\.0\\.0\\.1:(\\d+)$"));
    QByteArray out;
    // Only the control line ends the wait, but every complete line already buffered is parsed, so
    // a listening line in the same batch is still picked up; any other output is skipped.
    while (m_controlPort == 0) {
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(15000)) {
            m_error = QStringLiteral("tds-testserver did not start (its stderr is above)");
            // Clearing the port keeps isRunning() false even when the listening line did arrive.
            m_port = 0;
            return;
        }
        while (m_process.canReadLine()) {
            auto m = line.match(QString::fromUtf8(m_process.readLine()).trimmed());
            if (!m.hasMatch())
                continue;
            (m.captured(1) == u"listening" ? m_port : m_controlPort) = m.captured(2).toInt();
        }
    }
}

TestServer::~TestServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A polite shutdown is sent only when the control port was learned; otherwise the child gets 5
    // s to exit on its own and is then killed.
    if (m_controlPort)
        control(QStringLiteral("shutdown"));
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString TestServer::connectionString(const QString& database, const QString& user,
                                     const QString& password, const QString& extra) const
{
    QString s = QStringLiteral("DRIVER=%1;SERVER=127.0.0.1,%2;UID=%3;PWD=%4;DATABASE=%5;"
                               "ClientCharset=UTF-8;")
                    .arg(driverName())
                    .arg(m_port)
                    .arg(user, password, database);
    return s + extra;
}

// Returns nullopt when the socket cannot be made or connected, when the send is short, when the
// answer is an "error" line, or when the connection ends or times out before "ok".
std::optional<QStringList> TestServer::control(const QString& command)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    // With a 30 s receive timeout, a server that stops answering makes recv fail instead of
    // blocking the test forever.
    timeval tv{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(m_controlPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray msg = command.toUtf8() + '\n';
    if (::send(fd, msg.constData(), size_t(msg.size()), MSG_NOSIGNAL) != msg.size()) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray buf;
    QStringList lines;
    std::optional<QStringList> result;
    char chunk[65536];
    for (bool done = false; !done;) {
        ssize_t k = ::recv(fd, chunk, sizeof chunk, 0);
        if (k <= 0)
            break;
        buf.append(chunk, int(k));
        int nl;
        // Splits the received bytes into complete lines. Any text left after "ok" or "error" is
        // dropped, and a partial last line waits for the next recv.
        while ((nl = buf.indexOf('\n')) >= 0) {
            QString l = QString::fromUtf8(buf.left(nl));
            buf.remove(0, nl + 1);
            if (l == u"ok") {
                result = lines;
                done = true;
                break;
            }
            if (l.startsWith(u"error")) {
                done = true;
                break;
            }
            lines << l;
        }
    }
    ::close(fd);
    return result;
}

bool TestServer::setClock(const QDateTime& at)
{
    return control(QStringLiteral("clock set ") +
                   at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))
        .has_value();
}

bool TestServer::freezeClock()
{
    return control(QStringLiteral("clock freeze")).has_value();
}

bool TestServer::runClock()
{
    return control(QStringLiteral("clock run")).has_value();
}

bool TestServer::shiftClock(double seconds)
{
    // Fixed notation with three decimals, not localized: 1.5 is sent as "clock offset 1.500" and
    // -0.25 as "-0.250".
    return control(QStringLiteral("clock offset %1").arg(seconds, 0, 'f', 3)).has_value();
}

QDateTime TestServer::clock()
{
    auto r = control(QStringLiteral("clock get"));
    // A failed command or an answer without data lines gives an invalid QDateTime.
    if (!r || r->isEmpty())
        return {};
    return QDateTime::fromString(r->first(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

bool TestServer::failNext(int number, const QString& pattern, const QString& text, int severity)
{
    // Number and severity are inserted first, and pattern and text in one later pass, so a '%' in
    // them stays literal. failNext(1205, "^UPDATE", "deadlock") sends: fail 1205 16 "^UPDATE"
    // "deadlock".
    return control(QStringLiteral("fail %1 %2 %3 %4")
                       .arg(number)
                       .arg(severity)
                       .arg(quoted(pattern), quoted(text)))
        .has_value();
}

bool TestServer::dropNext(const QString& pattern)
{
    return control(QStringLiteral("drop next ") + quoted(pattern)).has_value();
}

bool TestServer::dropAll()
{
    return control(QStringLiteral("drop all")).has_value();
}

bool TestServer::setDelay(int ms)
{
    return control(QStringLiteral("delay %1").arg(ms)).has_value();
}

bool TestServer::delayLogins(int ms)
{
    return control(QStringLiteral("delay login %1").arg(ms)).has_value();
}

bool TestServer::delayNext(const QString& pattern, int ms)
{
    // delayNext("TM_COMMIT_XACT", 500) sends: delay next "TM_COMMIT_XACT" 500.
    return control(QStringLiteral("delay next %1 %2").arg(quoted(pattern)).arg(ms)).has_value();
}

bool TestServer::refuseLogins(bool on)
{
    return control(QStringLiteral("refuse-logins ") + QLatin1String(on ? "on" : "off")).has_value();
}

bool TestServer::clearFaults()
{
    return control(QStringLiteral("faults clear")).has_value();
}

bool TestServer::stopListening()
{
    return control(QStringLiteral("listen stop")).has_value();
}

bool TestServer::deny(const QString& login, const QString& permission, const QString& table)
{
    // Login and table go inside plain double quotes and the permission goes bare: deny("kx",
    // "SELECT", "Orders") sends deny "kx" SELECT "Orders".
    return control(QStringLiteral("deny \"%1\" %2 \"%3\"").arg(login, permission, table))
        .has_value();
}

bool TestServer::grant(const QString& login, const QString& permission, const QString& table)
{
    return control(QStringLiteral("grant \"%1\" %2 \"%3\"").arg(login, permission, table))
        .has_value();
}

bool TestServer::startListening()
{
    return control(QStringLiteral("listen start")).has_value();
}

QList<QJsonObject> TestServer::log()
{
    QList<QJsonObject> out;
    auto r = control(QStringLiteral("log"));
    if (!r)
        return out;
    // Each data line is one JSON document; a line that does not parse as an object adds an empty
    // QJsonObject.
    for (const QString& l : *r)
        out << QJsonDocument::fromJson(l.toUtf8()).object();
    return out;
}

QJsonObject TestServer::waitForEvent(const std::function<bool(const QJsonObject&)>& match, int ms)
{
    // Entries that were logged before this call can match too. The log is scanned at least once,
    // even when ms is 0, and is fetched whole every 20 ms until the deadline.
    QDeadlineTimer deadline(ms);
    for (;;) {
        for (const QJsonObject& e : log())
            if (match(e))
                return e;
        if (deadline.hasExpired())
            return {};
        QThread::msleep(20);
    }
}

bool TestServer::clearLog()
{
    return control(QStringLiteral("log clear")).has_value();
}

QStringList TestServer::requestsOf(const QString& app, QSet<int>& sessions)
{
    QStringList texts;
    // Log order matters: a request is collected only when its session's login came earlier in this
    // call or is already in `sessions` from an earlier call.
    for (const auto& e : log()) {
        const QString event = e.value(QStringLiteral("event")).toString();
        const int session = e.value(QStringLiteral("session")).toInt();
        if (event == QLatin1String("login") && e.value(QStringLiteral("app")).toString() == app)
            sessions.insert(session);
        if (event == QLatin1String("request") && sessions.contains(session))
            texts << e.value(QStringLiteral("kind")).toString() + QLatin1Char(' ') +
                         e.value(QStringLiteral("text")).toString();
    }
    return texts;
}

OdbcConnection::OdbcConnection()
{
    // Return codes are not checked here; if allocation fails, later calls report errors through
    // check() on a null handle.
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
    SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
}

OdbcConnection::~OdbcConnection()
{
    // ODBC does not free a connection handle that is still connected, so the disconnect has to
    // come first.
    disconnect();
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

bool OdbcConnection::check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h)
{
    // Success, no data and success with info all count as success and leave m_errors from an
    // earlier failure unchanged.
    if (rc == SQL_SUCCESS || rc == SQL_NO_DATA)
        return true;
    if (rc == SQL_SUCCESS_WITH_INFO)
        return true;
    m_errors.clear();
    // Diagnostic records are numbered from 1; the loop reads until SQLGetDiagRec stops succeeding.
    // A message longer than the buffer is cut short.
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[2048] = {};
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len)))
            break;
        m_errors << OdbcError{QString::fromLatin1(reinterpret_cast<char*>(state)), int(native),
                              QString::fromUtf8(reinterpret_cast<char*>(text))};
    }
    // A failure that left no diagnostics still gets one entry, so lastError() always describes it.
    if (m_errors.isEmpty())
        m_errors << OdbcError{QStringLiteral("HY000"), 0, QStringLiteral("ODBC call failed")};
    return false;
}

QString OdbcConnection::lastErrorText() const
{
    QStringList parts;
    for (const OdbcError& e : m_errors)
        parts << QStringLiteral("%1 (%2) %3").arg(e.state).arg(e.native).arg(e.message);
    return parts.join(QStringLiteral("; "));
}

bool OdbcConnection::connect(const QString& connectionString)
{
    disconnect();
    // The wide call, as the console makes it: a narrow string goes through
    // the driver manager's own conversion, and a password beyond ASCII does
    // not arrive as given.
    std::u16string cs = connectionString.toStdU16String();
    // Receives the completed connection string from the driver manager; nothing reads it.
    SQLWCHAR out[1024];
    SQLSMALLINT outLen = 0;
    SQLRETURN rc = SQLDriverConnectW(m_dbc, nullptr, reinterpret_cast<SQLWCHAR*>(cs.data()),
                                     SQLSMALLINT(cs.size()), out, SQLSMALLINT(std::size(out)),
                                     &outLen, SQL_DRIVER_NOPROMPT);
    m_connected = check(rc, SQL_HANDLE_DBC, m_dbc);
    return m_connected;
}

bool OdbcConnection::setLoginTimeout(int seconds)
{
    return check(SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT,
                                   reinterpret_cast<SQLPOINTER>(SQLULEN(seconds)), 0),
                 SQL_HANDLE_DBC, m_dbc);
}

void OdbcConnection::disconnect()
{
    if (m_connected)
        SQLDisconnect(m_dbc);
    m_connected = false;
}

bool OdbcConnection::connectionDead() const
{
    // Starts as "not dead" and the call's return code is ignored, so a failed query reports the
    // link as alive.
    SQLUINTEGER dead = SQL_CD_FALSE;
    SQLGetConnectAttr(m_dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return dead == SQL_CD_TRUE;
}

bool OdbcConnection::setAutocommit(bool on)
{
    return check(SQLSetConnectAttr(
                     m_dbc, SQL_ATTR_AUTOCOMMIT,
                     reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
                 SQL_HANDLE_DBC, m_dbc);
}

bool OdbcConnection::setReadCommitted()
{
    return check(SQLSetConnectAttr(m_dbc, SQL_ATTR_TXN_ISOLATION,
                                   reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_COMMITTED), 0),
                 SQL_HANDLE_DBC, m_dbc);
}

bool OdbcConnection::commit()
{
    return check(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT), SQL_HANDLE_DBC, m_dbc);
}

bool OdbcConnection::rollback()
{
    return check(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK), SQL_HANDLE_DBC, m_dbc);
}

bool OdbcConnection::exec(const QString& sql)
{
    return run(sql, nullptr).has_value();
}

std::optional<QList<Row>> OdbcConnection::query(const QString& sql)
{
    return run(sql, nullptr);
}

std::optional<QList<Row>> OdbcConnection::query(const QString& sql, const QList<QVariant>& params)
{
    return run(sql, &params);
}

std::optional<QVariant> OdbcConnection::scalar(const QString& sql)
{
    auto rows = run(sql, nullptr);
    if (!rows || rows->isEmpty() || rows->first().isEmpty())
        return std::nullopt;
    return rows->first().first();
}

std::optional<QList<Row>> OdbcConnection::run(const QString& sql, const QList<QVariant>* params)
{
    // Row count and column names are reset first, so after a failing call they do not describe an
    // earlier statement.
    m_rowCount = -1;
    m_columns.clear();
    SQLHSTMT st = nullptr;
    if (!check(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &st), SQL_HANDLE_DBC, m_dbc))
        return std::nullopt;
    QByteArray text = sql.toUtf8();
    QList<QByteArray> values;
    QList<SQLLEN> lengths;
    SQLRETURN rc;
    if (params) {
        values.reserve(params->size());
        lengths.reserve(params->size());
        // Each value is sent as UTF-8 text (42 becomes "42"). A null QVariant still adds an entry,
        // but with length SQL_NULL_DATA.
        for (const QVariant& v : *params) {
            values << v.toString().toUtf8();
            lengths << (v.isNull() ? SQL_NULL_DATA : SQLLEN(values.last().size()));
        }
        // Binding starts only after both lists are full: SQLBindParameter keeps pointers to each
        // value and length until execution, so neither list may change in between. Column size is
        // at least 1, so an empty string binds as VARCHAR(1).
        for (int i = 0; i < params->size(); ++i)
            SQLBindParameter(st, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                             SQLULEN(std::max<qsizetype>(1, values[i].size())), 0, values[i].data(),
                             values[i].size(), &lengths[i]);
    }
    rc = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    std::optional<QList<Row>> result;
    // A statement that touches no rows can return SQL_NO_DATA; that case takes the else branch
    // below and yields an empty result with a row count of 0.
    if (check(rc, SQL_HANDLE_STMT, st) && rc != SQL_NO_DATA) {
        QList<Row> rows;
        SQLSMALLINT ncol = 0;
        SQLNumResultCols(st, &ncol);
        for (SQLSMALLINT c = 1; c <= ncol; ++c) {
            SQLCHAR name[256] = {};
            SQLSMALLINT len = 0;
            // Names longer than 255 bytes are cut short.
            SQLColAttribute(st, SQLUSMALLINT(c), SQL_DESC_NAME, name, sizeof name, &len, nullptr);
            m_columns << QString::fromUtf8(reinterpret_cast<char*>(name));
        }
        bool ok = true;
        // A statement without a result set has no columns and skips fetching, but it still reaches
        // SQLRowCount.
        while (ncol > 0) {
            rc = SQLFetch(st);
            if (rc == SQL_NO_DATA)
                break;
            if (!check(rc, SQL_HANDLE_STMT, st)) {
                ok = false;
                break;
            }
            Row row;
            for (SQLSMALLINT c = 1; c <= ncol; ++c) {
                QByteArray value;
                char buf[4096];
                SQLLEN ind = 0;
                bool null = false;
                // Reads a long value in pieces. SQL_SUCCESS_WITH_INFO means the text was truncated
                // and more remains; ind then holds the bytes still to come. For a 10000-byte
                // value: ind 10000 takes 4095 bytes, ind 5905 takes 4095, and the final
                // SQL_SUCCESS with ind 1810 takes the rest.
                for (;;) {
                    rc = SQLGetData(st, SQLUSMALLINT(c), SQL_C_CHAR, buf, sizeof buf, &ind);
                    if (rc == SQL_NO_DATA)
                        break;
                    if (!check(rc, SQL_HANDLE_STMT, st)) {
                        ok = false;
                        break;
                    }
                    if (ind == SQL_NULL_DATA) {
                        null = true;
                        break;
                    }
                    // When the value does not fit, the buffer holds 4095 bytes plus the
                    // terminating NUL; SQL_NO_TOTAL is treated the same way.
                    qsizetype got = (ind == SQL_NO_TOTAL || ind >= SQLLEN(sizeof buf))
                                        ? qsizetype(sizeof buf - 1)
                                        : qsizetype(ind);
                    value.append(buf, got);
                    if (rc == SQL_SUCCESS)
                        break;
                }
                // Every non-NULL value becomes a QString whatever its SQL type.
                row << (null ? QVariant() : QVariant(QString::fromUtf8(value)));
            }
            if (!ok)
                break;
            rows << row;
        }
        // The row count is set even when fetching failed.
        SQLLEN count = -1;
        SQLRowCount(st, &count);
        m_rowCount = long(count);
        // Later results of a batch may carry errors; read them all.
        while (ok && (rc = SQLMoreResults(st)) != SQL_NO_DATA)
            if (!check(rc, SQL_HANDLE_STMT, st))
                ok = false;
        if (ok)
            result = rows;
    } else if (rc == SQL_NO_DATA) {
        result = QList<Row>{};
        m_rowCount = 0;
    }
    // The statement is freed on every path after a successful allocation, so no statement outlives
    // the call.
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return result;
}

} // namespace kx::test
