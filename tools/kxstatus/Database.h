#pragma once

#include "Catalogue.h"
#include "Cli.h"
#include "kxDatMod.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kxstatus {

// A moment as the server's clock shows it: its local time, in no known zone
// (SQL Server's datetime carries none), so it is never shown with one.
struct ServerTime
{
    QDate date;
    QTime time;
    bool isValid() const { return date.isValid() && time.isValid(); }
    // The date and time fields of a value the driver read.
    static ServerTime fromValue(const QVariant& value);
    // "2024-05-01 22:00:03" for people.
    QString human() const;
    // "2024-05-01T22:00:03.123" for JSON: ISO 8601 local time, no zone.
    QString iso() const;
};

// What the console reads on a refresh, and what lies behind it.
struct StatusState
{
    int validRows = 0;     // _Params rows (0,1) valid now
    std::uint8_t code = 0; // as the console reads it (0 when no row is valid)
    int userRows = 0;      // _Params rows (0,3) valid now
    QString exceptedUser;  // empty when none
    ServerTime serverTime;
};

struct Session
{
    QVariant id;
    QString user;
    QString host;
    ServerTime start;
};

// One catalogue entry and the data module that works on it. The data
// module's caught errors go to standard error (or, while collecting, into
// collected()) and mark the run as failed.
//
// Made, used and destroyed on one thread: the data module is a QObject of
// the thread that makes it, with its own ODBC environment and connection.
// A worker on several entries makes one per entry on its own thread and
// collects its errors, so that it prints nothing itself.
class Database
{
public:
    explicit Database(const EntrySpec& entry);
    ~Database();

    // "entry 1 "Demo" (127.0.0.1,1433, database demo)"
    QString describe() const;
    int entryNumber() const;
    QString entryText() const;
    const EntrySpec& spec() const { return m_spec; }

    // Connects to the chosen entry; Failure (ExitDatabase) when it cannot.
    void connect();
    // The same, with the driver's error text as the result (empty: connected).
    QString tryConnect();
    TDM& dm() { return *m_dm; }

    // Whether a data-module operation has reported an error since the last
    // clearFailed().
    bool failed() const { return m_failed; }
    void clearFailed()
    {
        m_failed = false;
        m_collected.clear();
    }
    // While collecting, reported errors are kept instead of printed.
    void setCollecting(bool on) { m_collecting = on; }
    QString collected() const { return m_collected.join(QStringLiteral("; ")); }
    QStringList collectedLines() const { return m_collected; }

    // The console's reads, plus the rows behind them and the server's time.
    // Errors of the data module's reads are reported (see failed()); the
    // server's time throws tk::db::Error.
    StatusState readStatus();
    // The console's sessions query, run afresh; throws tk::db::Error.
    std::vector<Session> readSessions();
    // One value of a statement of kxstatus's own (not the console's), on the
    // data module's connection; throws tk::db::Error.
    QVariant scalar(const QString& sql);

    // Whether the login holds the UPDATE permission on `table`, asked with
    // HAS_PERMS_BY_NAME: nothing is written or locked and no trigger fires.
    // Empty when the login can see no such table; throws tk::db::Error.
    std::optional<bool> mayUpdate(const QString& table);

private:
    void report(const QString& text);

    EntrySpec m_spec;
    TDbList m_chooser; // the one entry, selected
    std::unique_ptr<TDM> m_dm;
    bool m_failed = false;
    bool m_collecting = false;
    QStringList m_collected;
};

} // namespace kxstatus
