/*
 * Emulates one SQL Server session over a SQLite file per catalogued database. open() maps a
 * catalogue name to its file, registers kx_* SQL functions that give T-SQL date and LEN behaviour
 * (dates are milliseconds from 1900-01-01), and attaches the info-schema and server views.
 * runBatch parses a batch into statements. runStatement handles IF, transactions, SET, USE, PRINT
 * and EXEC itself and translates the rest into SQLite SQL, which execSql runs, typing the result
 * columns and sending rows and done tokens to the Sink. T-SQL transaction nesting is only counted
 * in m_tranCount; a SQLite write transaction is begun lazily at the first write inside one. SQLite
 * errors are turned into SQL Server numbers by mapError.
 */
#include "Engine.h"
#include "InfoSchema.h"
#include "ServerViews.h"
#include "Wire.h"

#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tds {

namespace {

// Process-wide and atomic, so every Engine, whatever its thread, draws a distinct transaction
// descriptor; counting starts at 1.
std::atomic<uint64_t> g_nextTran{1};
// Milliseconds per day; every date here is a signed millisecond offset from 1900-01-01 00:00.
const int64_t kDayMs = 86400000;
// The default busy timeout for every opened file, also used when SET LOCK_TIMEOUT is given a
// negative value.
const int kDefaultLockWaitMs = 10000;

// Errors raised inside SQLite functions carry SQL Server's number this way.
void raise(sqlite3_context* c, int number, int severity, const std::string& text)
{
    // raise(c, 241, 16, "x") yields "kx:241:16:x", which mapError parses back into number 241,
    // severity 16 and text "x".
    std::string m = "kx:" + std::to_string(number) + ":" + std::to_string(severity) + ":" + text;
    sqlite3_result_error(c, m.c_str(), -1);
}

bool argDate(sqlite3_context* c, sqlite3_value* v, int64_t& ms)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        // A number counts as days since 1900-01-01, fraction included: 1.5 becomes 129,600,000 ms,
        // that is 1900-01-02 12:00.
        ms = int64_t(std::llround(sqlite3_value_double(v) * double(kDayMs)));
        return true;
    case SQLITE_TEXT:
        if (parseDateTime(reinterpret_cast<const char*>(sqlite3_value_text(v)), ms))
            return true;
        // Unparsable text, like a blob or NULL, ends in conversion error 241; callers return
        // without setting a result, so SQLite reports that error.
        [[fallthrough]];
    default:
        raise(c, 241, 16,
              "Conversion failed when converting date and/or time from character "
              "string.");
        return false;
    }
}

void fnGetdate(sqlite3_context* c, int, sqlite3_value**)
{
    auto* inst = static_cast<Instrument*>(sqlite3_user_data(c));
    // The time comes from the Instrument passed as user data in open(), so it follows whatever
    // clock that object keeps; this function is registered without the deterministic flag.
    sqlite3_result_text(c, formatDateTime(inst->now()).c_str(), -1, SQLITE_TRANSIENT);
}

void fnDt(sqlite3_context* c, int, sqlite3_value** v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    int64_t ms;
    if (argDate(c, v[0], ms))
        sqlite3_result_text(c, formatDateTime(ms).c_str(), -1, SQLITE_TRANSIENT);
}

std::string unitOf(sqlite3_value* v)
{
    // Exact, case-sensitive matches only; any other text, including a lower-case unit, is treated
    // as millisecond.
    std::string u = reinterpret_cast<const char*>(sqlite3_value_text(v));
    if (u == "YEAR" || u == "YY" || u == "YYYY")
        return "year";
    if (u == "QUARTER" || u == "QQ" || u == "Q")
        return "quarter";
    if (u == "MONTH" || u == "MM" || u == "M")
        return "month";
    if (u == "DAYOFYEAR" || u == "DY" || u == "Y" || u == "DAY" || u == "DD" || u == "D")
        return "day";
    if (u == "WEEK" || u == "WK" || u == "WW")
        return "week";
    if (u == "HOUR" || u == "HH")
        return "hour";
    if (u == "MINUTE" || u == "MI" || u == "N")
        return "minute";
    if (u == "SECOND" || u == "SS" || u == "S")
        return "second";
    return "millisecond";
}

int64_t unitMs(const std::string& u)
{
    // Year, quarter and month have no fixed length and fall through to 1 here; every caller
    // handles them before calling unitMs.
    if (u == "week")
        return 7 * kDayMs;
    if (u == "day")
        return kDayMs;
    if (u == "hour")
        return 3600000;
    if (u == "minute")
        return 60000;
    if (u == "second")
        return 1000;
    return 1;
}

void split(int64_t ms, int64_t& y, unsigned& m, unsigned& d, int64_t& rest)
{
    // Floor division, so times before 1900 split correctly: ms = -1 gives days = -1 and rest =
    // 86,399,999, that is 1899-12-31 23:59:59.999.
    int64_t days = ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs);
    rest = ms - days * kDayMs;
    civilFromDays(days + daysFromCivil(1900, 1, 1), y, m, d);
}

void fnDateadd(sqlite3_context* c, int, sqlite3_value** v)
{
    if (sqlite3_value_type(v[1]) == SQLITE_NULL || sqlite3_value_type(v[2]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    int64_t ms;
    if (!argDate(c, v[2], ms))
        return;
    std::string u = unitOf(v[0]);
    int64_t n = sqlite3_value_int64(v[1]);
    if (u == "year" || u == "quarter" || u == "month") {
        int64_t months = n * (u == "year" ? 12 : u == "quarter" ? 3 : 1);
        int64_t y, rest;
        unsigned m, d;
        split(ms, y, m, d, rest);
        // Months are counted on one absolute scale before being split back into a year and month:
        // 2024-01-31 plus one month gives year 2024, month 2, and the day is then clamped to 29.
        int64_t total = y * 12 + (m - 1) + months;
        // Floor division for negative totals: total = -1 gives y = -1 and m = 12.
        y = total >= 0 ? total / 12 : (total - 11) / 12;
        m = unsigned(total - y * 12 + 1);
        static const unsigned mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Gregorian leap rule, used only to clamp the day after adding months.
        unsigned last = mdays[m - 1] + (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0));
        d = std::min(d, last);
        ms = (daysFromCivil(y, m, d) - daysFromCivil(1900, 1, 1)) * kDayMs + rest;
    } else {
        ms += n * unitMs(u);
    }
    // Results outside 1753-01-01 to 9999-12-31, the datetime range, raise 517 instead of returning
    // a date.
    if (ms < (daysFromCivil(1753, 1, 1) - daysFromCivil(1900, 1, 1)) * kDayMs ||
        ms >= (daysFromCivil(10000, 1, 1) - daysFromCivil(1900, 1, 1)) * kDayMs) {
        raise(c, 517, 16, "Adding a value to a 'datetime' column caused an overflow.");
        return;
    }
    sqlite3_result_text(c, formatDateTime(ms).c_str(), -1, SQLITE_TRANSIENT);
}

void fnDatediff(sqlite3_context* c, int, sqlite3_value** v)
{
    if (sqlite3_value_type(v[1]) == SQLITE_NULL || sqlite3_value_type(v[2]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    int64_t a, b;
    if (!argDate(c, v[1], a) || !argDate(c, v[2], b))
        return;
    std::string u = unitOf(v[0]);
    int64_t ya, yb, ra, rb;
    unsigned ma, mb, da, db;
    split(a, ya, ma, da, ra);
    split(b, yb, mb, db, rb);
    int64_t r;
    // Year, quarter and month compare calendar fields only, ignoring day and time, so the year
    // difference from 2023-12-31 to 2024-01-01 is 1.
    if (u == "year")
        r = yb - ya;
    else if (u == "quarter")
        r = (yb * 4 + (mb - 1) / 3) - (ya * 4 + (ma - 1) / 3);
    else if (u == "month")
        r = (yb * 12 + mb) - (ya * 12 + ma);
    else {
        int64_t unit = unitMs(u);
        // Both instants are floored to unit boundaries before subtracting, so the day difference
        // from 23:59 to 00:01 the next day is 1.
        auto fl = [](int64_t x, int64_t q) { return x >= 0 ? x / q : -((-x + q - 1) / q); };
        r = fl(b, unit) - fl(a, unit);
    }
    sqlite3_result_int64(c, r);
}

void fnDatepart(sqlite3_context* c, int, sqlite3_value** v)
{
    if (sqlite3_value_type(v[1]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    int64_t ms;
    if (!argDate(c, v[1], ms))
        return;
    std::string u = unitOf(v[0]);
    int64_t y, rest;
    unsigned m, d;
    split(ms, y, m, d, rest);
    // Hour, minute and second come from the time of day in `rest`; every unit not listed here,
    // millisecond included, takes rest % 1000.
    int64_t r = u == "year"      ? y
                : u == "quarter" ? (m - 1) / 3 + 1
                : u == "month"   ? m
                : u == "day"     ? d
                : u == "hour"    ? rest / 3600000
                : u == "minute"  ? rest / 60000 % 60
                : u == "second"  ? rest / 1000 % 60
                                 : rest % 1000;
    sqlite3_result_int64(c, r);
}

void fnLen(sqlite3_context* c, int, sqlite3_value** v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    std::string s = reinterpret_cast<const char*>(sqlite3_value_text(v[0]));
    // Trailing spaces are not counted, as in T-SQL LEN; leading spaces are.
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    int64_t n = 0;
    // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "né" is three bytes and
    // gives 2.
    for (unsigned char ch : s)
        n += (ch & 0xC0) != 0x80;
    sqlite3_result_int64(c, n);
}

std::string lower(std::string s)
{
    for (auto& ch : s)
        ch = char(std::tolower(uint8_t(ch)));
    return s;
}

// Column metadata from a declared type such as "varchar(50)" or "numeric(10,2)".
bool typeFromDecl(const char* decl, Column& col)
{
    if (!decl)
        return false;
    std::string d = decl;
    // Checked before lowering, so only this exact spelling marks identity; "integer" in lower case
    // becomes a plain int below.
    if (d == "INTEGER") { // identity, see the CREATE TABLE translation
        col.type = ColType::Int;
        col.size = 4;
        col.identity = true;
        return true;
    }
    d = lower(d);
    std::string base = d.substr(0, d.find('('));
    int a = -1, b = -1;
    // "(max)" sets a = -2, "(10,2)" sets a = 10 and b = 2, and an argument with no leading number
    // leaves a = -1.
    if (auto p = d.find('('); p != std::string::npos) {
        std::string args = d.substr(p + 1);
        if (args.rfind("max", 0) == 0)
            a = -2;
        else if (std::sscanf(args.c_str(), "%d,%d", &a, &b) < 1)
            a = -1;
    }
    if (base == "int" || base == "integer") {
        col.type = ColType::Int;
        col.size = 4;
    } else if (base == "bigint") {
        col.type = ColType::Int;
        col.size = 8;
    } else if (base == "smallint") {
        col.type = ColType::Int;
        col.size = 2;
    } else if (base == "tinyint") {
        col.type = ColType::Int;
        col.size = 1;
    } else if (base == "bit") {
        col.type = ColType::Bit;
        col.size = 1;
    } else if (base == "numeric" || base == "decimal") {
        col.type = ColType::Numeric;
        // Precision is capped at 38 and defaults to 18; scale is capped at the precision and
        // defaults to 0, so numeric(50,60) becomes 38,38.
        col.precision = a > 0 ? std::min(a, 38) : 18;
        col.scale = b >= 0 ? std::min(b, col.precision) : 0;
    } else if (base == "money") {
        col.type = ColType::Numeric;
        col.precision = 19;
        col.scale = 4;
    } else if (base == "float") {
        col.type = ColType::Float;
        col.size = 8;
    } else if (base == "real") {
        col.type = ColType::Float;
        col.size = 4;
    } else if (base == "datetime" || base == "datetime2" || base == "smalldatetime" ||
               base == "date") {
        col.type = ColType::DateTime;
        col.size = 8;
    } else if (base == "varchar" || base == "char" || base == "text") {
        col.type = ColType::VarChar;
        // An explicit length is capped at 8000; max or text gives 8000, and a bare varchar gives
        // length 1.
        col.size = a > 0 ? std::min(a, 8000) : (a == -2 || base == "text" ? 8000 : 1);
    } else if (base == "uniqueidentifier") {
        col.type = ColType::VarChar;
        col.size = 36;
    } else if (base == "nvarchar" || base == "nchar" || base == "ntext" || base == "sysname") {
        col.type = ColType::NVarChar;
        // Same rule as varchar with a cap of 4000; sysname is always 128.
        col.size = base == "sysname" ? 128
                   : a > 0           ? std::min(a, 4000)
                                     : (a == -2 || base == "ntext" ? 4000 : 1);
    } else {
        // Unknown declared types leave the column to execSql's fallbacks: the translation's date
        // flags, then the values themselves.
        return false;
    }
    return true;
}

} // namespace

std::string Catalog::fileOf(const std::string& name) const
{
    return dataDir + "/" + name + ".sqlite";
}

const std::string* Catalog::find(const std::string& name) const
{
    // Names are stored upper-cased, so lookup ignores case; the returned catalogue spelling names
    // the file and becomes m_dbName.
    auto it = databases.find(upper(name));
    return it == databases.end() ? nullptr : &it->second;
}

Engine::Engine(const Catalog& catalog, Instrument& instrument, int spid)
    : m_catalog(catalog), m_instrument(instrument), m_spid(spid)
{}

Engine::~Engine()
{
    // A pending SQLite write transaction is rolled back before the connection closes.
    if (m_db) {
        if (m_writeTx)
            exec("ROLLBACK");
        sqlite3_close_v2(m_db);
    }
}

void Engine::setIdentity(std::string user, std::string host, std::string app)
{
    m_user = std::move(user);
    m_host = std::move(host);
    m_app = std::move(app);
}

bool Engine::exec(const char* sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Opens and prepares a connection for a catalogued database and replaces the current one only once
// it is fully ready; on any failure err is set and the current database stays open.
bool Engine::open(const std::string& database, SqlError& err)
{
    const std::string* name = m_catalog.find(database);
    if (!name) {
        err = {4060, 11, 1,
               "Cannot open database \"" + database +
                   "\" requested by the login. The login failed."};
        return false;
    }
    sqlite3* db = nullptr;
    // CREATE lets a catalogued name whose file does not exist yet start empty. NOMUTEX drops
    // SQLite's per-connection lock, so the connection must not be used by two threads at once.
    if (sqlite3_open_v2(m_catalog.fileOf(*name).c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        err = {4060, 11, 1,
               "Cannot open database \"" + database +
                   "\" requested by the login. The login failed."};
        // sqlite3_open_v2 can hand back a handle even on failure, so it is closed here.
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_busy_timeout(db, kDefaultLockWaitMs);
    // With double-quoted string literals disabled, "x" can only be an identifier, so a misspelled
    // quoted column raises an error instead of silently becoming a string.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // WAL lets readers on other connections to the same file keep reading while one writer holds
    // the write lock.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA case_sensitive_like=OFF", nullptr, nullptr, nullptr);
    const int flags = SQLITE_UTF8;
    sqlite3_create_function(db, "kx_getdate", 0, flags, &m_instrument, fnGetdate, nullptr, nullptr);
    sqlite3_create_function(db, "kx_dt", 1, flags | SQLITE_DETERMINISTIC, nullptr, fnDt, nullptr,
                            nullptr);
    sqlite3_create_function(db, "kx_dateadd", 3, flags | SQLITE_DETERMINISTIC, nullptr, fnDateadd,
                            nullptr, nullptr);
    sqlite3_create_function(db, "kx_datediff", 3, flags | SQLITE_DETERMINISTIC, nullptr, fnDatediff,
                            nullptr, nullptr);
    sqlite3_create_function(db, "kx_datepart", 2, flags | SQLITE_DETERMINISTIC, nullptr, fnDatepart,
                            nullptr, nullptr);
    sqlite3_create_function(db, "kx_len", 1, flags | SQLITE_DETERMINISTIC, nullptr, fnLen, nullptr,
                            nullptr);
    // An attach failure closes only the new handle; m_db and m_dbName are untouched, so a failed
    // USE leaves the session where it was.
    if (!attachInfoSchema(db, err) || !attachServerViews(db, err)) {
        sqlite3_close_v2(db);
        return false;
    }
    if (m_db) {
        if (m_writeTx)
            exec("ROLLBACK");
        sqlite3_close_v2(m_db);
    }
    m_db = db;
    m_writeTx = false;
    m_dbName = *name;
    // The scope holds pointers to m_user and m_dbName, so it follows later changes to them; it is
    // rebuilt on every open for the new handle.
    m_permissionScope = {m_catalog.permissions, &m_user, &m_dbName, m_db};
    registerPermissionFunctions(&m_permissionScope);
    return true;
}

SqlContext Engine::context(bool params) const
{
    SqlContext c;
    c.spid = m_spid;
    c.tranCount = m_tranCount;
    c.rowCount = m_rowCount;
    c.lastError = m_lastError;
    c.appName = m_app;
    c.hostName = m_host;
    c.dbName = m_dbName;
    c.userName = m_user;
    c.parameters = params;
    return c;
}

// Turns the connection's latest SQLite error message into a SQL Server error. Tests run in order
// and the first match wins; anything unmatched becomes 50000 with SQLite's own text.
SqlError Engine::mapError(int rc)
{
    std::string msg = sqlite3_errmsg(m_db);
    auto after = [&](const char* prefix) -> std::string {
        auto p = msg.find(prefix);
        return p == std::string::npos ? std::string() : msg.substr(p + std::strlen(prefix));
    };
    auto lastPart = [](std::string s) {
        auto p = s.rfind('.');
        return p == std::string::npos ? s : s.substr(p + 1);
    };
    // "kx:517:16:Adding..." gives {517, 16, 1, "Adding..."}; %n ensures both numbers and the third
    // colon were read before the text is taken.
    if (msg.rfind("kx:", 0) == 0) {
        int number = 0, severity = 16, used = 0;
        if (std::sscanf(msg.c_str(), "kx:%d:%d:%n", &number, &severity, &used) >= 2 && used)
            return {number, severity, 1, msg.substr(size_t(used))};
    }
    // lastPart drops qualifiers, so "main.Orders" is reported as 'Orders'.
    if (auto t = after("no such table: "); !t.empty())
        return {208, 16, 1, "Invalid object name '" + lastPart(t) + "'."};
    if (auto t = after("no such column: "); !t.empty())
        return {207, 16, 1, "Invalid column name '" + lastPart(t) + "'."};
    if (auto t = after("near \""); !t.empty())
        return syntaxErrorNear(t.substr(0, t.find('"')));
    if (msg.find("incomplete input") != std::string::npos)
        return {102, 15, 1, "Incorrect syntax near the end of the batch."};
    // Any UNIQUE failure is reported as a primary-key violation on PK_<table>.
    if (auto t = after("UNIQUE constraint failed: "); !t.empty()) {
        std::string table = t.substr(0, t.find('.'));
        return {2627, 14, 1,
                "Violation of PRIMARY KEY constraint 'PK_" + table +
                    "'. Cannot insert duplicate key in object 'dbo." + table + "'."};
    }
    if (auto t = after("NOT NULL constraint failed: "); !t.empty()) {
        std::string table = t.substr(0, t.find('.'));
        return {515, 16, 2,
                "Cannot insert the value NULL into column '" + lastPart(t) + "', table '" +
                    m_dbName + ".dbo." + table + "'; column does not allow nulls. INSERT fails."};
    }
    if (auto t = after("table "); !t.empty() && msg.find("already exists") != std::string::npos)
        return {2714, 16, 6,
                "There is already an object named '" + t.substr(0, t.find(' ')) +
                    "' in the database."};
    if (msg.find("values were supplied") != std::string::npos ||
        msg.find("values for") != std::string::npos)
        return {213, 16, 1,
                "Column name or number of supplied values does not match table definition."};
    // Reached once the busy timeout has run out without the lock being granted.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        return {1222, 16, 51, "Lock request time out period exceeded."};
    if (auto t = after("no such function: "); !t.empty())
        return {195, 15, 10, "'" + t + "' is not a recognized built-in function name."};
    return {50000, 16, 1, msg};
}

// Outside a T-SQL transaction SQLite autocommits each statement. Inside one, BEGIN IMMEDIATE takes
// the write lock at the first write, so a busy file fails here as error 1222 rather than halfway
// through a statement.
bool Engine::ensureWriteTx(SqlError& err)
{
    if (m_tranCount == 0 || m_writeTx)
        return true;
    int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        err = mapError(rc);
        return false;
    }
    m_writeTx = true;
    return true;
}

bool Engine::beginTran(Sink& sink)
{
    // Only the outermost BEGIN takes a new descriptor and tells the sink; nested ones just raise
    // the count.
    if (m_tranCount++ == 0) {
        m_tranDesc = g_nextTran++;
        sink.transaction(8, m_tranDesc, 0);
    }
    return true;
}

bool Engine::commitTran(Sink& sink, SqlError& err)
{
    if (m_tranCount == 0) {
        err = {3902, 16, 1,
               "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."};
        return false;
    }
    // Inner COMMITs only lower the count; the SQLite transaction is committed at the outermost
    // one.
    if (--m_tranCount > 0)
        return true;
    if (m_writeTx) {
        int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            err = mapError(rc);
            // A failed COMMIT rolls everything back and reports a rollback to the sink, since the
            // count has already reached 0.
            exec("ROLLBACK");
            m_writeTx = false;
            sink.transaction(10, 0, m_tranDesc);
            return false;
        }
        m_writeTx = false;
    }
    sink.transaction(9, 0, m_tranDesc);
    return true;
}

bool Engine::rollbackTran(Sink& sink, SqlError& err)
{
    if (m_tranCount == 0) {
        err = {3903, 16, 1,
               "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."};
        return false;
    }
    // ROLLBACK ends every nesting level at once, as in T-SQL.
    m_tranCount = 0;
    if (m_writeTx)
        exec("ROLLBACK");
    m_writeTx = false;
    sink.transaction(10, 0, m_tranDesc);
    return true;
}

void Engine::tmBegin(Sink& sink)
{
    beginTran(sink);
    sink.done(0, 0, 0, false);
}

bool Engine::tmCommit(bool beginNew, Sink& sink)
{
    SqlError err;
    bool ok = true;
    if (m_tranCount > 0) {
        m_tranCount = 1; // the manager's commit ends the whole transaction
        ok = commitTran(sink, err);
    }
    if (!ok)
        sink.message(true, err);
    // A new transaction is begun even when the commit failed; the done token still carries the
    // error.
    if (beginNew)
        beginTran(sink);
    sink.done(ok ? 0 : DoneError, 0, 0, false);
    return ok;
}

bool Engine::tmRollback(bool beginNew, Sink& sink)
{
    SqlError err;
    if (m_tranCount > 0)
        rollbackTran(sink, err);
    if (beginNew)
        beginTran(sink);
    // Always reports success; rollbackTran can fail only on a zero count, which the test above
    // rules out.
    sink.done(0, 0, 0, false);
    return true;
}

void Engine::abortTransaction(Sink& sink)
{
    SqlError ignored;
    if (m_tranCount > 0)
        rollbackTran(sink, ignored);
}

bool Engine::runBatch(const std::string& sql, Sink& sink, const std::vector<Param>* params)
{
    std::vector<Statement> stmts;
    SqlError err;
    // Checked first, so a session that never opened a database gets 4060 for any batch.
    if (!m_db) {
        sink.message(true, {4060, 11, 1, "No database is open."});
        sink.done(DoneError, 0, 0, false);
        return false;
    }
    if (!parseBatch(sql, stmts, err)) {
        m_lastError = err.number;
        sink.message(true, err);
        sink.done(DoneError, 0, 0, false);
        return false;
    }
    // An empty batch still ends with exactly one done token.
    if (stmts.empty()) {
        sink.done(0, 0, 0, false);
        return true;
    }
    // `i` goes by reference so IF can consume the statement it governs; the loop's ++i then moves
    // past that statement.
    for (size_t i = 0; i < stmts.size(); ++i) {
        bool last = i + 1 == stmts.size();
        // The first failing statement ends the batch; its error has already been sent, and later
        // statements never run.
        if (!runStatement(stmts, i, sink, params, last))
            return false;
    }
    return true;
}

bool Engine::runStatement(const std::vector<Statement>& all, size_t& i, Sink& sink,
                          const std::vector<Param>* params, bool last)
{
    const Statement& st = all[i];
    SqlError err;
    // DoneMore marks every done token except the batch's last.
    uint16_t more = last ? 0 : DoneMore;
    auto fail = [&](const SqlError& e) {
        m_lastError = e.number;
        sink.message(true, e);
        sink.done(DoneError, 0, 0, false);
        return false;
    };
    switch (st.kind) {
    // The condition is translated into a one-row query and run directly; a nonzero first column
    // means true.
    case StmtKind::If: {
        std::string cond;
        if (!translateCondition(st, context(params != nullptr), cond, err))
            return fail(err);
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(m_db, cond.c_str(), -1, &s, nullptr);
        bool yes = false;
        if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW)
            yes = sqlite3_column_int(s, 0) != 0;
        // Also catches a condition query that returned no row (SQLITE_DONE), which mapError
        // reports with the connection's last message.
        if (rc != SQLITE_ROW) {
            err = mapError(rc);
            sqlite3_finalize(s);
            return fail(err);
        }
        sqlite3_finalize(s);
        ++i; // the governed statement
        bool bodyLast = i + 1 == all.size();
        if (yes)
            return runStatement(all, i, sink, params, bodyLast);
        // A skipped body that would have been the batch's last statement still needs the final
        // done token.
        if (bodyLast)
            sink.done(0, 0, 0, false);
        return true;
    }
    case StmtKind::BeginTran:
        beginTran(sink);
        sink.done(more, 0, 0, false);
        return true;
    case StmtKind::Commit:
        if (!commitTran(sink, err))
            return fail(err);
        sink.done(more, 0, 0, false);
        return true;
    case StmtKind::Rollback:
        if (!rollbackTran(sink, err))
            return fail(err);
        sink.done(more, 0, 0, false);
        return true;
    case StmtKind::Set:
        if (!runSet(st, sink, err))
            return fail(err);
        sink.done(more, 0, 0, false);
        return true;
    case StmtKind::Use:
        if (!runUse(st, sink, err))
            return fail(err);
        sink.done(more, 0, 0, false);
        return true;
    case StmtKind::Print: {
        std::string text;
        // Token texts after PRINT are joined with no separator.
        for (size_t k = 1; k < st.tokens.size(); ++k)
            text += st.tokens[k].text;
        sink.message(false, {0, 0, 1, text});
        sink.done(more, 0, 0, false);
        return true;
    }
    case StmtKind::Exec: {
        // EXEC name [@p =] value, ...
        const auto& t = st.tokens;
        // EXECUTE or EXEC is optional, and a leading "dbo." is skipped before the procedure name.
        size_t k = t[0].is("EXEC") || t[0].is("EXECUTE") ? 1 : 0;
        if (k + 1 < t.size() && t[k].is("dbo") && t[k + 1].isOp("."))
            k += 2;
        if (k >= t.size() || (t[k].kind != Token::Ident && t[k].kind != Token::QuotedIdent))
            return fail(syntaxErrorNear(t.back().text));
        std::string name = t[k++].text;
        std::vector<Param> args;
        while (k < t.size()) {
            Param p;
            if (t[k].kind == Token::Variable && k + 1 < t.size() && t[k + 1].isOp("=")) {
                p.name = t[k].text;
                k += 2;
            }
            if (k >= t.size())
                return fail(syntaxErrorNear(t.back().text));
            // A minus sign is taken as a sign only when a number follows it.
            bool neg = t[k].isOp("-") && k + 1 < t.size() && t[k + 1].kind == Token::Number;
            if (neg)
                ++k;
            // Numbers without ".", "e" or "E" become integers; a bare identifier is passed as
            // text.
            if (t[k].kind == Token::String)
                p.value = Value::text(t[k].text);
            else if (t[k].kind == Token::Number)
                p.value =
                    t[k].text.find_first_of(".eE") == std::string::npos
                        ? Value::integer(std::strtoll(t[k].text.c_str(), nullptr, 10) *
                                         (neg ? -1 : 1))
                        : Value::real(std::strtod(t[k].text.c_str(), nullptr) * (neg ? -1 : 1));
            else if (t[k].is("NULL"))
                p.value = Value::null();
            else if (t[k].kind == Token::Ident)
                p.value = Value::text(t[k].text);
            else
                return fail(syntaxErrorNear(t[k].text));
            args.push_back(std::move(p));
            ++k;
            // Each value must be followed by a comma or the end; the ++k after this skips the
            // comma.
            if (k < t.size() && !t[k].isOp(","))
                return fail(syntaxErrorNear(t[k].text));
            ++k;
        }
        // runProcedure sends its own replies and done tokens.
        if (!runProcedure(name, args, sink))
            return false;
        return true;
    }
    default:
        break;
    }
    if (namesInfoSchema(st) && !prepareInfoSchema(m_db, m_dbName, st, err))
        return fail(err);
    if (namesServerViews(st) && !prepareServerViews(m_db, m_user, st, sink, err))
        return fail(err);
    if (!checkPermissions(m_permissionScope, st, err))
        return fail(err);
    // With IMPLICIT_TRANSACTIONS on, any statement other than SELECT opens a transaction before
    // translation; a SELECT opens one only if it has a FROM and translated without error, so
    // "SELECT 1" opens none.
    if (m_implicit && m_tranCount == 0 && st.kind != StmtKind::Select)
        beginTran(sink);
    Translation tr;
    if (!translate(st, context(params != nullptr), tr, err))
        return fail(err);
    if (m_implicit && m_tranCount == 0 && st.kind == StmtKind::Select) {
        for (auto& tk : st.tokens)
            if (tk.is("FROM")) {
                beginTran(sink);
                break;
            }
    }
    // Writes inside a T-SQL transaction take the SQLite write lock before any of the translated
    // SQL runs.
    if (tr.isWrite && !ensureWriteTx(err))
        return fail(err);
    // A translation can expand to several SQLite statements; all but the last get the 0xFFFF
    // marker and send no reply, and only the last carries `more`.
    for (size_t k = 0; k < tr.sql.size(); ++k)
        if (!execSql(tr.sql[k], tr, st.kind, sink, params,
                     k + 1 == tr.sql.size() ? more : uint16_t(0xFFFF)))
            return false;
    return true;
}

bool Engine::execSql(const std::string& sql, const Translation& tr, StmtKind kind, Sink& sink,
                     const std::vector<Param>* params, uint16_t more)
{
    // Read once per process; setting the variable echoes every SQLite statement to standard error.
    static const bool trace = std::getenv("TDS_TESTSERVER_TRACE") != nullptr;
    if (trace)
        std::fprintf(stderr, "sqlite: %s\n", sql.c_str());
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s, nullptr);
    auto fail = [&](int code) {
        SqlError e = mapError(code);
        sqlite3_finalize(s);
        m_lastError = e.number;
        sink.message(true, e);
        sink.done(DoneError, 0, 0, false);
        return false;
    };
    if (rc != SQLITE_OK)
        return fail(rc);
    // Parameters whose exact name does not appear in this statement are skipped, so one parameter
    // list can serve every statement of a batch.
    if (params)
        for (const Param& p : *params) {
            int idx = sqlite3_bind_parameter_index(s, p.name.c_str());
            if (!idx)
                continue;
            switch (p.value.kind) {
            case Value::Null:
                sqlite3_bind_null(s, idx);
                break;
            case Value::Int:
                sqlite3_bind_int64(s, idx, p.value.i);
                break;
            case Value::Real:
                sqlite3_bind_double(s, idx, p.value.d);
                break;
            case Value::Text:
                sqlite3_bind_text(s, idx, p.value.s.c_str(), int(p.value.s.size()),
                                  SQLITE_TRANSIENT);
                break;
            }
        }
    // Every placeholder in the statement must match a given parameter by upper-cased name, or the
    // statement fails with 137; an unnamed "?" is reported as "?".
    for (int k = 1; k <= sqlite3_bind_parameter_count(s); ++k) {
        const char* n = sqlite3_bind_parameter_name(s, k);
        bool bound = false;
        if (params && n)
            for (const Param& p : *params)
                bound = bound || upper(p.name) == upper(n);
        if (!bound) {
            sqlite3_finalize(s);
            SqlError e{137, 15, 2,
                       std::string("Must declare the scalar variable \"") + (n ? n : "?") + "\"."};
            sink.message(true, e);
            sink.done(DoneError, 0, 0, false);
            return false;
        }
    }
    const int ncol = sqlite3_column_count(s);
    std::vector<std::vector<Value>> rows;
    // All rows are read before any metadata is sent, because untyped columns are typed from their
    // values.
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        std::vector<Value> r{size_t(ncol)};
        for (int c = 0; c < ncol; ++c) {
            switch (sqlite3_column_type(s, c)) {
            case SQLITE_INTEGER:
                r[size_t(c)] = Value::integer(sqlite3_column_int64(s, c));
                break;
            case SQLITE_FLOAT:
                r[size_t(c)] = Value::real(sqlite3_column_double(s, c));
                break;
            case SQLITE_NULL:
                break;
            default:
                r[size_t(c)] = Value::text(
                    std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                size_t(sqlite3_column_bytes(s, c))));
            }
        }
        rows.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE)
        return fail(rc);
    // Helper statements are finalized here without touching the row count or last error.
    if (more == 0xFFFF) { // a helper statement of a translation: no reply of its own
        sqlite3_finalize(s);
        return true;
    }
    uint16_t curCmd = 0;
    uint64_t count = 0;
    if (ncol > 0) {
        std::vector<Column> cols{size_t(ncol)};
        for (int c = 0; c < ncol; ++c) {
            Column& col = cols[size_t(c)];
            const char* origin = sqlite3_column_origin_name(s, c);
            const char* table = sqlite3_column_table_name(s, c);
            std::string name = sqlite3_column_name(s, c);
            // Expression results such as "COUNT(*)" get an empty column name unless SQLite traces
            // them to a table column; plain aliases keep their name.
            bool plain = !name.empty() && name.find_first_of(" ()+-*/,'\"") == std::string::npos;
            col.name = origin || plain ? name : std::string();
            // Types are decided in order: declared type, then the translation's date flag, then
            // the values.
            bool typed = typeFromDecl(sqlite3_column_decltype(s, c), col);
            if (!typed && size_t(c) < tr.dateColumns.size() && tr.dateColumns[size_t(c)]) {
                col.type = ColType::DateTime;
                col.size = 8;
                typed = true;
            }
            if (!typed) {
                // Any text makes the column varchar, or nvarchar when some value does not fit
                // cp1252, sized to the longest value in UTF-16 units with a cap of 8000 or 4000.
                // Otherwise any real makes it float, and the rest are int, widened to 8 bytes when
                // a value lies outside 32 bits.
                bool anyInt = false, anyReal = false, anyText = false, wide = false;
                // Starts at 1, so a text column whose values are all empty gets length 1, never 0.
                size_t longest = 1;
                for (auto& r : rows) {
                    const Value& v = r[size_t(c)];
                    anyInt |= v.kind == Value::Int;
                    anyReal |= v.kind == Value::Real;
                    if (v.kind == Value::Text) {
                        anyText = true;
                        wide |= !fitsCp1252(v.s);
                        longest = std::max(longest, utf16Units(v.s));
                    }
                    if (v.kind == Value::Int && (v.i > INT32_MAX || v.i < INT32_MIN))
                        col.size = 8;
                }
                if (anyText) {
                    col.type = wide ? ColType::NVarChar : ColType::VarChar;
                    col.size = int(std::min<size_t>(longest, wide ? 4000 : 8000));
                } else if (anyReal) {
                    col.type = ColType::Float;
                    col.size = 8;
                } else {
                    col.type = ColType::Int;
                    (void)anyInt;
                }
            }
            // Nullability comes from the table definition only for columns SQLite traces to a
            // table. A primary key that is also an identity is never nullable, and identity
            // columns are not updatable.
            if (origin && table) {
                int notNull = 0, pk = 0, autoinc = 0;
                if (sqlite3_table_column_metadata(m_db, nullptr, table, origin, nullptr, nullptr,
                                                  &notNull, &pk, &autoinc) == SQLITE_OK) {
                    col.nullable = !notNull && !(pk && col.identity);
                    col.updatable = !col.identity;
                }
            }
        }
        sink.columns(cols);
        for (auto& r : rows)
            sink.row(cols, r);
        count = rows.size();
        curCmd = 0xC1;
    } else {
        // Row-changing statements report sqlite3_changes; other statements without a rowset report
        // 0.
        count = uint64_t(sqlite3_changes(m_db));
        curCmd = kind == StmtKind::Insert   ? 0xC3
                 : kind == StmtKind::Update ? 0xC5
                 : kind == StmtKind::Delete ? 0xC4
                                            : 0xC6;
        if (kind != StmtKind::Insert && kind != StmtKind::Update && kind != StmtKind::Delete)
            count = 0;
    }
    sqlite3_finalize(s);
    // Kept for context(), which passes them to later translations.
    m_rowCount = int64_t(count);
    m_lastError = 0;
    bool counted = ncol > 0 || kind == StmtKind::Insert || kind == StmtKind::Update ||
                   kind == StmtKind::Delete;
    // The count flag is set only for rowsets and for INSERT, UPDATE and DELETE, and never while
    // NOCOUNT is on.
    sink.done(uint16_t(more | (counted && !m_nocount ? DoneCount : 0)), curCmd, count, false);
    return true;
}

bool Engine::runSet(const Statement& st, Sink&, SqlError& err)
{
    const auto& t = st.tokens;
    // The isolation level is checked and stored, but only in m_options.
    if (t.size() >= 5 && t[1].is("TRANSACTION") && t[2].is("ISOLATION") && t[3].is("LEVEL")) {
        std::string level;
        for (size_t k = 4; k < t.size(); ++k)
            level += (level.empty() ? "" : " ") + upper(t[k].text);
        if (level != "READ COMMITTED" && level != "READ UNCOMMITTED" &&
            level != "REPEATABLE READ" && level != "SERIALIZABLE" && level != "SNAPSHOT") {
            err = syntaxErrorNear(t[4].text);
            return false;
        }
        m_options["ISOLATION"] = level;
        return true;
    }
    static const char* onOff[] = {"ANSI_NULLS",
                                  "ANSI_WARNINGS",
                                  "ANSI_PADDING",
                                  "ANSI_NULL_DFLT_ON",
                                  "ANSI_NULL_DFLT_OFF",
                                  "ANSI_DEFAULTS",
                                  "CONCAT_NULL_YIELDS_NULL",
                                  "QUOTED_IDENTIFIER",
                                  "ARITHABORT",
                                  "ARITHIGNORE",
                                  "XACT_ABORT",
                                  "CURSOR_CLOSE_ON_COMMIT",
                                  "NOCOUNT",
                                  "IMPLICIT_TRANSACTIONS",
                                  "NUMERIC_ROUNDABORT",
                                  "NO_BROWSETABLE",
                                  "FMTONLY",
                                  "NOEXEC",
                                  "PARSEONLY",
                                  "SHOWPLAN_ALL",
                                  "STATISTICS"};
    static const char* valued[] = {"TEXTSIZE",  "DATEFORMAT", "LANGUAGE",         "LOCK_TIMEOUT",
                                   "DATEFIRST", "ROWCOUNT",   "DEADLOCK_PRIORITY"};
    // SET a, b ON | SET name value
    std::vector<std::string> names;
    // Collects "SET A, B ON" style names until ON, OFF or a token that is not an identifier.
    size_t k = 1;
    for (; k < t.size(); ++k) {
        if (t[k].isOp(","))
            continue;
        if (t[k].kind != Token::Ident)
            break;
        std::string u = upper(t[k].text);
        if (u == "ON" || u == "OFF")
            break;
        bool known = false;
        for (auto o : onOff)
            known = known || u == o;
        bool isValued = false;
        for (auto o : valued)
            isValued = isValued || u == o;
        // A valued option counts only as the first name; its value is the next token, and nothing
        // after that token is checked except for LOCK_TIMEOUT.
        if (isValued && names.empty()) {
            if (k + 1 >= t.size()) {
                err = syntaxErrorNear(t[k].text);
                return false;
            }
            m_options[u] = t[k + 1].text;
            // LOCK_TIMEOUT accepts exactly one number, optionally negative. Any negative value
            // restores the 10 s default, positive values are capped at one hour, and 0 sets a zero
            // busy timeout.
            if (u == "LOCK_TIMEOUT") {
                // Waiting for another session's write lock: -1 is SQL Server's
                // "for ever", kept to the server's default bound here.
                bool neg = t[k + 1].isOp("-");
                const Token& n = t[k + (neg ? 2 : 1)];
                if (n.kind != Token::Number || k + (neg ? 3 : 2) != t.size()) {
                    err = syntaxErrorNear(n.text);
                    return false;
                }
                long ms = std::strtol(n.text.c_str(), nullptr, 10);
                sqlite3_busy_timeout(m_db, neg ? kDefaultLockWaitMs : int(std::min(ms, 3600000L)));
                return true;
            }
            // Only "SET ROWCOUNT 0" is accepted.
            if (u == "ROWCOUNT" && t[k + 1].text != "0") {
                err = {50000, 16, 1, "SET ROWCOUNT other than 0 is not supported by this server."};
                return false;
            }
            return true;
        }
        if (!known) {
            err = {195, 15, 1, "'" + t[k].text + "' is not a recognized SET option."};
            return false;
        }
        names.push_back(u);
    }
    // An ON/OFF list must name at least one option and end with exactly one ON or OFF.
    if (names.empty() || k + 1 != t.size() || !(t[k].is("ON") || t[k].is("OFF"))) {
        err = syntaxErrorNear(k < t.size() ? t[k].text : t.back().text);
        return false;
    }
    bool on = t[k].is("ON");
    for (auto& n : names) {
        // Runs before any option is stored, so a rejected SET changes nothing; these four options
        // are accepted with OFF.
        for (auto& u : names)
            if ((u == "FMTONLY" || u == "NOEXEC" || u == "PARSEONLY" || u == "SHOWPLAN_ALL") &&
                on) {
                err = {50000, 16, 1, "SET " + u + " ON is not supported by this server."};
                return false;
            }
        m_options[n] = on ? "ON" : "OFF";
        // NOCOUNT and IMPLICIT_TRANSACTIONS are mirrored into the flags that execSql and
        // runStatement read.
        if (n == "NOCOUNT")
            m_nocount = on;
        if (n == "IMPLICIT_TRANSACTIONS")
            m_implicit = on;
    }
    return true;
}

bool Engine::runUse(const Statement& st, Sink& sink, SqlError& err)
{
    // Accepts exactly "USE name".
    if (st.tokens.size() != 2) {
        err = syntaxErrorNear(st.tokens.back().text);
        return false;
    }
    std::string want = st.tokens[1].text;
    if (!m_catalog.find(want)) {
        err = {911, 16, 1,
               "Database '" + want +
                   "' does not exist. Make sure that the name is entered correctly."};
        return false;
    }
    // Refused here because open() would roll back the pending writes.
    if (m_writeTx) {
        err = {50000, 16, 1, "USE inside a transaction with pending writes is not supported."};
        return false;
    }
    std::string before = m_dbName;
    SqlError e;
    // A failed open keeps the current database and sends no database-change notice.
    if (!open(want, e)) {
        err = e;
        return false;
    }
    // The sink gets the new and old names, then the informational message 5701.
    sink.databaseChanged(m_dbName, before);
    sink.message(false, {5701, 0, 2, "Changed database context to '" + m_dbName + "'."});
    return true;
}

} // namespace tds
