#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace tk::db {

class Error;
class Query;

// A connection to Microsoft SQL Server (protocol "mssql") through ODBC.
//
// Settings are plain properties that take effect at the next Connect(); the
// last settings stay after a failed Connect() and after Disconnect(), so any
// later use reconnects with them.
//
//  - HostName: "host", "host,port" or "host\instance"; host and port reach the
//    driver as separate SERVER and PORT attributes.
//  - Properties: "name=value" lines; "workstation" is the client's workstation
//    name (ODBC WSID; an empty value sends none), "appname" the application
//    name (ODBC APP), "tds_version" the FreeTDS protocol version (default
//    7.4, SQL Server 2012 and later). Other names are ignored.
//  - AutoCommit false is manual commit: a transaction is always open while
//    connected, Commit() and Rollback() end it and the next one begins at once.
//  - TransactIsolationLevel is set with "SET TRANSACTION ISOLATION LEVEL ..."
//    on every open.
//  - User and Password: an empty user asks the driver for integrated
//    (Kerberos) sign-on as the desktop user instead of a SQL Server login.
//  - LoginPrompt is always off (the driver never prompts); LoginTimeout in
//    seconds (default 15, as SQL Server's own clients) bounds how long an
//    unreachable host can block Connect().
//  - Encrypt, CAFile, CertHost: the transport (see their setters).
//  - StatementTimeout in seconds (0: none) bounds each wait for the server
//    once connected: statements, fetches, commit and rollback. A wait that
//    runs out cancels the request and fails with the driver's "Timeout
//    expired". After a statement the link stays usable; after a commit or
//    rollback the driver gives the link up (the server may still finish
//    what it received) and the next use reconnects. Taken at Connect().
//
// Queries bound to the connection register themselves; they are not owned.
// Disconnect() closes every one of them first, then rolls back.
//
// Errors are tk::db::Error with every diagnostic record of the driver. Those
// about the link lead with what happened and where: "Cannot connect to HOST /
// DATABASE." when opening fails ("Integrated sign-on failed for HOST /
// DATABASE: " when, with an empty user, the link was made and the sign-on
// failed; with FreeTDS, "Cannot connect to HOST / DATABASE. The server's
// certificate is not trusted (CA file PATH)." and the like when the link was
// made and the settings demanded what failed, see transportFailure()),
// "The connection to HOST / DATABASE was lost." when the link went
// down in use, which closes the connection. An error by which the server
// rolled the transaction back (a deadlock victim) begins a new one in manual
// commit, so that a transaction stays open. Server errors on a statement are
// the server's text. No password, nor a piece of one that a driver echoes,
// ever appears in an error (see masked()). GUI thread only; every call blocks.
class Connection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Protocol READ Protocol WRITE SetProtocol)
    Q_PROPERTY(QString HostName READ HostName WRITE SetHostName)
    Q_PROPERTY(QString Database READ Database WRITE SetDatabase)
    Q_PROPERTY(QString User READ User WRITE SetUser)
    Q_PROPERTY(QString Password READ Password WRITE SetPassword)
    Q_PROPERTY(QStringList Properties READ Properties WRITE SetProperties)
    Q_PROPERTY(bool AutoCommit READ AutoCommit WRITE SetAutoCommit)
    Q_PROPERTY(IsolationLevel TransactIsolationLevel READ TransactIsolationLevel WRITE
                   SetTransactIsolationLevel)
    Q_PROPERTY(bool LoginPrompt READ LoginPrompt WRITE SetLoginPrompt)
    Q_PROPERTY(int LoginTimeout READ LoginTimeout WRITE SetLoginTimeout)
    Q_PROPERTY(int StatementTimeout READ StatementTimeout WRITE SetStatementTimeout)
    Q_PROPERTY(QString Encrypt READ Encrypt WRITE SetEncrypt)
    Q_PROPERTY(QString CAFile READ CAFile WRITE SetCAFile)
    Q_PROPERTY(QString CertHost READ CertHost WRITE SetCertHost)
    Q_PROPERTY(bool Connected READ Connected NOTIFY connectedChanged)
public:
    enum class IsolationLevel
    {
        tiNone,
        tiReadUncommitted,
        tiReadCommitted,
        tiRepeatableRead,
        tiSerializable
    };
    Q_ENUM(IsolationLevel)

    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    QString Protocol() const { return m_protocol; }
    void SetProtocol(const QString& protocol) { m_protocol = protocol; }
    QString HostName() const { return m_hostName; }
    void SetHostName(const QString& host) { m_hostName = host; }
    QString Database() const { return m_database; }
    void SetDatabase(const QString& database) { m_database = database; }
    QString User() const { return m_user; }
    void SetUser(const QString& user) { m_user = user; }
    QString Password() const { return m_password; }
    void SetPassword(const QString& password) { m_password = password; }
    QStringList Properties() const { return m_properties; }
    void SetProperties(const QStringList& lines) { m_properties = lines; }
    bool AutoCommit() const { return m_autoCommit; }
    // Changing it while connected commits nothing: the open transaction is
    // rolled back when switching to autocommit.
    void SetAutoCommit(bool on);
    IsolationLevel TransactIsolationLevel() const { return m_isolation; }
    void SetTransactIsolationLevel(IsolationLevel level) { m_isolation = level; }
    bool LoginPrompt() const { return false; }
    // Prompting is never supported; the setting is kept off.
    void SetLoginPrompt(bool) {}
    int LoginTimeout() const { return m_loginTimeout; }
    void SetLoginTimeout(int seconds) { m_loginTimeout = seconds; }
    int StatementTimeout() const { return m_statementTimeout; }
    void SetStatementTimeout(int seconds) { m_statementTimeout = std::max(0, seconds); }

    // The transport, taken at Connect():
    //  - Encrypt: "request" (or empty) is the driver's default (FreeTDS:
    //    the login encrypted when the server offers TLS, the session as the
    //    server asks; nothing encrypted against a server without TLS);
    //    "require" encrypts the whole session or refuses, before the login,
    //    a server that cannot. Letter case is ignored; any other value is
    //    refused before any attempt.
    //  - CAFile: an absolute path of a PEM file, or "system" for the
    //    system's trust store: the server's certificate must chain to it
    //    and carry the host's name (FreeTDS checks the host it connects to,
    //    an address against the certificate's addresses, a name against its
    //    names). It requires encryption, whatever Encrypt says: a server
    //    that offers none shows no certificate. Empty: the certificate is
    //    not checked.
    //  - CertHost: the name the certificate must carry, needs CAFile. With
    //    FreeTDS it can only be the host name itself (FreeTDS checks no
    //    other), anything else is refused; other drivers take it as given.
    // FreeTDS takes a CA file only from a freetds.conf: a connection with
    // one names a section of the process's private file (SERVERNAME=), see
    // prepareDriver().
    QString Encrypt() const { return m_encrypt; }
    void SetEncrypt(const QString& mode) { m_encrypt = mode; }
    QString CAFile() const { return m_caFile; }
    void SetCAFile(const QString& path) { m_caFile = path; }
    QString CertHost() const { return m_certHost; }
    void SetCertHost(const QString& name) { m_certHost = name; }
    // Whether the connection requires encryption: Encrypt "require", or a
    // CA file.
    bool encryptionRequired() const;

    // The section of the private FreeTDS configuration that the current
    // settings need: its name (as SERVERNAME= gives it) and its lines.
    // Empty when they need none (another driver, or no CA file). Throws as
    // connectionString() does for a value that file cannot carry.
    struct DriverSection
    {
        QString name;
        QByteArray body;
    };
    DriverSection driverSection() const;
    // Why FreeTDS's configuration file would not give `value` (its bytes)
    // back as it is: it ends a value at ";" or "#", drops blanks at its ends,
    // reads a run of blanks as one space and a line in 256 bytes. Empty when
    // it would. The rule for the host, instance and CA file of a connection
    // with a CA file.
    static QString driverConfigProblem(const QByteArray& value);
    // Makes ready what the driver needs for the current settings before any
    // connection: checks that the CA file can be read and holds a
    // certificate, and writes the private configuration's section. Connect()
    // does it; a caller that will connect from several threads does it
    // first on its own (the first section names the file through
    // FREETDSCONF, which must not change while another thread connects).
    // Throws as Connect() does, before any attempt.
    void prepareDriver() const;

    // The ODBC driver name; defaults to the build's driver (FreeTDS).
    QString Driver() const { return m_driver; }
    void SetDriver(const QString& driver) { m_driver = driver; }
    static QString defaultDriver();

    // How the driver reads a braced value: FreeTDS 1.3 up to the first "}"
    // followed by ";", every "}" before it kept (1.4 and later read "}}" as
    // one "}"); other drivers (Microsoft's) the standard form, "}}" for "}".
    enum class ValueQuoting
    {
        FreeTds,
        Standard
    };
    // Chosen by the driver's name (Driver(), by default the build's
    // KX_ODBC_DRIVER): a name holding "FreeTDS" or "tdsodbc" (the driver's
    // library) gets FreeTDS's rule, any other driver the standard form.
    static ValueQuoting quotingFor(const QString& driver);

    // Every value is read twice: by the driver manager (unixODBC), which
    // takes only the low byte of each UTF-16 unit ("Ž", U+017D, is "}"
    // to it, "†" a blank), and by the driver, which takes the real
    // characters. A value is written in the one form that both read alike
    // whatever the driver's version: bare when neither view holds ";",
    // starts with "{" or has blanks at its ends; braced when neither view
    // holds "}" (for the standard form: when both views hold "}" in the same
    // places, each doubled); refused otherwise, and when a view holds a
    // character of value 0.
    enum class ValueProblem
    {
        None,
        Unquotable,
        NulCharacter
    };
    struct WrittenValue
    {
        QString text; // as it stands in the connection string
        ValueProblem problem = ValueProblem::None;
    };
    // `preferBraced` braces a value that could stand bare (a driver's name).
    static WrittenValue writeValue(const QString& value, ValueQuoting quoting,
                                   bool preferBraced = false);
    // writeValue()'s text; nullopt when the value cannot be written.
    static std::optional<QString> attributeValue(const QString& value, ValueQuoting quoting);

    // The text as the driver manager reads it: the low byte of each UTF-16
    // unit, up to the first that is 0.
    static QByteArray driverManagerView(const QString& text);
    struct Attribute
    {
        QString keyword;
        QString value;
        friend bool operator==(const Attribute&, const Attribute&) = default;
    };
    // The parsers of a connection string: unixODBC's driver manager (on its
    // view, values as Latin-1 of its bytes), FreeTDS 1.3, FreeTDS 1.4 and
    // later, and the standard form of Microsoft's drivers.
    enum class Reader
    {
        DriverManager,
        FreeTds13,
        FreeTds14,
        Standard
    };
    // The attributes, in order, that `reader` takes from `cs`.
    static std::vector<Attribute> readConnectionString(const QString& cs, Reader reader);

    // How a host name reaches the driver: "host", "host,port" (separate
    // PORT attribute) or "host\instance" (left to the driver). `error` is set
    // for an empty host or a port that is not a number from 1 to 65535.
    struct HostParts
    {
        QString server;
        QString port;
        QString error;
    };
    static HostParts parseHost(const QString& host);

    // Opens with the current settings; quiet when already connected.
    void Connect();
    // Closes every query on the connection, rolls back and closes; quiet when
    // already closed, and never throws.
    void Disconnect();
    bool Connected() const;
    // Opens with the last settings when closed (used by queries).
    void ensureConnected();

    // Manual commit only; quiet in autocommit. Commit() throws on failure;
    // Rollback() on a closed connection does nothing.
    void Commit();
    void Rollback();

    // The connection string that Connect() hands to the driver, password
    // included (for diagnostics and tests; never log it). Throws, naming the
    // setting, when a value cannot be given to the driver (see writeValue()),
    // when a login, password, database, workstation or application name is
    // longer than SQL Server's 128 characters (the driver would cut it), and
    // when the finished string does not read back as exactly the intended
    // attributes to the driver manager and to every version of the driver.
    QString connectionString() const;

    // A reason why the current settings must not be used (the caller found
    // them unusable): Connect() fails with it before any attempt while it is
    // set. Empty: none.
    QString Refusal() const { return m_refusal; }
    void SetRefusal(const QString& reason) { m_refusal = reason; }

    // `text` with every piece of `password` of 4 or more characters, and the
    // whole password, replaced by "***" (letter case ignored), for messages
    // that may echo what the driver or the driver manager was given (the
    // latter as its low-byte view of the password).
    static QString masked(const QString& text, const QString& password);
    // "HOST / DATABASE" as the settings name them, for messages.
    QString target() const;

    // Key columns of a table as the driver reports them (SQLPrimaryKeys),
    // cached per table until the connection closes. Opens on demand.
    QStringList primaryKeyColumns(const QString& table);

    // Queries bound to this connection, in binding order (not owned).
    const std::vector<Query*>& queries() const { return m_queries; }

signals:
    void connectedChanged(bool connected);

private:
    friend class Query;
    struct Handles;
    void attach(Query* query);
    void detach(Query* query);
    void* nativeDbc() const;
    // Links to the server with the connection string: handles with the
    // isolation level and commit mode set; throws the driver's error.
    std::unique_ptr<Handles> open(const QString& connectionString) const;
    void beginAfterServerRollback();
    // Called when an error shows the link is gone: frees the handles without
    // talking to the server.
    void dropLink();
    bool linkDead() const;
    // Whether an opening's error says the sign-on failed once the server was
    // reached (rather than the server not being reached at all).
    static bool signOnFailed(const Error& e);
    // Why an opening failed when the settings name the cause: FreeTDS gives
    // the same texts for a certificate it does not trust and for a server
    // without the encryption that "require" demands, once the link stood
    // and before any answer of the server. Empty when the settings explain
    // nothing.
    QString transportFailure(const Error& e) const;
    // "Cannot connect to TARGET.\nThe WHAT WHY; no connection was attempted.
    // Change the WHAT.": a setting the driver must not be given.
    Error settingError(const QString& what, const QString& why) const;
    // Throws settingError() for an Encrypt, CAFile or CertHost the driver
    // cannot be given or would not honour.
    void checkTransport() const;
    void closeQueries();
    // Drops the link when `e` says it is gone, then throws `e`.
    [[noreturn]] void failed(const Error& e);

    QString m_protocol = QStringLiteral("mssql");
    QString m_hostName;
    QString m_database;
    QString m_user;
    QString m_password;
    QStringList m_properties;
    bool m_autoCommit = true;
    IsolationLevel m_isolation = IsolationLevel::tiNone;
    int m_loginTimeout = 15;
    int m_statementTimeout = 0;
    QString m_driver;
    QString m_refusal;
    QString m_encrypt;
    QString m_caFile;
    QString m_certHost;
    std::unique_ptr<Handles> m_handles;
    std::vector<Query*> m_queries;
    QHash<QString, QStringList> m_keyCache;
};

} // namespace tk::db
