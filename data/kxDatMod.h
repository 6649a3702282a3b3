#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tk::db {
class Connection;
class Query;
} // namespace tk::db

// One database of the catalogue DB.ini, attached to the chooser item that
// shows it and never changed after loading. Texts are bytes as the file holds
// them; Login and Pswd stay scrambled. Encrypt, CAFile and CertHost are the
// transport (tk::db::Connection's settings of those names), the entry's own
// or else the shared one of section DB; empty when neither file gives one.
class TDbInfo
{
public:
    QByteArray Host;
    QByteArray Name;
    QByteArray Login;
    QByteArray Pswd;
    std::int32_t Number = 0;
    QByteArray Encrypt;
    QByteArray CAFile;
    QByteArray CertHost;
};

// What the data module needs of the database chooser: an ordered list of
// items, each a display text with its catalogue entry, and a selected
// position. The chooser owns the entries it is given.
class IDbChooser
{
public:
    virtual ~IDbChooser() = default;
    virtual int count() const = 0;
    virtual void appendItem(const QString& text, std::shared_ptr<const TDbInfo> entry) = 0;
    // nullptr when `index` is out of range.
    virtual const TDbInfo* entryAt(int index) const = 0;
    // -1 when nothing is selected.
    virtual int selectedIndex() const = 0;
    // Setting a position on an empty list leaves nothing selected, without error.
    virtual void setSelectedIndex(int index) = 0;
    // The display text of an item, for the records of changes; empty when
    // `index` is out of range or the chooser cannot tell.
    virtual QString textAt(int index) const
    {
        (void)index;
        return {};
    }
};

// The chooser as a plain list, for callers without widgets (the command-line
// tools): the items keep their entries.
class TDbList final : public IDbChooser
{
public:
    int count() const override { return static_cast<int>(m_items.size()); }
    void appendItem(const QString& text, std::shared_ptr<const TDbInfo> entry) override;
    const TDbInfo* entryAt(int index) const override;
    int selectedIndex() const override { return m_selected; }
    void setSelectedIndex(int index) override;
    // The display text of an item; empty when `index` is out of range.
    QString textAt(int index) const override;

private:
    struct Item
    {
        QString text;
        std::shared_ptr<const TDbInfo> entry;
    };
    std::vector<Item> m_items;
    int m_selected = -1;
};

// The data module: owns the console's one connection and its three queries,
// reads the catalogue, makes connection parameters, connects and keeps the
// dated parameters. GUI thread only; every call is synchronous.
class TDM : public QObject
{
    Q_OBJECT
public:
    explicit TDM(QObject* owner);
    ~TDM() override;

    // Where the errors that the statement operations catch are reported: the
    // console shows them in the modal "Error" box, a command-line tool on
    // standard error. The sink may run a nested event loop. Without one, the
    // text goes to the log (qCritical), never nowhere.
    using ErrorSink = std::function<void(const QString& text)>;
    void SetErrorSink(ErrorSink sink);

    // Catalogue: fills `chooser` from DB.ini beside the executable and selects
    // the default entry; throws "DB.ini file not found" when the file is missing.
    // Entries whose transport needs the driver's private configuration have
    // it written here, before any connection (see
    // tk::db::Connection::prepareDriver()); an entry that cannot be made
    // ready fails when it is chosen.
    void LoadDatabaseList(IDbChooser& chooser);
    // The same from an explicit catalogue file (the production path passes
    // the executable's folder).
    void LoadDatabaseListFrom(const QString& iniPath, IDbChooser& chooser);

    // Connection parameter text of the selected entry; throws a list-index
    // error when nothing is selected. After the four lines Host, Database,
    // Login and Pswd come the lines Encrypt, CAFile and CertHost of the
    // entry's transport, each only when it is given: an entry without them
    // makes the same four lines as ever.
    QByteArray GetConnectionParams(const IDbChooser& chooser);

    void ConnectTo(const QByteArray& params);
    bool IsConnected() const;
    void CloseAll();

    void SetAppStatus(std::uint8_t code);
    std::uint8_t GetAppStatus();
    QString GetExceptedUser();
    void SetExceptedUser(const QString& login);

    // Number of _Params rows of `group` and `code` valid now: the rows a read
    // takes its value from (the first one) and a write changes (all of them).
    // -1 when the read fails (reported like every statement operation).
    std::int32_t CountValidParams(int group, int code);

    bool ExecStatement(const QString& sql);
    // The first column of the first row as a 32-bit integer: 0 for no row or
    // NULL; a failed read, or a value that is no whole number within 32 bits,
    // is reported and gives -1.
    std::int32_t SelectInteger(const QString& sql);
    QString SelectText(const QString& sql);

    tk::db::Connection* Conn = nullptr;
    tk::db::Query* dstExec = nullptr;
    tk::db::Query* dstAppSessions = nullptr;
    tk::db::Query* dstPackages = nullptr;

    static const char* const SessionsSql;
    static const char* const PackagesSql;

    // Seconds the connection waits for any one reply of the server before it
    // cancels the request and reports "Timeout expired".
    static constexpr int StatementTimeout = 30;
    // Seconds an opening may take, the SQL Server clients' default: VPN links
    // and "host\instance" lookups need more than a few.
    static constexpr int LoginTimeout = 15;

    // The _Params statement templates (%s texts, %d numbers, in order) and
    // their filling with "GETDATE()" as the moment.
    static const char* const ReadTemplate;
    static const char* const WriteTemplate;
    static QString ReadStatement(const QString& column, int group, int code);
    static QString WriteStatement(const QString& column, const QString& value, int group, int code);

    // A read value as a 32-bit integer: whole numbers (also as text) within
    // the range; nothing for fractions, other texts and values beyond it.
    static std::optional<std::int32_t> wholeNumber(const QVariant& value);

    // Every status write and excepted-user write leaves one record in the
    // system journal under this identifier: the program and the user, the
    // entry, the status (and excepted user) before and after, and whether
    // the write was committed. The record never blocks and never shows
    // anything; the write goes on without a journal.
    static const char* const JournalIdentifier;
    // Reads the process-wide facts of the records (the program, the user)
    // now; a program that writes from several threads calls it first.
    static void PrepareRecords();

private:
    void reportError(const QString& text);
    // The parameter text of an entry, with its credentials unscrambled or
    // without them.
    static QByteArray paramsText(const TDbInfo& entry, bool credentials);
    // The parameter text's settings, onto `conn`.
    static void applyParams(tk::db::Connection& conn, const QByteArray& params);
    // Writes what the entry's transport needs of the driver (the private
    // configuration of FreeTDS) while no connection runs; quiet on failure.
    void prepareTransport(const TDbInfo& entry) const;

    // A write run and committed, or rolled back, without reporting.
    struct WriteResult
    {
        bool committed = false;
        int rows = -1; // rows the statement changed; -1 when unknown
        QString error; // when not committed
    };
    WriteResult runWrite(const QString& sql);
    enum class WriteKind
    {
        Status,
        ExceptedUser
    };
    void recordWrite(WriteKind kind, std::uint8_t code, const QString& login,
                     const WriteResult& result);

    ErrorSink m_errorSink;
    // What this connection last read or wrote, as the "before" of a record:
    // the status and excepted user the caller saw when it decided (no extra
    // request per write). Empty when unknown.
    std::optional<std::uint8_t> m_lastStatus;
    std::optional<QString> m_lastUser;
    // The entry of the records: the one the parameters were last made for,
    // taken on by the ConnectTo that uses them.
    struct EntryNote
    {
        QString text;
        int number = 0;
        QByteArray host;
        QByteArray name;
    };
    EntryNote m_paramsMadeFor;
    EntryNote m_entry;
    int m_errorsReported = 0;
};
