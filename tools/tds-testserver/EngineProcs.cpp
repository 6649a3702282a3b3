// Stored procedures the ODBC driver calls for its catalogue functions, and
// sp_executesql for parameterized statements.
#include "Engine.h"

#include <sqlite3.h>

#include <cctype>

namespace tds {

namespace {

// Finds a procedure argument first by name, compared case-insensitively, and otherwise by position
// counted among the unnamed arguments only, since named ones are skipped when counting. For
// example, with arguments ('T', @table_owner='dbo', NULL, NULL, 'c'), position 3 yields 'c'.
// Returns null when neither lookup matches.
const Value* arg(const std::vector<Param>& p, const char* name, size_t position)
{
    for (auto& a : p)
        if (!a.name.empty() && upper(a.name) == upper(name))
            return &a.value;
    for (size_t k = 0, pos = 0; k < p.size(); ++k) {
        if (!p[k].name.empty())
            continue;
        if (pos++ == position)
            return &p[k].value;
    }
    return nullptr;
}

// Converts an argument to text: a missing or Null value gives empty text, an Int gives its decimal
// digits, and any other kind gives its s field, which Value::real leaves empty.
std::string text(const Value* v)
{
    if (!v || v->kind == Value::Null)
        return {};
    if (v->kind == Value::Int)
        return std::to_string(v->i);
    return v->s;
}

// Builds a result-set column description; precision, scale, identity and updatable keep the Column
// defaults.
Column col(const char* name, ColType t, int size, bool nullable = true)
{
    Column c;
    c.name = name;
    c.type = t;
    c.size = size;
    c.nullable = nullable;
    return c;
}

// Values sent without names take the names of the declaration list
// ("@P1 varchar(10), @P2 int") in order, as SQL Server binds them.
void nameByDeclaration(const std::string& declarations, std::vector<Param>& values)
{
    // Names are collected in declaration order, one per top-level declaration.
    std::vector<std::string> names;
    // Parenthesis depth keeps the comma in a type such as decimal(10,2) from being taken as the
    // start of a new declaration.
    int depth = 0;
    // Only the first '@' after the start or after a top-level comma is a name, so an '@' later in
    // a declaration is ignored.
    bool atStart = true;
    for (size_t i = 0; i < declarations.size(); ++i) {
        char c = declarations[i];
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == ',' && depth == 0)
            atStart = true;
        else if (c == '@' && atStart) {
            // The name runs over letters, digits and underscores, so "@P1 varchar(10)" yields
            // "@P1", including the '@'.
            size_t e = i + 1;
            while (e < declarations.size() &&
                   (std::isalnum(uint8_t(declarations[e])) || declarations[e] == '_'))
                ++e;
            names.push_back(declarations.substr(i, e - i));
            atStart = false;
            // Resumes the scan at the last character of the name; the loop increment then moves
            // past it.
            i = e - 1;
        }
    }
    // Values that already carry a name keep it and use up no declaration name; unnamed values
    // beyond the declared count stay unnamed.
    size_t next = 0;
    for (auto& v : values)
        if (v.name.empty() && next < names.size())
            v.name = names[next++];
}

} // namespace

// Lists user tables whose names match a LIKE pattern, in name order, and is the table source for
// every catalogue procedure here.
std::vector<std::string> Engine::tablesLike(const std::string& pattern)
{
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    // The escaped underscore excludes the internal sqlite_ tables, which a plain '_' wildcard
    // would not single out. If preparing fails, the list is empty.
    if (sqlite3_prepare_v2(m_db,
                           "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                           "'sqlite\\_%' ESCAPE '\\' AND name LIKE ?1 ORDER BY name",
                           -1, &s, nullptr) != SQLITE_OK)
        return out;
    // An empty pattern matches every table. SQLITE_TRANSIENT makes SQLite copy the text before the
    // temporary from c_str can go away.
    sqlite3_bind_text(s, 1, pattern.empty() ? "%" : pattern.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return out;
}

std::string Engine::statementOf(const std::string& proc, const std::vector<Param>& params) const
{
    // Index of the statement text among the arguments: 0 for sp_executesql, 2 for sp_prepexec and
    // sp_prepare after the handle and the declarations. Any other procedure gets 99, which lies
    // past any shorter argument list.
    std::string u = upper(proc);
    size_t at = u == "SP_EXECUTESQL" ? 0 : (u == "SP_PREPEXEC" || u == "SP_PREPARE") ? 2 : 99;
    if (at < params.size() && params[at].value.kind == Value::Text)
        return " " + params[at].value.s;
    // sp_execute carries only a handle, so its statement comes from the text stored when it was
    // prepared.
    if (u == "SP_EXECUTE" && !params.empty() && params[0].value.kind == Value::Int) {
        auto it = m_prepared.find(int32_t(params[0].value.i));
        if (it != m_prepared.end())
            return " " + it->second;
    }
    return {};
}

bool Engine::runProcedure(const std::string& name, const std::vector<Param>& params, Sink& sink)
{
    std::string u = upper(name);
    SqlError err;
    bool ok = true;
    // The handle is an Int in the first argument; preparing calls also take the declarations and
    // the statement, and executing calls take the values after the handle.
    if (u == "SP_PREPEXEC" || u == "SP_PREPARE" || u == "SP_EXECUTE" || u == "SP_UNPREPARE") {
        // Prepared statements: handle, [params, stmt | values...].
        bool prepares = u == "SP_PREPEXEC" || u == "SP_PREPARE";
        int32_t handle = 0;
        std::string stmt;
        size_t firstValue = 0;
        if (prepares) {
            // Preparing needs at least three arguments with text in the third; otherwise no handle
            // is allocated.
            const Value* st = params.size() > 2 ? &params[2].value : nullptr;
            if (!st || st->kind != Value::Text) {
                err = {8144, 16, 2,
                       "Procedure or function " + name + " has too many arguments specified."};
                ok = false;
            } else {
                // Handles count up from 1 per engine and are never reused within it. The
                // declarations are kept per handle so each later sp_execute can name its unnamed
                // values.
                handle = m_nextHandle++;
                m_prepared[handle] = st->s;
                m_declarations[handle] = text(&params[1].value);
                stmt = st->s;
                firstValue = 3;
            }
        } else {
            // A missing or non-Int handle fails the lookup just like an unknown one, and the
            // message then shows the handle's text or NULL.
            const Value* h = params.empty() ? nullptr : &params[0].value;
            auto it =
                h && h->kind == Value::Int ? m_prepared.find(int32_t(h->i)) : m_prepared.end();
            if (it == m_prepared.end()) {
                err = {8179, 16, 2,
                       "Could not find prepared statement with handle " +
                           (h ? text(h) : std::string("NULL")) + "."};
                ok = false;
            } else {
                handle = it->first;
                stmt = it->second;
                firstValue = 1;
                // The statement was copied into stmt before erasing, so the iterator is not used
                // after it is invalidated.
                if (u == "SP_UNPREPARE")
                    m_prepared.erase(it);
            }
        }
        if (ok) {
            // sp_prepare and sp_unprepare run nothing and report success.
            bool ran = true;
            if (u == "SP_PREPEXEC" || u == "SP_EXECUTE") {
                std::vector<Param> bound;
                for (size_t k = firstValue; k < params.size(); ++k)
                    bound.push_back(params[k]);
                nameByDeclaration(m_declarations[handle], bound);
                // runBatch reports its own errors to the sink, so this path returns directly and
                // skips the shared error handling below.
                ran = runBatch(stmt, sink, &bound);
            }
            sink.returnStatus(ran ? 0 : 1);
            // The new handle goes back as an output value named after the first argument.
            if (prepares)
                sink.outputInt(0, params.empty() ? std::string() : params[0].name, handle);
            sink.done(ran ? 0 : DoneError, 0, 0, true);
            return ran;
        }
    } else if (u == "SP_EXECUTESQL") {
        // The statement is found by name @stmt or as the first unnamed argument, but the
        // declarations and the values are taken by position: index 1, then index 2 onward.
        const Value* stmt = arg(params, "@stmt", 0);
        if (!stmt || stmt->kind != Value::Text) {
            err = {201, 16, 4,
                   "Procedure or function 'sp_executesql' expects parameter '@statement', "
                   "which was not supplied."};
            ok = false;
        } else {
            // @stmt, @params, then the values.
            std::vector<Param> bound;
            for (size_t k = 2; k < params.size(); ++k)
                bound.push_back(params[k]);
            nameByDeclaration(params.size() > 1 ? text(&params[1].value) : std::string(), bound);
            ok = runBatch(stmt->s, sink, &bound);
            sink.returnStatus(ok ? 0 : 1);
            sink.done(ok ? 0 : DoneError, 0, 0, true);
            return ok;
        }
    } else if (u == "SP_PKEYS") {
        ok = procPkeys(params, sink, err);
    } else if (u == "SP_COLUMNS" || u == "SP_COLUMNS_100") {
        ok = procColumns(params, sink, err);
    } else if (u == "SP_TABLES") {
        ok = procTables(params, sink, err);
    } else {
        // Any other name is reported as an unknown procedure.
        err = {2812, 16, 62, "Could not find stored procedure '" + name + "'."};
        ok = false;
    }
    // Errors are remembered in m_lastError, sent as a message, and closed with an in-procedure
    // DONE carrying DoneError.
    if (!ok) {
        m_lastError = err.number;
        sink.message(true, err);
        sink.done(DoneError, 0, 0, true);
        return false;
    }
    // Catalogue procedures have already sent their rows and a DONE with a count; this adds the
    // return status and the final DONE.
    sink.returnStatus(0);
    sink.done(0, 0, 0, true);
    return true;
}

bool Engine::procPkeys(const std::vector<Param>& p, Sink& sink, SqlError& err)
{
    // The table name is required and is found by name or as the first unnamed argument.
    std::string table = text(arg(p, "@table_name", 0));
    if (table.empty()) {
        err = {201, 16, 4,
               "Procedure or function 'sp_pkeys' expects parameter '@table_name', which was not "
               "supplied."};
        return false;
    }
    std::vector<Column> cols = {col("TABLE_QUALIFIER", ColType::NVarChar, 128),
                                col("TABLE_OWNER", ColType::NVarChar, 128),
                                col("TABLE_NAME", ColType::NVarChar, 128, false),
                                col("COLUMN_NAME", ColType::NVarChar, 128, false),
                                col("KEY_SEQ", ColType::Int, 2, false),
                                col("PK_NAME", ColType::NVarChar, 128)};
    // The column metadata goes out before any row, even when no table matches.
    sink.columns(cols);
    uint64_t n = 0;
    // tablesLike treats the name as a LIKE pattern, so '_' and '%' would act as wildcards; the
    // check below keeps only names equal to it apart from case.
    for (auto& t : tablesLike(table)) {
        if (upper(t) != upper(table))
            continue;
        sqlite3_stmt* s = nullptr;
        std::string q = "SELECT name, pk FROM pragma_table_info(" + quoteLiteral(t) +
                        ") WHERE pk > 0 ORDER BY pk";
        if (sqlite3_prepare_v2(m_db, q.c_str(), -1, &s, nullptr) != SQLITE_OK)
            continue;
        while (sqlite3_step(s) == SQLITE_ROW) {
            // The qualifier is the current database, the owner is always "dbo", and the key name
            // is made up as "PK_" plus the table name.
            sink.row(cols, {Value::text(m_dbName), Value::text("dbo"), Value::text(t),
                            Value::text(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))),
                            Value::integer(sqlite3_column_int(s, 1)), Value::text("PK_" + t)});
            ++n;
        }
        sqlite3_finalize(s);
    }
    sink.done(DoneMore | DoneCount, 0xC1, n, true);
    return true;
}

bool Engine::procTables(const std::vector<Param>& p, Sink& sink, SqlError&)
{
    // With no table name the pattern is empty, and tablesLike then lists every table; this
    // procedure never fails.
    std::string table = text(arg(p, "@table_name", 0));
    std::vector<Column> cols = {
        col("TABLE_QUALIFIER", ColType::NVarChar, 128), col("TABLE_OWNER", ColType::NVarChar, 128),
        col("TABLE_NAME", ColType::NVarChar, 128), col("TABLE_TYPE", ColType::VarChar, 32),
        col("REMARKS", ColType::VarChar, 254)};
    sink.columns(cols);
    uint64_t n = 0;
    for (auto& t : tablesLike(table)) {
        sink.row(cols, {Value::text(m_dbName), Value::text("dbo"), Value::text(t),
                        Value::text("TABLE"), Value::null()});
        ++n;
    }
    sink.done(DoneMore | DoneCount, 0xC1, n, true);
    return true;
}

bool Engine::procColumns(const std::vector<Param>& p, Sink& sink, SqlError& err)
{
    // The column pattern is the fourth unnamed argument and the ODBC version the fifth. The
    // version defaults to 2 and is only read from an Int value.
    std::string table = text(arg(p, "@table_name", 0));
    std::string column = text(arg(p, "@column_name", 3));
    int odbcVer = 2;
    if (const Value* v = arg(p, "@ODBCVer", 4); v && v->kind == Value::Int)
        odbcVer = int(v->i);
    if (table.empty()) {
        err = {201, 16, 4,
               "Procedure or function 'sp_columns' expects parameter '@table_name', which was "
               "not supplied."};
        return false;
    }
    std::vector<Column> cols = {col("TABLE_QUALIFIER", ColType::NVarChar, 128),
                                col("TABLE_OWNER", ColType::NVarChar, 128),
                                col("TABLE_NAME", ColType::NVarChar, 128),
                                col("COLUMN_NAME", ColType::NVarChar, 128),
                                col("DATA_TYPE", ColType::Int, 2),
                                col("TYPE_NAME", ColType::NVarChar, 128),
                                col("PRECISION", ColType::Int, 4),
                                col("LENGTH", ColType::Int, 4),
                                col("SCALE", ColType::Int, 2),
                                col("RADIX", ColType::Int, 2),
                                col("NULLABLE", ColType::Int, 2),
                                col("REMARKS", ColType::VarChar, 254),
                                col("COLUMN_DEF", ColType::NVarChar, 4000),
                                col("SQL_DATA_TYPE", ColType::Int, 2),
                                col("SQL_DATETIME_SUB", ColType::Int, 2),
                                col("CHAR_OCTET_LENGTH", ColType::Int, 4),
                                col("ORDINAL_POSITION", ColType::Int, 4),
                                col("IS_NULLABLE", ColType::VarChar, 254),
                                col("SS_DATA_TYPE", ColType::Int, 1)};
    sink.columns(cols);
    uint64_t n = 0;
    for (auto& t : tablesLike(table)) {
        sqlite3_stmt* s = nullptr;
        // An empty column name matches all columns; rows come out in declaration order, table by
        // table.
        std::string q =
            "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(" +
            quoteLiteral(t) + ") WHERE name LIKE " + quoteLiteral(column.empty() ? "%" : column) +
            " ORDER BY cid";
        if (sqlite3_prepare_v2(m_db, q.c_str(), -1, &s, nullptr) != SQLITE_OK)
            continue;
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string decl = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
            Column c;
            // Reuse the result-set typing so both views agree.
            sqlite3_stmt* probe = nullptr;
            // Selecting the column with LIMIT 0 reads no rows but lets sqlite3_column_decltype
            // report the declared type as the result-set path would see it.
            std::string pq = "SELECT " +
                             quoteIdent(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))) +
                             " FROM " + quoteIdent(t) + " LIMIT 0";
            Translation none;
            (void)none;
            // These defaults describe a plain int and stay in force if the probe cannot be
            // prepared.
            int odbcType = 4, ssType = 56, prec = 10, len = 4, scale = 0, radix = 10, sub = 0;
            std::string typeName = "int";
            if (sqlite3_prepare_v2(m_db, pq.c_str(), -1, &probe, nullptr) == SQLITE_OK) {
                const char* d = sqlite3_column_decltype(probe, 0);
                std::string dl = d ? d : "";
                std::string low = dl;
                for (auto& ch : low)
                    ch = char(std::tolower(uint8_t(ch)));
                // The base type is the lower-cased text before '('. The numbers inside are read as
                // length or precision and scale; for example "NUMERIC(10,2)" gives base numeric,
                // a=10, b=2.
                std::string base = low.substr(0, low.find('('));
                int a = 0, b = 0;
                if (auto pp = low.find('('); pp != std::string::npos)
                    std::sscanf(low.c_str() + pp + 1, "%d,%d", &a, &b);
                // Only the declared type spelled exactly INTEGER in upper case is reported as "int
                // identity"; it is also reported as not nullable below.
                if (dl == "INTEGER") {
                    typeName = "int identity";
                } else if (base == "int" || base == "integer") {
                    typeName = "int";
                } else if (base == "bigint") {
                    odbcType = -5, ssType = 63, prec = 19, len = 8, typeName = base;
                } else if (base == "smallint") {
                    odbcType = 5, ssType = 52, prec = 5, len = 2, typeName = base;
                } else if (base == "tinyint") {
                    odbcType = -6, ssType = 48, prec = 3, len = 1, typeName = base;
                } else if (base == "bit") {
                    odbcType = -7, ssType = 50, prec = 1, len = 1, radix = 0, typeName = base;
                } else if (base == "numeric" || base == "decimal") {
                    odbcType = base == "numeric" ? 2 : 3, ssType = base == "numeric" ? 108 : 106;
                    // Precision defaults to 18 and the length is precision plus 2, so
                    // NUMERIC(10,2) reports precision 10, scale 2 and length 12.
                    prec = a > 0 ? a : 18, scale = b, len = prec + 2, typeName = base;
                } else if (base == "float") {
                    odbcType = 6, ssType = 109, prec = 15, len = 8, typeName = base;
                } else if (base == "real") {
                    odbcType = 7, ssType = 109, prec = 7, len = 4, typeName = base;
                } else if (base == "datetime" || base == "date" || base == "datetime2" ||
                           base == "smalldatetime") {
                    // The datetime family is reported as datetime whatever the declared variant,
                    // and its type code depends on the ODBC version the caller asked for.
                    odbcType = odbcVer >= 3 ? 93 : 11, ssType = 111, prec = 23, len = 16;
                    scale = 3, radix = 0, sub = 3, typeName = "datetime";
                } else if (base == "nvarchar" || base == "nchar" || base == "sysname") {
                    // The length counts two bytes per character, so nvarchar(50) reports precision
                    // 50 and length 100; without a size, 4000 characters are assumed.
                    odbcType = -9, ssType = 39, prec = a > 0 ? a : 4000, len = prec * 2;
                    radix = 0, typeName = base;
                } else {
                    // Any other declared type, including none, is described as varchar with a
                    // default of 8000 characters.
                    odbcType = 12, ssType = 39, prec = a > 0 ? a : 8000, len = prec, radix = 0;
                    typeName = base.empty() ? "varchar" : base;
                }
                sqlite3_finalize(probe);
            }
            bool notNull = sqlite3_column_int(s, 3) != 0 || decl == "INTEGER";
            bool charType = odbcType == 12 || odbcType == -9;
            // SQL_DATA_TYPE repeats the type code except that 93 becomes 9.
            int dataType = odbcType == 93 ? 9 : odbcType;
            // A default expression is wrapped in parentheses, so a stored default of 0 is reported
            // as "(0)".
            Value def =
                sqlite3_column_type(s, 4) == SQLITE_NULL
                    ? Value::null()
                    : Value::text(std::string("(") +
                                  reinterpret_cast<const char*>(sqlite3_column_text(s, 4)) + ")");
            // SCALE is null for character types, RADIX and SQL_DATETIME_SUB are null when zero,
            // CHAR_OCTET_LENGTH is given only for character types, and ORDINAL_POSITION is the
            // 0-based cid plus one.
            sink.row(cols,
                     {Value::text(m_dbName), Value::text("dbo"), Value::text(t),
                      Value::text(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))),
                      Value::integer(odbcType), Value::text(typeName), Value::integer(prec),
                      Value::integer(len),
                      odbcType == 12 || odbcType == -9 ? Value::null() : Value::integer(scale),
                      radix ? Value::integer(radix) : Value::null(),
                      Value::integer(notNull ? 0 : 1), Value::null(), def, Value::integer(dataType),
                      sub ? Value::integer(sub) : Value::null(),
                      charType ? Value::integer(len) : Value::null(),
                      Value::integer(sqlite3_column_int(s, 0) + 1),
                      Value::text(notNull ? "NO" : "YES"), Value::integer(ssType)});
            ++n;
        }
        sqlite3_finalize(s);
    }
    sink.done(DoneMore | DoneCount, 0xC1, n, true);
    return true;
}

} // namespace tds
