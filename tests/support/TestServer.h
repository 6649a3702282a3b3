#pragma once
// Test fixture for everything that talks to the database: a private
// tds-testserver child process on a free loopback port, its control channel,
// and a small ODBC connection that goes through the real FreeTDS driver.
//
//   kx::test::TestServer server;                       // kx:secret, database "demo", schema
//   kx::test::OdbcConnection c;
//   ASSERT_TRUE(c.connect(server.connectionString())) << c.lastError();
//   auto rows = c.query("SELECT aseUser FROM _AppSessions");
//
// Neither class is thread-safe; use each from one thread.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>

#include <sql.h>

namespace kx::test {

struct TestServerOptions
{
    QStringList logins = {QStringLiteral("kx:secret")}; // USER:PASSWORD
    // More accepted logins, of any characters (USER may hold ":").
    QList<std::pair<QString, QString>> credentials;
    QStringList databases = {QStringLiteral("demo")};
    // Scripts run, in order, when a database is created. Defaults to the
    // schema of the shared tables; add TestServer::scriptPath("sample.sql")
    // for the sample rows.
    QStringList initScripts = {QStringLiteral("schema.sql")};
    // TLS (tests/support/TestCertificates makes the files): the server's
    // certificate and key, and its --encryption mode ("off", "on",
    // "required", "unsupported"; empty for the server's default: "off" with
    // a certificate, "unsupported" without).
    QString tlsCert, tlsKey, encryption;
    QStringList extraArguments;
};

class TestServer
{
public:
    explicit TestServer(TestServerOptions options = {});
    ~TestServer(); // shuts the child down (killed if it does not leave in time)
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    bool isRunning() const { return m_port > 0; }
    QString startError() const { return m_error; }
    int port() const { return m_port; }
    int controlPort() const { return m_controlPort; }
    QString dataDir() const { return m_dir.path(); } // fresh per fixture, removed after

    // ODBC connection string for this server (driver, 127.0.0.1,port, user,
    // password, database); `extra` is appended as is, e.g. "APP=x;WSID=box1".
    QString connectionString(const QString& database = QStringLiteral("demo"),
                             const QString& user = QStringLiteral("kx"),
                             const QString& password = QStringLiteral("secret"),
                             const QString& extra = {}) const;

    // One control-channel command (see tools/tds-testserver/README.md); the
    // data lines of the answer, or nullopt when the server answered "error".
    std::optional<QStringList> control(const QString& command);

    // Clock behind GETDATE().
    bool setClock(const QDateTime& at); // local time, milliseconds kept
    bool freezeClock();
    bool runClock();
    bool shiftClock(double seconds);
    QDateTime clock();

    // Faults. Patterns are case-insensitive ECMAScript regular expressions
    // matched against the request text (SQL text, "sp_... SQL text" for
    // procedure calls, "TM_COMMIT_XACT" and kin for transaction requests).
    bool failNext(int number, const QString& pattern, const QString& text, int severity = 16);
    bool dropNext(const QString& pattern);
    bool dropAll();
    bool setDelay(int ms);
    // Delays only the next request that matches (a transaction request by
    // its logged text, e.g. "TM_COMMIT_XACT").
    bool delayNext(const QString& pattern, int ms);
    // Every accepted login waits `ms` before its answer (0 ends it).
    bool delayLogins(int ms);
    bool refuseLogins(bool on);
    bool clearFaults();
    bool stopListening(); // live sessions and data stay
    bool startListening();

    // Object permissions: `login` may no longer run `permission` (SELECT,
    // INSERT, UPDATE or DELETE) on `table`, in every database, until granted.
    bool deny(const QString& login, const QString& permission, const QString& table);
    bool grant(const QString& login, const QString& permission, const QString& table);

    // The log: one object per login ("event":"login") and request ("event":"request").
    QList<QJsonObject> log();
    bool clearLog();
    // The first log entry that `match` accepts, polled for up to `ms`: the
    // server logs a session's end (a "disconnect", a "no_login") once it has
    // seen the client go. An empty object when none came in time.
    QJsonObject waitForEvent(const std::function<bool(const QJsonObject&)>& match, int ms = 10000);
    // Requests ("kind text", in log order) of the sessions that logged in with
    // application name `app`. `sessions` keeps the sessions seen across calls,
    // whose logins a cleared log no longer holds.
    QStringList requestsOf(const QString& app, QSet<int>& sessions);

    // A file of tools/tds-testserver, e.g. "sample.sql".
    static QString scriptPath(const QString& name);
    static QString driverName();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    int m_controlPort = 0;
    QString m_error;
};

struct OdbcError
{
    QString state;   // SQLSTATE, e.g. "42S02"
    int native = 0;  // SQL Server's message number, e.g. 208
    QString message; // driver text, e.g. "[FreeTDS][SQL Server]Invalid object name 'x'."
};

using Row = QList<QVariant>; // QString per value, a null QVariant for NULL

class OdbcConnection
{
public:
    OdbcConnection();
    ~OdbcConnection(); // disconnects (the server rolls back what is open)
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    bool connect(const QString& connectionString);
    // Bounds the next connect's wait for the server (SQL_ATTR_LOGIN_TIMEOUT),
    // so that a server that never answers fails the test instead of hanging it.
    bool setLoginTimeout(int seconds);
    void disconnect();
    bool isConnected() const { return m_connected; }
    // The driver's own verdict (SQL_ATTR_CONNECTION_DEAD): the link is lost.
    bool connectionDead() const;

    bool setAutocommit(bool on);
    bool setReadCommitted();
    bool commit();
    bool rollback();

    // Runs a statement and drops any result; rowCount() is SQLRowCount after it.
    bool exec(const QString& sql);
    // Runs a statement and fetches every row of its first result.
    std::optional<QList<Row>> query(const QString& sql);
    // Runs with '?' parameters bound as text (a null QVariant binds NULL).
    std::optional<QList<Row>> query(const QString& sql, const QList<QVariant>& params);
    // First value of the first row, or nullopt on error / no row.
    std::optional<QVariant> scalar(const QString& sql);

    long rowCount() const { return m_rowCount; }
    QStringList columnNames() const { return m_columns; }
    // Diagnostics of the last failing call (all records, first one here).
    OdbcError lastError() const { return m_errors.isEmpty() ? OdbcError{} : m_errors.first(); }
    QList<OdbcError> errors() const { return m_errors; }
    QString lastErrorText() const; // for test failure messages

    SQLHDBC handle() const { return m_dbc; }

private:
    bool check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h);
    std::optional<QList<Row>> run(const QString& sql, const QList<QVariant>* params);

    SQLHENV m_env = nullptr;
    SQLHDBC m_dbc = nullptr;
    bool m_connected = false;
    long m_rowCount = -1;
    QStringList m_columns;
    QList<OdbcError> m_errors;
};

} // namespace kx::test
