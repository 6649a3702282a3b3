#pragma once
// The T-SQL subset: tokenizing a batch, cutting it into statements and
// translating each statement into SQLite's dialect. Whatever falls outside the
// subset is reported with SQL Server's error instead of being run.

#include <cstdint>
#include <string>
#include <vector>

namespace tds {

struct SqlError
{
    int number = 0;
    int severity = 16;
    int state = 1;
    std::string text;
    bool isSet() const { return number != 0; }
};

SqlError syntaxErrorNear(const std::string& near);

struct Token
{
    enum Kind
    {
        Ident,
        QuotedIdent,
        Number,
        String,
        Variable,
        Op
    };
    Kind kind;
    std::string text; // identifiers and strings unquoted; operators and numbers as written
    bool national = false;
    bool is(const char* word) const; // identifier compare, case-insensitive
    bool isOp(const char* op) const { return kind == Op && text == op; }
    std::string shown() const; // as SQL Server quotes it in "near 'x'"
};

bool tokenize(const std::string& sql, std::vector<Token>& out, SqlError& err);

enum class StmtKind
{
    Select,
    Insert,
    Update,
    Delete,
    CreateTable,
    CreateIndex,
    DropTable,
    Set,
    Use,
    BeginTran,
    Commit,
    Rollback,
    If,
    Exec,
    Print,
};

struct Statement
{
    StmtKind kind;
    std::vector<Token> tokens;
};

// Cuts a batch into statements; an IF statement holds only its condition and
// governs the statement that follows it.
bool parseBatch(const std::string& sql, std::vector<Statement>& out, SqlError& err);

// Values a statement may read from the session while it is translated.
struct SqlContext
{
    int spid = 0;
    int tranCount = 0;
    int64_t rowCount = 0;
    int lastError = 0;
    std::string appName, hostName, dbName, userName;
    bool parameters = false; // @names are bound parameters (sp_executesql)
};

struct Translation
{
    std::vector<std::string> sql;  // SQLite statements to run in order
    std::vector<bool> dateColumns; // per select item: yields a datetime
    bool isWrite = false;
};

bool translate(const Statement& st, const SqlContext& ctx, Translation& out, SqlError& err);
// An IF condition as a SQLite expression.
bool translateCondition(const Statement& st, const SqlContext& ctx, std::string& out,
                        SqlError& err);

std::string upper(std::string s);
std::string quoteLiteral(const std::string& s);
std::string quoteIdent(const std::string& s);

} // namespace tds
