// INFORMATION_SCHEMA.COLUMNS and INFORMATION_SCHEMA.TABLES, filled from the
// session's database on demand.
#include "InfoSchema.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

namespace tds {

namespace {

// The views with SQL Server's column names and types; names compare without
// regard to case, as under the server's default collation.
const char* const kCreate =
    "CREATE TABLE INFORMATION_SCHEMA.COLUMNS ("
    "TABLE_CATALOG nvarchar(128) COLLATE NOCASE, TABLE_SCHEMA nvarchar(128) COLLATE NOCASE, "
    "TABLE_NAME nvarchar(128) NOT NULL COLLATE NOCASE, "
    "COLUMN_NAME nvarchar(128) COLLATE NOCASE, ORDINAL_POSITION int, "
    "COLUMN_DEFAULT nvarchar(4000), IS_NULLABLE varchar(3) COLLATE NOCASE, "
    "DATA_TYPE nvarchar(128) COLLATE NOCASE, CHARACTER_MAXIMUM_LENGTH int, "
    "CHARACTER_OCTET_LENGTH int, NUMERIC_PRECISION tinyint, NUMERIC_PRECISION_RADIX smallint, "
    "NUMERIC_SCALE int, DATETIME_PRECISION smallint, CHARACTER_SET_CATALOG nvarchar(128), "
    "CHARACTER_SET_SCHEMA nvarchar(128), CHARACTER_SET_NAME nvarchar(128) COLLATE NOCASE, "
    "COLLATION_CATALOG nvarchar(128), COLLATION_SCHEMA nvarchar(128), "
    "COLLATION_NAME nvarchar(128) COLLATE NOCASE, DOMAIN_CATALOG nvarchar(128), "
    "DOMAIN_SCHEMA nvarchar(128), DOMAIN_NAME nvarchar(128) COLLATE NOCASE);"
    "CREATE TABLE INFORMATION_SCHEMA.TABLES ("
    "TABLE_CATALOG nvarchar(128) COLLATE NOCASE, TABLE_SCHEMA nvarchar(128) COLLATE NOCASE, "
    "TABLE_NAME nvarchar(128) NOT NULL COLLATE NOCASE, TABLE_TYPE varchar(10) COLLATE NOCASE);";

using Cell = std::optional<std::string>; // nothing: NULL

// Lower-cases byte by byte through unsigned char, so bytes above 127 reach std::tolower without a
// negative value; the argument is taken by copy and returned changed.
std::string lower(std::string s)
{
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Turns an integer into the text cell the views store, since every non-NULL fact is bound as text.
Cell number(long long n)
{
    return std::to_string(n);
}

// What the view tells of a declared type such as "varchar(50)" or
// "numeric(18,4)"; the identity column is declared "INTEGER".
struct TypeFacts
{
    std::string dataType;
    Cell maxLength, octetLength, precision, radix, scale, datetimePrecision;
    Cell charset, collation, domain;
};

// Maps a declared column type to the view's DATA_TYPE and size facts. The exact string "INTEGER"
// is tested before lower-casing, so only that spelling takes the identity-column path. "integer"
// in any other case goes through the general table below and gets the same facts.
TypeFacts factsOf(const std::string& declared)
{
    TypeFacts f;
    if (declared == "INTEGER") {
        f.dataType = "int";
        f.precision = number(10);
        f.radix = number(10);
        f.scale = number(0);
        return f;
    }
    const std::string d = lower(declared);
    // Everything before the first parenthesis, or the whole text when there is none, so
    // "numeric(18,4)" gives "numeric".
    const std::string base = d.substr(0, d.find('('));
    long a = -1, b = -1;
    bool isMax = false;
    // a and b stay -1 when the type has no arguments. "numeric(18,4)" sets a=18 and b=4, while
    // "varchar(50)" sets a=50 and leaves b at -1. "(max)" in any case sets isMax instead, and an
    // argument that does not start with a number resets a to -1.
    if (const auto p = d.find('('); p != std::string::npos) {
        isMax = d.compare(p + 1, 3, "max") == 0;
        if (!isMax && std::sscanf(d.c_str() + p + 1, "%ld,%ld", &a, &b) < 1)
            a = -1;
    }
    // sysname is reported as nvarchar and integer as int, but base keeps its own spelling so the
    // branches below can still tell them apart.
    f.dataType = base == "integer" ? "int" : base == "sysname" ? "nvarchar" : base;
    struct Exact
    {
        const char* name;
        int precision;
        int scale;
    };
    // Exact numerics with fixed precision and scale. Any match returns at once with radix 10 and
    // with no length, charset or datetime facts.
    static const Exact exact[] = {{"tinyint", 3, 0},    {"smallint", 5, 0}, {"int", 10, 0},
                                  {"integer", 10, 0},   {"bigint", 19, 0},  {"money", 19, 4},
                                  {"smallmoney", 10, 4}};
    for (const Exact& e : exact)
        if (base == e.name) {
            f.precision = number(e.precision);
            f.radix = number(10);
            f.scale = number(e.scale);
            return f;
        }
    // Missing arguments fall back to precision 18 and scale 0, so "decimal" reads as 18,0 and
    // "decimal(9)" as 9,0.
    if (base == "numeric" || base == "decimal") {
        f.precision = number(a > 0 ? a : 18);
        f.radix = number(10);
        f.scale = number(b >= 0 ? b : 0);
    } else if (base == "float" || base == "real") {
        f.precision = number(base == "real" ? 24 : 53);
        f.radix = number(2);
    } else if (base == "datetime" || base == "smalldatetime" || base == "date" ||
               base == "datetime2") {
        // datetime reports 3, and datetime2 reports its argument or 7 when it has none. date and
        // smalldatetime report 0.
        f.datetimePrecision = number(base == "datetime"    ? 3
                                     : base == "datetime2" ? (a >= 0 ? a : 7)
                                                           : 0);
    } else if (base == "varchar" || base == "char" || base == "text") {
        // Single-byte strings. max gives -1, a missing or zero length gives 1, and text gets a
        // fixed 2147483647; the octet length equals the character length.
        const long n = base == "text" ? 2147483647 : isMax ? -1 : a > 0 ? a : 1;
        f.maxLength = number(n);
        f.octetLength = number(n);
        f.charset = "iso_1";
        f.collation = "SQL_Latin1_General_CP1_CI_AS";
    } else if (base == "nvarchar" || base == "nchar" || base == "ntext" || base == "sysname") {
        // Two-byte strings: sysname is fixed at 128 characters and ntext at 1073741823. The octet
        // length doubles the character length, so nvarchar(50) gives 50 and 100 and sysname gives
        // 128 and 256. max keeps -1 for both, and ntext takes 2147483646.
        const long n = base == "ntext"     ? 1073741823
                       : base == "sysname" ? 128
                       : isMax             ? -1
                       : a > 0             ? a
                                           : 1;
        f.maxLength = number(n);
        f.octetLength = number(n < 0 ? -1 : base == "ntext" ? 2147483646 : 2 * n);
        f.charset = "UNICODE";
        f.collation = "SQL_Latin1_General_CP1_CI_AS";
        if (base == "sysname")
            f.domain = "sysname";
    }
    // Unknown types keep only dataType, with every other fact left NULL.
    return f;
}

// A default as SQL Server keeps its text: "((0))", "('x')", "(getdate())".
Cell defaultText(const unsigned char* raw)
{
    // A column without a default stays NULL in COLUMN_DEFAULT.
    if (!raw)
        return std::nullopt;
    std::string v = reinterpret_cast<const char*>(raw);
    // Any default whose text mentions kx_getdate is shown as a GETDATE() default, whatever else
    // the expression holds.
    if (v.find("kx_getdate") != std::string::npos)
        return std::string("(getdate())");
    // Text made only of digits, points and minus signs counts as a number and gets double
    // parentheses, so "0" becomes "((0))". "'x'" becomes "('x')", and an empty text gets single
    // parentheses.
    const bool numeric = !v.empty() && v.find_first_not_of("0123456789.-") == std::string::npos;
    return numeric ? "((" + v + "))" : "(" + v + ")";
}

// SQLITE_TRANSIENT makes SQLite copy the text. Callers pass temporaries, such as defaultText's
// result, that end when the call returns.
void bindCell(sqlite3_stmt* s, int at, const Cell& c)
{
    if (c)
        sqlite3_bind_text(s, at, c->c_str(), -1, SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(s, at);
}

// Always returns false so a caller can write return fail(...). The message is SQLite's latest
// error on this connection, under number 50000, severity 16, state 1.
bool fail(sqlite3* db, SqlError& err)
{
    err = {50000, 16, 1, std::string("INFORMATION_SCHEMA: ") + sqlite3_errmsg(db)};
    return false;
}

} // namespace

bool attachInfoSchema(sqlite3* db, SqlError& err)
{
    // The database is attached in memory under the name INFORMATION_SCHEMA, so
    // INFORMATION_SCHEMA.COLUMNS resolves in SQLite as a schema-qualified table. The create runs
    // only if the attach succeeded, and prepareInfoSchema refills the tables it makes.
    if (sqlite3_exec(db, "ATTACH DATABASE ':memory:' AS INFORMATION_SCHEMA", nullptr, nullptr,
                     nullptr) != SQLITE_OK ||
        sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(db, err);
    return true;
}

bool namesInfoSchema(const Statement& st)
{
    // Looks for the schema name directly followed by a dot, either as a bare word or as a quoted
    // identifier compared in upper case. The bound i + 1 < size keeps the dot lookup in range, so
    // the name as the last token never counts.
    for (size_t i = 0; i + 1 < st.tokens.size(); ++i)
        if ((st.tokens[i].is("INFORMATION_SCHEMA") ||
             (st.tokens[i].kind == Token::QuotedIdent &&
              upper(st.tokens[i].text) == "INFORMATION_SCHEMA")) &&
            st.tokens[i + 1].isOp("."))
            return true;
    return false;
}

bool prepareInfoSchema(sqlite3* db, const std::string& database, const Statement& st, SqlError& err)
{
    // Any statement kind other than SELECT that names the views is refused with error 259 before
    // anything is changed.
    if (st.kind != StmtKind::Select) {
        err = {259, 16, 1, "Ad hoc updates to system catalogs are not allowed."};
        return false;
    }
    // The views are emptied and rebuilt on every call, so they reflect tables created or altered
    // since the last statement.
    if (sqlite3_exec(db,
                     "DELETE FROM INFORMATION_SCHEMA.COLUMNS; DELETE FROM "
                     "INFORMATION_SCHEMA.TABLES",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(db, err);
    std::vector<std::string> tables;
    sqlite3_stmt* s = nullptr;
    // Lists the main database's tables in name order, leaving out SQLite's own sqlite_ tables. The
    // ESCAPE makes the underscore literal, since in LIKE it would match any character. The names
    // are collected and the statement finalized before the inserts start.
    if (sqlite3_prepare_v2(db,
                           "SELECT name FROM main.sqlite_master WHERE type='table' AND name NOT "
                           "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                           -1, &s, nullptr) != SQLITE_OK)
        return fail(db, err);
    while (sqlite3_step(s) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);

    sqlite3_stmt* addTable = nullptr;
    sqlite3_stmt* addColumn = nullptr;
    sqlite3_stmt* info = nullptr;
    // The three statements are prepared once and reset after each use. If a prepare fails, ok is
    // false, the loop never runs, and the finalize calls below still run on the handles that were
    // made. Of the 23 COLUMNS fields, the schema is always dbo and the catalog and schema of
    // character set, collation and domain are always NULL; the rest take the 16 parameters in
    // order.
    bool ok = sqlite3_prepare_v2(db,
                                 "INSERT INTO INFORMATION_SCHEMA.TABLES VALUES (?1, 'dbo', ?2, "
                                 "'BASE TABLE')",
                                 -1, &addTable, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "INSERT INTO INFORMATION_SCHEMA.COLUMNS VALUES (?1, 'dbo', ?2, "
                                 "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, NULL, NULL, "
                                 "?14, NULL, NULL, ?15, NULL, NULL, ?16)",
                                 -1, &addColumn, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "SELECT cid, name, type, \"notnull\", dflt_value FROM "
                                 "pragma_table_info(?1, 'main') ORDER BY cid",
                                 -1, &info, nullptr) == SQLITE_OK;
    // The loop stops at the first failing step, and each table gets its TABLES row before its
    // columns.
    for (size_t t = 0; ok && t < tables.size(); ++t) {
        const std::string& table = tables[t];
        sqlite3_bind_text(addTable, 1, database.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(addTable, 2, table.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(addTable) == SQLITE_DONE;
        sqlite3_reset(addTable);
        sqlite3_bind_text(info, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (ok && sqlite3_step(info) == SQLITE_ROW) {
            const std::string declared =
                reinterpret_cast<const char*>(sqlite3_column_text(info, 2));
            const TypeFacts f = factsOf(declared);
            // A column counts as NOT NULL when SQLite marks it so or when its declared type is
            // exactly INTEGER, as for the identity column.
            const bool notNull = sqlite3_column_int(info, 3) != 0 || declared == "INTEGER";
            sqlite3_bind_text(addColumn, 1, database.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(addColumn, 2, table.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(addColumn, 3,
                              reinterpret_cast<const char*>(sqlite3_column_text(info, 1)), -1,
                              SQLITE_TRANSIENT);
            sqlite3_bind_int(addColumn, 4, sqlite3_column_int(info, 0) + 1);
            bindCell(addColumn, 5, defaultText(sqlite3_column_text(info, 4)));
            bindCell(addColumn, 6, std::string(notNull ? "NO" : "YES"));
            bindCell(addColumn, 7, f.dataType);
            bindCell(addColumn, 8, f.maxLength);
            bindCell(addColumn, 9, f.octetLength);
            bindCell(addColumn, 10, f.precision);
            bindCell(addColumn, 11, f.radix);
            bindCell(addColumn, 12, f.scale);
            bindCell(addColumn, 13, f.datetimePrecision);
            bindCell(addColumn, 14, f.charset);
            bindCell(addColumn, 15, f.collation);
            bindCell(addColumn, 16, f.domain);
            ok = sqlite3_step(addColumn) == SQLITE_DONE;
            sqlite3_reset(addColumn);
        }
        sqlite3_reset(info);
    }
    // err is filled before the finalize calls, while sqlite3_errmsg still describes the failing
    // step.
    if (!ok)
        fail(db, err);
    sqlite3_finalize(addTable);
    sqlite3_finalize(addColumn);
    sqlite3_finalize(info);
    return ok;
}

} // namespace tds
