/*
 * Translates T-SQL batches into SQLite SQL. tokenize turns the text into Tokens, and parseBatch
 * groups them into Statements, split at top-level semicolons or at words that begin a new
 * statement, and gives each one a StmtKind. translate and translateCondition then rewrite one
 * Statement at a time, passing token ranges to an Emitter that quotes names, maps functions and
 * fills system variables from SqlContext. Every step returns false on failure and fills the
 * caller's SqlError with SQL Server's error text. For a SELECT, the Translation also carries one
 * date flag per select item; for CREATE TABLE, it carries extra trigger statements for date
 * columns.
 */
#include "Sql.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace tds {

// Works on a copy and upper-cases byte by byte; the cast to uint8_t keeps bytes above 0x7F from
// reaching toupper as negative values.
std::string upper(std::string s)
{
    for (auto& c : s)
        c = char(std::toupper(uint8_t(c)));
    return s;
}

// Doubles each embedded single quote, so O'Brien becomes 'O''Brien'.
std::string quoteLiteral(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// Doubles each embedded double quote, so a"b becomes "a""b"; every non-keyword identifier passes
// through here.
std::string quoteIdent(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

// Builds SQL Server's "Incorrect syntax near" error, which nearly every rejection in this file
// reports.
SqlError syntaxErrorNear(const std::string& near)
{
    return {102, 15, 1, "Incorrect syntax near '" + near + "'."};
}

// Matches only Ident tokens, ignoring case, so a bracketed [SELECT] or a string 'SELECT' never
// counts as the keyword.
bool Token::is(const char* word) const
{
    if (kind != Ident)
        return false;
    size_t n = std::char_traits<char>::length(word);
    if (text.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(uint8_t(text[i])) != std::toupper(uint8_t(word[i])))
            return false;
    return true;
}

std::string Token::shown() const
{
    switch (kind) {
    case String:
        return text;
    case QuotedIdent:
        return text;
    default:
        return text;
    }
}

namespace {

// Bytes of 0x80 and above count as letters, so UTF-8 names pass through whole; '#' lets temporary
// table names such as #t tokenize as one identifier.
bool identStart(char c)
{
    return std::isalpha(uint8_t(c)) || c == '_' || c == '#' || uint8_t(c) >= 0x80;
}

// Inside a name, digits, '@' and '$' are also allowed, although none of them may start one.
bool identPart(char c)
{
    return identStart(c) || std::isdigit(uint8_t(c)) || c == '@' || c == '$';
}

} // namespace

// Scans left to right, choosing a branch from the current character, and appends Tokens to out. It
// stops at the first error and returns false, which leaves out holding the tokens read so far.
bool tokenize(const std::string& s, std::vector<Token>& out, SqlError& err)
{
    size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        // Embedded NUL bytes are skipped like whitespace.
        if (std::isspace(uint8_t(c)) || c == '\0') {
            ++i;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            int depth = 0;
            while (i < n) {
                if (s.compare(i, 2, "/*") == 0) {
                    ++depth;
                    i += 2;
                } else if (s.compare(i, 2, "*/") == 0) {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
            // Depth stays above zero only when the text ends inside a comment.
            if (depth != 0) {
                err = {113, 15, 1, "Missing end comment mark '*/'."};
                return false;
            }
        } else if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'')) {
            // An N prefix is dropped from the text and kept only as the token's third field.
            bool national = c != '\'';
            i += national ? 2 : 1;
            std::string v;
            bool closed = false;
            while (i < n) {
                if (s[i] == '\'') {
                    // Two quotes in a row stand for one quote, so 'it''s' yields the text it's.
                    if (i + 1 < n && s[i + 1] == '\'') {
                        v += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                v += s[i++];
            }
            // The error quotes the text collected so far, as SQL Server does for an unterminated
            // string.
            if (!closed) {
                err = {105, 15, 1,
                       "Unclosed quotation mark after the character string '" + v + "'."};
                return false;
            }
            out.push_back({Token::String, v, national});
        } else if (c == '[' || c == '"') {
            // Bracketed and double-quoted names both become QuotedIdent; a doubled closer inside
            // them is a literal, so [a]]b] yields a]b.
            char close = c == '[' ? ']' : '"';
            ++i;
            std::string v;
            bool closed = false;
            while (i < n) {
                if (s[i] == close) {
                    if (i + 1 < n && s[i + 1] == close) {
                        v += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                v += s[i++];
            }
            if (!closed) {
                err = {105, 15, 1,
                       "Unclosed quotation mark after the character string '" + v + "'."};
                return false;
            }
            out.push_back({Token::QuotedIdent, v});
        } else if (c == '@') {
            // The token keeps its leading '@' or '@@', so both local and system variables reach
            // the Emitter with their prefixes.
            size_t b = i++;
            if (i < n && s[i] == '@')
                ++i;
            while (i < n && identPart(s[i]))
                ++i;
            out.push_back({Token::Variable, s.substr(b, i - b)});
        } else if (identStart(c)) {
            size_t b = i;
            while (i < n && identPart(s[i]))
                ++i;
            out.push_back({Token::Ident, s.substr(b, i - b)});
        } else if (std::isdigit(uint8_t(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(uint8_t(s[i + 1])))) {
            size_t b = i;
            // Hex literals are refused, quoting up to ten characters from the start of the number.
            if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
                err = syntaxErrorNear(s.substr(b, 10));
                return false;
            }
            // Reads an integer part, then an optional fraction. Both ".5" and "5." are accepted,
            // since either part may have no digits.
            while (i < n && std::isdigit(uint8_t(s[i])))
                ++i;
            if (i < n && s[i] == '.') {
                ++i;
                while (i < n && std::isdigit(uint8_t(s[i])))
                    ++i;
            }
            if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                size_t e = i + 1;
                if (e < n && (s[e] == '+' || s[e] == '-'))
                    ++e;
                // The exponent is taken only when digits follow, so "1e" yields the Number "1" and
                // then the Ident "e".
                if (e < n && std::isdigit(uint8_t(s[e]))) {
                    i = e;
                    while (i < n && std::isdigit(uint8_t(s[i])))
                        ++i;
                }
            }
            out.push_back({Token::Number, s.substr(b, i - b)});
        } else {
            // At most one of these pairs can match at i, so op is either that pair or the single
            // character.
            static const char* twoChar[] = {"<=", ">=", "<>", "!=", "!<", "!>"};
            std::string op(1, c);
            for (auto t : twoChar)
                if (s.compare(i, 2, t) == 0)
                    op = t;
            // A character outside this set, such as '?' or '`', ends tokenizing with a syntax
            // error.
            if (op.size() == 1 && std::string("(),.;=<>+-*/%&|^~").find(c) == std::string::npos) {
                err = syntaxErrorNear(op);
                return false;
            }
            i += op.size();
            out.push_back({Token::Op, op});
        }
    }
    return true;
}

namespace {

// Words that begin a new statement when they appear outside parentheses; parseBatch splits a batch
// at them.
const std::set<std::string> kStatementWords = {
    "SELECT",  "INSERT", "UPDATE",  "DELETE",   "CREATE",    "DROP",     "ALTER", "SET",
    "USE",     "BEGIN",  "COMMIT",  "ROLLBACK", "SAVE",      "IF",       "ELSE",  "EXEC",
    "EXECUTE", "PRINT",  "DECLARE", "WAITFOR",  "RETURN",    "TRUNCATE", "MERGE", "GRANT",
    "REVOKE",  "DENY",   "WHILE",   "GOTO",     "RAISERROR", "THROW",    "END"};

bool isStatementWord(const Token& t)
{
    return t.kind == Token::Ident && kStatementWords.count(upper(t.text)) > 0;
}

} // namespace

// Runs in two passes. First it cuts the tokens into parts, then it classifies each part by its
// leading words. The first error stops parsing, and out keeps the Statements appended before it.
bool parseBatch(const std::string& sql, std::vector<Statement>& out, SqlError& err)
{
    std::vector<Token> toks;
    if (!tokenize(sql, toks, err))
        return false;
    // parts holds one token list per statement; cur collects the statement being built.
    std::vector<std::vector<Token>> parts;
    std::vector<Token> cur;
    int depth = 0;
    // flush skips empty parts, so ";;" or a leading ';' adds no empty Statement.
    auto flush = [&]() {
        if (!cur.empty())
            parts.push_back(std::move(cur));
        cur.clear();
    };
    for (size_t i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        // Depth counts parentheses so that a ';' or SELECT inside a subquery never splits the
        // statement.
        if (t.isOp("("))
            ++depth;
        if (t.isOp(")"))
            --depth;
        // The ';' itself is dropped from every Statement.
        if (depth == 0 && t.isOp(";")) {
            flush();
            continue;
        }
        // A statement word starts a new part unless it continues the current statement. For
        // example, "INSERT INTO t SELECT 1" stays whole, while "IF @x = 1 SELECT 1" splits into
        // "IF @x = 1" and "SELECT 1".
        if (depth == 0 && !cur.empty() && isStatementWord(t)) {
            bool continues = false;
            const Token& first = cur.front();
            const Token& prev = cur.back();
            if (t.is("SELECT"))
                continues = first.is("INSERT") || prev.is("UNION") || prev.is("ALL") ||
                            prev.is("EXCEPT") || prev.is("INTERSECT");
            else if (t.is("SET"))
                continues = first.is("UPDATE");
            else if (t.is("TRANSACTION") || t.is("TRAN"))
                continues = true;
            if (!continues)
                flush();
        }
        cur.push_back(t);
    }
    flush();

    // Every part is non-empty here, so p[0] exists.
    for (auto& p : parts) {
        const Token& a = p[0];
        // Looks at the word after the first one, for two-word starts such as CREATE TABLE or BEGIN
        // TRAN.
        auto second = [&](const char* w) { return p.size() > 1 && p[1].is(w); };
        StmtKind k;
        if (a.is("SELECT"))
            k = StmtKind::Select;
        else if (a.is("INSERT"))
            k = StmtKind::Insert;
        else if (a.is("UPDATE"))
            k = StmtKind::Update;
        else if (a.is("DELETE"))
            k = StmtKind::Delete;
        else if (a.is("CREATE") && second("TABLE"))
            k = StmtKind::CreateTable;
        else if (a.is("CREATE") && (second("INDEX") || second("UNIQUE")))
            k = StmtKind::CreateIndex;
        else if (a.is("DROP") && second("TABLE"))
            k = StmtKind::DropTable;
        else if (a.is("SET"))
            k = StmtKind::Set;
        else if (a.is("USE"))
            k = StmtKind::Use;
        else if (a.is("BEGIN") && (second("TRAN") || second("TRANSACTION")))
            k = StmtKind::BeginTran;
        else if (a.is("COMMIT"))
            k = StmtKind::Commit;
        else if (a.is("ROLLBACK"))
            k = StmtKind::Rollback;
        else if (a.is("IF"))
            k = StmtKind::If;
        else if (a.is("EXEC") || a.is("EXECUTE"))
            k = StmtKind::Exec;
        else if (a.is("PRINT"))
            k = StmtKind::Print;
        else if (a.kind == Token::Ident && a.text.rfind("sp_", 0) == 0 && out.empty() &&
                 &p == &parts.front())
            k = StmtKind::Exec; // a procedure name first in the batch runs it
        else {
            // Any part whose leading words match no kind rejects the whole batch, naming its first
            // token.
            err = syntaxErrorNear(p.size() > 1 && !isStatementWord(a) ? a.text : a.text);
            return false;
        }
        out.push_back({k, std::move(p)});
    }
    // An IF is only its condition; its body is the next Statement. A batch that ends in an IF
    // therefore has no body and is rejected, naming the IF's last token.
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i].kind == StmtKind::If && i + 1 == out.size()) {
            err = syntaxErrorNear(out[i].tokens.back().text);
            return false;
        }
    return true;
}

namespace {

// Words SQL Server reserves: never taken as a function or column name.
const std::set<std::string> kKeywords = {
    "ADD",      "ALL",   "AND",    "ANY",        "AS",         "ASC",     "BETWEEN",   "BY",
    "CASE",     "CHECK", "COLUMN", "CONSTRAINT", "CROSS",      "DEFAULT", "DELETE",    "DESC",
    "DISTINCT", "ELSE",  "END",    "ESCAPE",     "EXCEPT",     "EXISTS",  "FOREIGN",   "FROM",
    "FULL",     "GROUP", "HAVING", "IN",         "INNER",      "INSERT",  "INTERSECT", "INTO",
    "IS",       "JOIN",  "KEY",    "LEFT",       "LIKE",       "NOT",     "NULL",      "ON",
    "OR",       "ORDER", "OUTER",  "PRIMARY",    "REFERENCES", "RIGHT",   "SELECT",    "SET",
    "SOME",     "TABLE", "THEN",   "TOP",        "UNION",      "UNIQUE",  "UPDATE",    "VALUES",
    "WHEN",     "WHERE", "WITH"};

// SQLite syntax that T-SQL does not have: answered as SQL Server would.
const std::set<std::string> kForeign = {
    "LIMIT",    "OFFSET", "GLOB",          "REGEXP",    "PRAGMA",  "ATTACH",
    "DETACH",   "VACUUM", "AUTOINCREMENT", "RETURNING", "NOTNULL", "INDEXED",
    "CONFLICT", "MATCH",  "REINDEX",       "ISNULL",    "COLLATE"};

// Maps a T-SQL function name to the SQLite function that is emitted in its place.
struct Fn
{
    const char* tsql;
    const char* sqlite;
    bool unitFirst; // first argument is a date part name
};

// Searched in order by Emitter::function, which compares against the upper-cased call name; names
// beginning kx_ are emitted as they stand.
const Fn kFunctions[] = {
    {"GETDATE", "kx_getdate", false},
    {"SYSDATETIME", "kx_getdate", false},
    {"CURRENT_TIMESTAMP", "kx_getdate", false},
    {"DATEADD", "kx_dateadd", true},
    {"DATEDIFF", "kx_datediff", true},
    {"DATEPART", "kx_datepart", true},
    {"ISNULL", "ifnull", false},
    {"COALESCE", "coalesce", false},
    {"NULLIF", "nullif", false},
    {"LEN", "kx_len", false},
    {"UPPER", "upper", false},
    {"LOWER", "lower", false},
    {"LTRIM", "ltrim", false},
    {"RTRIM", "rtrim", false},
    {"SUBSTRING", "substr", false},
    {"REPLACE", "replace", false},
    {"ABS", "abs", false},
    {"ROUND", "round", false},
    {"COUNT", "count", false},
    {"SUM", "sum", false},
    {"MIN", "min", false},
    {"MAX", "max", false},
    {"AVG", "avg", false},
    {"SCOPE_IDENTITY", "last_insert_rowid", false},
    {"HAS_PERMS_BY_NAME", "kx_has_perms_by_name", false},
};

// Takes an upper-cased word and accepts full date part names and their abbreviations, such as
// MONTH, MM and M.
bool isDatePart(const std::string& u)
{
    static const std::set<std::string> parts = {
        "YEAR",   "YY", "YYYY", "QUARTER", "QQ", "Q",    "MONTH",       "MM", "M",    "DAYOFYEAR",
        "DY",     "Y",  "DAY",  "DD",      "D",  "WEEK", "WK",          "WW", "HOUR", "HH",
        "MINUTE", "MI", "N",    "SECOND",  "SS", "S",    "MILLISECOND", "MS"};
    return parts.count(u) > 0;
}

// Rewrites token ranges into SQLite text one token at a time, putting a space after each. It holds
// references to the tokens, the context and the error, so it must not outlive any of them.
class Emitter
{
public:
    Emitter(const std::vector<Token>& t, const SqlContext& ctx, SqlError& err)
        : m_t(t), m_ctx(ctx), m_err(err)
    {}

    // Translates tokens [from, to) as expression text; false on error.
    bool expr(size_t from, size_t to, std::string& out)
    {
        // i can jump forward inside the loop: past "dbo .", past a hint list, or to the index
        // function() sets.
        for (size_t i = from; i < to; ++i) {
            const Token& t = m_t[i];
            // Yields the token k places ahead, or null past the end of the range, so a call never
            // looks beyond to.
            auto next = [&](size_t k) -> const Token* {
                return i + k < to ? &m_t[i + k] : nullptr;
            };
            switch (t.kind) {
            case Token::String:
                out += quoteLiteral(t.text);
                break;
            case Token::Number:
                out += t.text;
                break;
            case Token::QuotedIdent:
                out += quoteIdent(t.text);
                break;
            case Token::Op: {
                // '+' beside a string literal joins texts, as in T-SQL.
                bool joins = t.text == "+" && ((i > from && m_t[i - 1].kind == Token::String) ||
                                               (i + 1 < to && m_t[i + 1].kind == Token::String));
                // For example, 'a' + name becomes 'a' || "name"; '+' between two non-strings stays
                // arithmetic.
                out += joins ? "||" : t.text == "!=" ? "<>" : t.text;
                break;
            }
            case Token::Variable:
                if (!variable(t, out))
                    return false;
                break;
            case Token::Ident: {
                std::string u = upper(t.text);
                const Token* n1 = next(1);
                // Drops a "dbo." schema prefix so that only the bare name reaches SQLite.
                if (u == "DBO" && n1 && n1->isOp(".")) {
                    ++i;
                    continue;
                }
                if (kForeign.count(u)) {
                    m_err = syntaxErrorNear(t.text);
                    return false;
                }
                if (u == "WITH" && n1 && n1->isOp("(")) { // table hints such as NOLOCK
                    // Skips from after '(' to the closing ')', and the loop's ++i then steps past
                    // it; the hint words are never emitted.
                    size_t j = i + 2;
                    while (j < to && !m_t[j].isOp(")"))
                        ++j;
                    i = j;
                    continue;
                }
                // Without parentheses, CURRENT_TIMESTAMP becomes a kx_getdate() call; with them,
                // it goes through the function table.
                if (u == "CURRENT_TIMESTAMP" && !(n1 && n1->isOp("("))) {
                    out += "kx_getdate()";
                    break;
                }
                // A name followed by '(' is a function call unless it is a reserved word, such as
                // IN ( or VALUES (.
                if (n1 && n1->isOp("(") && !kKeywords.count(u)) {
                    if (!function(i, to, out))
                        return false;
                    --i; // function() leaves i at the first token it did not use
                    continue;
                }
                // TRUE and FALSE are not keywords here, so they are quoted as names like any other
                // identifier.
                if (u == "TRUE" || u == "FALSE")
                    out += quoteIdent(t.text);
                else if (kKeywords.count(u))
                    out += u;
                else
                    out += quoteIdent(t.text);
                break;
            }
            }
            out += ' ';
        }
        return true;
    }

private:
    // System @@ variables are replaced by literal values or SQLite expressions. Other variables
    // are passed through as they are only when ctx.parameters is set; otherwise they raise SQL
    // Server's error 137.
    bool variable(const Token& t, std::string& out)
    {
        std::string u = upper(t.text);
        if (u == "@@TRANCOUNT")
            out += std::to_string(m_ctx.tranCount);
        else if (u == "@@SPID")
            out += std::to_string(m_ctx.spid);
        else if (u == "@@ROWCOUNT")
            out += std::to_string(m_ctx.rowCount);
        else if (u == "@@ERROR")
            out += std::to_string(m_ctx.lastError);
        else if (u == "@@IDENTITY")
            out += "last_insert_rowid()";
        else if (u == "@@VERSION")
            out += quoteLiteral("Microsoft SQL Server 2019 (tds-testserver on SQLite)");
        else if (u == "@@SERVERNAME")
            out += quoteLiteral("TDSTESTSERVER");
        else if (u == "@@MAX_PRECISION")
            out += "38";
        else if (m_ctx.parameters && u.rfind("@@", 0) != 0)
            out += t.text;
        else {
            m_err = {137, 15, 2, "Must declare the scalar variable \"" + t.text + "\"."};
            return false;
        }
        return true;
    }

    // Function call at i (name, '(' ...); advances i past the name only, the
    // argument tokens are emitted by the caller's loop.
    bool function(size_t& i, size_t to, std::string& out)
    {
        // On success, function() sets i so that the caller's --i and then ++i resume exactly
        // there. Since the caller uses continue, it adds no space of its own.
        const Token& name = m_t[i];
        std::string u = upper(name.text);
        auto closes = [&](size_t at) { return at < to && m_t[at].isOp(")"); };
        // These context functions take no arguments and become string literals; for example,
        // DB_NAME() becomes 'mydb' when ctx.dbName is mydb.
        const char* info = nullptr;
        if (u == "APP_NAME")
            info = m_ctx.appName.c_str();
        else if (u == "HOST_NAME")
            info = m_ctx.hostName.c_str();
        else if (u == "DB_NAME")
            info = m_ctx.dbName.c_str();
        else if (u == "SUSER_SNAME" || u == "SUSER_NAME" || u == "ORIGINAL_LOGIN")
            info = m_ctx.userName.c_str();
        else if (u == "USER_NAME" || u == "SCHEMA_NAME")
            info = "dbo";
        if (info) {
            // Accepts only an immediate ')' at i+2; any argument produces error 174.
            if (!closes(i + 2)) {
                m_err = {174, 15, 1, "The " + u + " function requires 0 argument(s)."};
                return false;
            }
            out += quoteLiteral(info) + ' ';
            // Moves i past the name, '(' and ')'.
            i += 3;
            return true;
        }
        if (u == "CAST")
            return cast(i, to, out);
        for (const Fn& f : kFunctions) {
            if (u != f.tsql)
                continue;
            out += f.sqlite;
            out += "( ";
            // Moves i past the name and '('. The caller then emits the arguments and the closing
            // ')'.
            i += 2;
            if (f.unitFirst) {
                if (i >= to || m_t[i].kind != Token::Ident || !isDatePart(upper(m_t[i].text))) {
                    m_err = {155, 15, 1,
                             "'" + (i < to ? m_t[i].text : std::string()) +
                                 "' is not a recognized " + u + " option."};
                    return false;
                }
                // The date part becomes an upper-cased string argument. For example, DATEADD(day,
                // 1, d) becomes kx_dateadd( 'DAY' , 1 , "d" ) .
                out += quoteLiteral(upper(m_t[i].text)) + ' ';
                ++i;
            }
            return true;
        }
        m_err = {195, 15, 10, "'" + name.text + "' is not a recognized built-in function name."};
        return false;
    }

    // Consumes the whole CAST, through its closing parenthesis, and emits SQLite's CAST, or a
    // kx_dt call for DATETIME. A length such as VARCHAR(10) is dropped, so CAST(x AS VARCHAR(10))
    // becomes CAST( "x" AS TEXT ).
    bool cast(size_t& i, size_t to, std::string& out)
    {
        // CAST ( expr AS type [ ( n [, m] ) ] )
        size_t open = i + 1, depth = 0, as = 0, close = 0;
        // Finds the ')' that closes the CAST and the first AS at the outer level, so an AS inside
        // a nested call is ignored.
        for (size_t j = open; j < to; ++j) {
            if (m_t[j].isOp("("))
                ++depth;
            else if (m_t[j].isOp(")") && --depth == 0) {
                close = j;
                break;
            } else if (depth == 1 && m_t[j].is("AS") && !as)
                as = j;
        }
        // Needs an AS with a type name after it, before the closing parenthesis.
        if (!as || !close || as + 1 >= close || m_t[as + 1].kind != Token::Ident) {
            m_err = syntaxErrorNear("CAST");
            return false;
        }
        std::string ty = upper(m_t[as + 1].text), target;
        if (ty == "INT" || ty == "BIGINT" || ty == "SMALLINT" || ty == "TINYINT" || ty == "BIT")
            target = "INTEGER";
        else if (ty == "FLOAT" || ty == "REAL" || ty == "NUMERIC" || ty == "DECIMAL" ||
                 ty == "MONEY")
            target = "REAL";
        else if (ty == "VARCHAR" || ty == "NVARCHAR" || ty == "CHAR" || ty == "NCHAR")
            target = "TEXT";
        else if (ty == "DATETIME") {
            // DATETIME targets call kx_dt on the inner expression instead of using CAST.
            out += "kx_dt( ";
            if (!expr(open + 1, as, out))
                return false;
            out += ") ";
            i = close + 1;
            return true;
        } else {
            m_err = {243, 16, 1, "Type " + m_t[as + 1].text + " is not a defined system type."};
            return false;
        }
        out += "CAST( ";
        if (!expr(open + 1, as, out))
            return false;
        out += "AS " + target + " ) ";
        i = close + 1;
        return true;
    }

    const std::vector<Token>& m_t;
    const SqlContext& m_ctx;
    SqlError& m_err;
};

// Returns the index of the ')' that closes the '(' at open, counting nesting; returns npos if the
// tokens end first.
size_t matching(const std::vector<Token>& t, size_t open)
{
    int depth = 0;
    for (size_t j = open; j < t.size(); ++j) {
        if (t[j].isOp("("))
            ++depth;
        else if (t[j].isOp(")") && --depth == 0)
            return j;
    }
    return std::string::npos;
}

// Reports whether a select item, given as tokens [from, to), is a date: it starts with a
// date-returning function, or it is a CAST with AS DATETIME somewhere in the range.
bool startsDate(const std::vector<Token>& t, size_t from, size_t to)
{
    if (from >= to || t[from].kind != Token::Ident)
        return false;
    std::string u = upper(t[from].text);
    if (u == "GETDATE" || u == "SYSDATETIME" || u == "CURRENT_TIMESTAMP" || u == "DATEADD")
        return true;
    if (u == "CAST")
        for (size_t j = from; j + 1 < to; ++j)
            if (t[j].is("AS") && t[j + 1].is("DATETIME"))
                return true;
    return false;
}

// Works on a copy, because TOP is cut out of the tokens. It fills out.dateColumns, then emits the
// whole statement in one Emitter pass, adding a LIMIT for TOP.
bool translateSelect(const std::vector<Token>& t, const SqlContext& ctx, Translation& out,
                     SqlError& err)
{
    std::vector<Token> toks = t;
    std::string limit;
    // TOP can only follow SELECT or SELECT DISTINCT.
    size_t at = 1;
    if (at < toks.size() && toks[at].is("DISTINCT"))
        ++at;
    if (at < toks.size() && toks[at].is("TOP")) {
        size_t e = at + 1;
        // Accepts both TOP n and TOP (n); inside parentheses, only a single token is allowed.
        if (e < toks.size() && toks[e].isOp("(") && e + 2 < toks.size() && toks[e + 2].isOp(")")) {
            limit = toks[e + 1].text;
            e += 3;
        } else if (e < toks.size()) {
            limit = toks[e].text;
            e += 1;
        }
        // n must be plain digits, and PERCENT is refused. For example, SELECT TOP 5 a FROM t
        // becomes SELECT "a" FROM "t" LIMIT 5.
        if (limit.empty() || limit.find_first_not_of("0123456789") != std::string::npos ||
            (e < toks.size() && toks[e].is("PERCENT"))) {
            err = syntaxErrorNear("TOP");
            return false;
        }
        toks.erase(toks.begin() + long(at), toks.begin() + long(e));
    }
    // Select items, for the columns whose type SQLite cannot tell.
    int depth = 0;
    size_t itemStart = at;
    bool star = false;
    // j runs up to toks.size() inclusive, so the last item is closed even when no FROM follows.
    for (size_t j = at; j <= toks.size(); ++j) {
        bool end = j == toks.size() || (depth == 0 && (toks[j].is("FROM") || toks[j].is("INTO") ||
                                                       toks[j].is("WHERE") || toks[j].is("ORDER") ||
                                                       toks[j].is("GROUP") || toks[j].is("UNION")));
        if (end || (depth == 0 && toks[j].isOp(","))) {
            // Pushes one flag per item, in select order. Items end at top-level commas or at the
            // first clause word.
            out.dateColumns.push_back(startsDate(toks, itemStart, j));
            // A lone * item, or one ending in '*' such as t.*, is marked as a star.
            if (j == itemStart + 1 && toks[itemStart].isOp("*"))
                star = true;
            if (j > itemStart + 2 && toks[j - 1].isOp("*"))
                star = true;
            itemStart = j + 1;
            if (end)
                break;
            continue;
        }
        if (toks[j].isOp("("))
            ++depth;
        else if (toks[j].isOp(")"))
            --depth;
    }
    // With a star, the column count is unknown, so no per-item flags are kept.
    if (star)
        out.dateColumns.clear();
    // Any INTO is refused, even one inside a subquery.
    for (auto& tk : toks)
        if (tk.is("INTO")) {
            err = syntaxErrorNear("INTO");
            return false;
        }
    std::string sql;
    Emitter em(toks, ctx, err);
    if (!em.expr(0, toks.size(), sql))
        return false;
    if (!limit.empty())
        sql += "LIMIT " + limit;
    out.sql.push_back(sql);
    return true;
}

// Character types; translateCreate gives columns of these types NOCASE collation.
bool isCharType(const std::string& u)
{
    return u == "VARCHAR" || u == "NVARCHAR" || u == "CHAR" || u == "NCHAR" || u == "TEXT" ||
           u == "NTEXT" || u == "SYSNAME";
}

// Type names CREATE TABLE accepts for a column; any other name raises error 2715.
bool knownType(const std::string& u)
{
    static const std::set<std::string> types = {
        "INT",       "INTEGER",       "BIGINT", "SMALLINT", "TINYINT",         "BIT",
        "NUMERIC",   "DECIMAL",       "FLOAT",  "REAL",     "MONEY",           "DATETIME",
        "DATETIME2", "SMALLDATETIME", "DATE",   "VARCHAR",  "NVARCHAR",        "CHAR",
        "NCHAR",     "TEXT",          "NTEXT",  "SYSNAME",  "UNIQUEIDENTIFIER"};
    return types.count(u) > 0;
}

// Rewrites CREATE TABLE into SQLite DDL. First it adds the table statement, then two triggers for
// each date column. Column types keep their lower-cased T-SQL spelling, except identity columns.
bool translateCreate(const std::vector<Token>& t, const SqlContext& ctx, Translation& out,
                     SqlError& err)
{
    // CREATE TABLE [dbo.]name ( definitions )
    size_t i = 2;
    // Starts at index 2, after CREATE TABLE, and skips an optional "dbo." prefix.
    if (i + 1 < t.size() && t[i].is("dbo") && t[i + 1].isOp("."))
        i += 2;
    if (i >= t.size() || (t[i].kind != Token::Ident && t[i].kind != Token::QuotedIdent)) {
        err = syntaxErrorNear(i < t.size() ? t[i].text : "TABLE");
        return false;
    }
    const std::string table = t[i].text;
    size_t open = i + 1;
    size_t close = open < t.size() && t[open].isOp("(") ? matching(t, open) : std::string::npos;
    // The definition list must be parenthesized and must end the statement.
    if (close == std::string::npos || close + 1 != t.size()) {
        err = syntaxErrorNear(open < t.size() ? t[std::min(close, t.size() - 1)].text : table);
        return false;
    }
    std::vector<std::pair<size_t, size_t>> defs;
    int depth = 0;
    size_t b = open + 1;
    // Splits the definitions at top-level commas; a comma inside DECIMAL(10,2) does not split.
    for (size_t j = open + 1; j < close; ++j) {
        if (t[j].isOp("("))
            ++depth;
        else if (t[j].isOp(")"))
            --depth;
        else if (depth == 0 && t[j].isOp(",")) {
            defs.push_back({b, j});
            b = j + 1;
        }
    }
    defs.push_back({b, close});
    std::vector<std::string> dateCols;
    std::string sql = "CREATE TABLE " + quoteIdent(table) + " ( ";
    Emitter em(t, ctx, err);
    for (size_t d = 0; d < defs.size(); ++d) {
        auto [from, to] = defs[d];
        // An empty definition, as in "(a INT,)", is a syntax error.
        if (from >= to) {
            err = syntaxErrorNear(")");
            return false;
        }
        if (d)
            sql += ", ";
        const Token& first = t[from];
        // Table constraints are copied through the Emitter without CLUSTERED or NONCLUSTERED,
        // which SQLite does not accept.
        if (first.is("CONSTRAINT") || first.is("PRIMARY") || first.is("UNIQUE") ||
            first.is("FOREIGN") || first.is("CHECK")) {
            std::vector<Token> rest;
            for (size_t j = from; j < to; ++j)
                if (!t[j].is("CLUSTERED") && !t[j].is("NONCLUSTERED"))
                    rest.push_back(t[j]);
            Emitter e2(rest, ctx, err);
            std::string part;
            if (!e2.expr(0, rest.size(), part))
                return false;
            sql += part;
            continue;
        }
        if (first.kind != Token::Ident && first.kind != Token::QuotedIdent) {
            err = syntaxErrorNear(first.text);
            return false;
        }
        // Each column needs a name followed by a known type. The error number counts columns from
        // 1 over the whole list, constraints included.
        if (from + 1 >= to || t[from + 1].kind != Token::Ident ||
            !knownType(upper(t[from + 1].text))) {
            if (from + 1 < to)
                err = {2715, 16, 6,
                       "Column, parameter, or variable #" + std::to_string(d + 1) +
                           ": Cannot find data type " + t[from + 1].text + "."};
            else
                err = syntaxErrorNear(first.text);
            return false;
        }
        std::string ty = upper(t[from + 1].text);
        std::string typeText = t[from + 1].text;
        // Column types other than identity are written in lower case. Per the existing comment
        // below, the upper-case INTEGER that identity columns get is what marks them.
        for (auto& c : typeText)
            c = char(std::tolower(uint8_t(c)));
        size_t j = from + 2;
        // Only numbers, commas and MAX may appear in the size list, so VARCHAR(MAX) becomes
        // varchar(max).
        if (j < to && t[j].isOp("(")) {
            size_t m = matching(t, j);
            if (m == std::string::npos || m >= to) {
                err = syntaxErrorNear(t[j].text);
                return false;
            }
            typeText += "(";
            for (size_t k = j + 1; k < m; ++k) {
                if (t[k].is("MAX"))
                    typeText += "max";
                else if (t[k].kind == Token::Number || t[k].isOp(","))
                    typeText += t[k].text;
                else {
                    err = syntaxErrorNear(t[k].text);
                    return false;
                }
            }
            typeText += ")";
            j = m + 1;
        }
        bool identity = false;
        std::string tail;
        for (size_t k = j; k < to; ++k) {
            if (t[k].is("IDENTITY")) {
                // IDENTITY and its optional (seed, increment) are consumed and never emitted.
                identity = true;
                if (k + 1 < to && t[k + 1].isOp("("))
                    k = matching(t, k + 1);
                if (k == std::string::npos || k >= to) {
                    err = syntaxErrorNear("IDENTITY");
                    return false;
                }
                continue;
            }
            if (t[k].is("CLUSTERED") || t[k].is("NONCLUSTERED"))
                continue;
            // A PRIMARY KEY after IDENTITY is dropped, because the identity replacement already
            // declares the key.
            if (identity && t[k].is("PRIMARY") && k + 1 < to && t[k + 1].is("KEY")) {
                ++k;
                continue;
            }
            // Three forms of DEFAULT are handled: a parenthesized expression, a call such as
            // GETDATE(), or a single token with an optional leading minus. DEFAULT -1 becomes
            // DEFAULT ( - 1 ).
            if (t[k].is("DEFAULT")) {
                // SQLite wants an expression default in parentheses.
                size_t e = k + 1;
                if (e < to && t[e].isOp("(")) {
                    e = matching(t, e);
                    if (e == std::string::npos || e >= to) {
                        err = syntaxErrorNear("DEFAULT");
                        return false;
                    }
                    ++e;
                } else if (e + 1 < to && t[e].kind == Token::Ident && t[e + 1].isOp("(")) {
                    e = matching(t, e + 1);
                    if (e == std::string::npos || e >= to) {
                        err = syntaxErrorNear("DEFAULT");
                        return false;
                    }
                    ++e;
                } else {
                    ++e;
                    if (k + 1 < to && t[k + 1].isOp("-"))
                        ++e;
                }
                tail += "DEFAULT ( ";
                if (!em.expr(k + 1, std::min(e, to), tail))
                    return false;
                tail += ") ";
                // Set so that the loop's ++k lands on the first token after the default.
                k = e - 1;
                continue;
            }
            // Each remaining token, such as NOT NULL, is translated on its own.
            if (!em.expr(k, k + 1, tail))
                return false;
        }
        sql += quoteIdent(first.text) + ' ';
        if (identity) {
            // Only these four type names may carry IDENTITY.
            if (ty != "INT" && ty != "BIGINT" && ty != "SMALLINT" && ty != "NUMERIC") {
                err = {2749, 16, 2,
                       "Identity column '" + first.text +
                           "' must be of data type int, bigint, smallint, tinyint, or decimal "
                           "or numeric with a scale of 0, and constrained to be nonnullable."};
                return false;
            }
            // Upper case marks the identity column for the metadata.
            sql += "INTEGER PRIMARY KEY AUTOINCREMENT ";
        } else {
            sql += typeText + ' ';
            // NOCASE makes text comparisons ignore ASCII case.
            if (isCharType(ty))
                sql += "COLLATE NOCASE ";
        }
        sql += tail;
        if (ty == "DATETIME" || ty == "DATETIME2" || ty == "SMALLDATETIME" || ty == "DATE")
            dateCols.push_back(first.text);
    }
    sql += ")";
    out.sql.push_back(sql);
    // Stored dates keep one text form so that they compare as dates.
    for (auto& c : dateCols) {
        std::string q = quoteIdent(c), tq = quoteIdent(table);
        out.sql.push_back("CREATE TRIGGER " + quoteIdent("kx_dt_i_" + table + "_" + c) +
                          " AFTER INSERT ON " + tq + " WHEN NEW." + q + " IS NOT kx_dt(NEW." + q +
                          ") BEGIN UPDATE " + tq + " SET " + q + " = kx_dt(NEW." + q +
                          ") WHERE rowid = NEW.rowid; END");
        out.sql.push_back("CREATE TRIGGER " + quoteIdent("kx_dt_u_" + table + "_" + c) +
                          " AFTER UPDATE OF " + q + " ON " + tq + " WHEN NEW." + q +
                          " IS NOT kx_dt(NEW." + q + ") BEGIN UPDATE " + tq + " SET " + q +
                          " = kx_dt(NEW." + q + ") WHERE rowid = NEW.rowid; END");
    }
    return true;
}

} // namespace

// Dispatches by kind. SELECT and CREATE TABLE have their own translators; the other data and
// schema writes share one path. Every write sets out.isWrite, and any other kind gets a syntax
// error.
bool translate(const Statement& st, const SqlContext& ctx, Translation& out, SqlError& err)
{
    const auto& t = st.tokens;
    switch (st.kind) {
    case StmtKind::Select:
        return translateSelect(t, ctx, out, err);
    case StmtKind::CreateTable:
        out.isWrite = true;
        return translateCreate(t, ctx, out, err);
    case StmtKind::Insert:
    case StmtKind::Update:
    case StmtKind::Delete:
    case StmtKind::CreateIndex:
    case StmtKind::DropTable: {
        out.isWrite = true;
        std::vector<Token> toks = t;
        // A second token of OR, as in INSERT OR REPLACE, is refused.
        if (toks.size() > 1 && toks[1].is("OR")) {
            err = syntaxErrorNear("OR");
            return false;
        }
        // T-SQL lets INTO and FROM be left out.
        if (st.kind == StmtKind::Insert && toks.size() > 1 && !toks[1].is("INTO"))
            toks.insert(toks.begin() + 1, Token{Token::Ident, "INTO"});
        if (st.kind == StmtKind::Delete && toks.size() > 1 && !toks[1].is("FROM"))
            toks.insert(toks.begin() + 1, Token{Token::Ident, "FROM"});
        // UPDATE TOP is refused.
        if (st.kind == StmtKind::Update && toks.size() > 1 && toks[1].is("TOP")) {
            err = syntaxErrorNear("TOP");
            return false;
        }
        std::string sql;
        size_t from = 0;
        // The leading keywords are copied in upper case, and CLUSTERED and NONCLUSTERED are
        // dropped from among them. The rest goes through the Emitter.
        if (st.kind == StmtKind::CreateIndex || st.kind == StmtKind::DropTable) {
            // Keywords of the head are kept as they are.
            for (; from < toks.size() &&
                   (toks[from].is("CREATE") || toks[from].is("UNIQUE") || toks[from].is("INDEX") ||
                    toks[from].is("DROP") || toks[from].is("TABLE") || toks[from].is("CLUSTERED") ||
                    toks[from].is("NONCLUSTERED"));
                 ++from)
                if (!toks[from].is("CLUSTERED") && !toks[from].is("NONCLUSTERED"))
                    sql += upper(toks[from].text) + ' ';
        } else {
            sql += upper(toks[0].text) + ' ';
            from = 1;
        }
        Emitter em(toks, ctx, err);
        // The table of INSERT INTO t (cols) is not a function call.
        if (st.kind == StmtKind::Insert) {
            // Index 2 is after INSERT INTO, which is always present here because INTO was inserted
            // if missing. For example, INSERT t (a) VALUES (1) becomes INSERT INTO "t" ( "a" )
            // VALUES ( 1 ).
            size_t k = 2;
            sql += "INTO ";
            if (k + 1 < toks.size() && toks[k].is("dbo") && toks[k + 1].isOp("."))
                k += 2;
            if (k >= toks.size() ||
                (toks[k].kind != Token::Ident && toks[k].kind != Token::QuotedIdent)) {
                err = syntaxErrorNear(k < toks.size() ? toks[k].text : "INTO");
                return false;
            }
            sql += quoteIdent(toks[k].text) + ' ';
            from = k + 1;
        }
        if (!em.expr(from, toks.size(), sql))
            return false;
        out.sql.push_back(sql);
        return true;
    }
    default:
        err = syntaxErrorNear(t.front().text);
        return false;
    }
}

// Turns the condition of an IF Statement into a query that returns a single 1 or 0. For example,
// with tranCount 2, IF @@TRANCOUNT > 0 becomes SELECT CASE WHEN 2 > 0  THEN 1 ELSE 0 END.
bool translateCondition(const Statement& st, const SqlContext& ctx, std::string& out, SqlError& err)
{
    // A bare IF with no condition is refused.
    if (st.tokens.size() < 2) {
        err = syntaxErrorNear("IF");
        return false;
    }
    Emitter em(st.tokens, ctx, err);
    std::string cond;
    if (!em.expr(1, st.tokens.size(), cond))
        return false;
    out = "SELECT CASE WHEN " + cond + " THEN 1 ELSE 0 END";
    return true;
}

} // namespace tds
