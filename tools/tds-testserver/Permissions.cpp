// Per-login object permissions: denials, the statements they stop, and
// HAS_PERMS_BY_NAME.
#include "Permissions.h"

#include <sqlite3.h>

namespace tds {

namespace {

bool isObjectPermission(const std::string& p)
{
    // Only these four can be denied or granted, and callers pass upper-cased text.
    return p == "SELECT" || p == "INSERT" || p == "UPDATE" || p == "DELETE";
}

bool isName(const Token& t)
{
    return t.kind == Token::Ident || t.kind == Token::QuotedIdent;
}

// A [database.][schema.]table name at `i`: its last part; `i` moves past it.
std::string tableAt(const std::vector<Token>& t, size_t& i)
{
    std::string last;
    // Runs of dots are skipped, so the tokens db . . T yield T. With no name at i, it returns
    // empty and leaves i where it was.
    while (i < t.size() && isName(t[i])) {
        last = t[i++].text;
        if (i < t.size() && t[i].isOp(".")) {
            while (i < t.size() && t[i].isOp("."))
                ++i;
            continue;
        }
        break;
    }
    return last;
}

// Words that end a table reference rather than name its alias.
bool endsReference(const Token& t)
{
    static const char* words[] = {"WHERE",  "JOIN",   "INNER",  "LEFT",     "RIGHT",
                                  "FULL",   "CROSS",  "OUTER",  "ON",       "GROUP",
                                  "ORDER",  "HAVING", "UNION",  "WITH",     "SET",
                                  "VALUES", "SELECT", "EXCEPT", "INTERSECT"};
    for (const char* w : words)
        if (t.is(w))
            return true;
    // Any token that is not a name, such as a comma or a parenthesis, also ends the reference.
    return t.kind != Token::Ident && t.kind != Token::QuotedIdent;
}

// The tables a statement reads: those after FROM and JOIN, with the comma
// lists of FROM. `skip` is the index of a FROM that names a write's target.
std::vector<std::string> tablesRead(const std::vector<Token>& t, size_t skip)
{
    std::vector<std::string> out;
    // Every FROM and JOIN in the statement is scanned, subqueries included; a FROM followed by a
    // parenthesis yields nothing, and the inner FROM is found on its own. For example, FROM a x, b
    // JOIN c ON gives a, b and c, because comma lists are followed only after FROM.
    for (size_t i = 0; i < t.size(); ++i) {
        if (i == skip || !(t[i].is("FROM") || t[i].is("JOIN")))
            continue;
        size_t k = i + 1;
        for (;;) {
            if (k >= t.size() || !isName(t[k]))
                break;
            out.push_back(tableAt(t, k));
            // An optional AS is skipped, then one name token is taken as the alias unless it is a
            // keyword or symbol that ends the reference.
            if (k < t.size() && t[k].is("AS"))
                ++k;
            if (k < t.size() && !endsReference(t[k]))
                ++k; // the alias
            if (k < t.size() && t[k].isOp(",") && t[i].is("FROM")) {
                ++k;
                continue;
            }
            break;
        }
    }
    return out;
}

std::string valueText(sqlite3_value* v)
{
    const unsigned char* s = sqlite3_value_text(v);
    // SQL NULL reads as empty text.
    return s ? reinterpret_cast<const char*>(s) : std::string();
}

// The last part of "[db].[schema].[table]" and its kin.
std::string lastNamePart(const std::string& name)
{
    std::vector<Token> tokens;
    SqlError ignored;
    // Empty when the text does not tokenize or when anything follows the name, so "dbo.T" gives T
    // and "T x" gives nothing.
    if (!tokenize(name, tokens, ignored))
        return {};
    size_t i = 0;
    std::string last = tableAt(tokens, i);
    return i == tokens.size() ? last : std::string();
}

bool tableExists(sqlite3* db, const std::string& table)
{
    sqlite3_stmt* s = nullptr;
    // Matches names without regard to case, and a failed prepare counts as not found.
    if (sqlite3_prepare_v2(db,
                           "SELECT 1 FROM main.sqlite_master WHERE type='table' AND name = ?1 "
                           "COLLATE NOCASE",
                           -1, &s, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(s) == SQLITE_ROW;
    sqlite3_finalize(s);
    return found;
}

void fnHasPermsByName(sqlite3_context* c, int argc, sqlite3_value** v)
{
    const auto* scope = static_cast<const PermissionScope*>(sqlite3_user_data(c));
    // The function is registered as variadic, so the count is checked here and only three or five
    // arguments pass. Other counts raise an error whose text puts 174 and 15 ahead of the message,
    // in the same kx: form as the 50000:16 error below.
    if (argc != 3 && argc != 5) {
        const std::string m = "kx:174:15:The has_perms_by_name function requires 3 to 5 "
                              "argument(s).";
        sqlite3_result_error(c, m.c_str(), -1);
        return;
    }
    // A NULL class or permission gives NULL without further checks.
    for (int k = 1; k < 3; ++k)
        if (sqlite3_value_type(v[k]) == SQLITE_NULL) {
            sqlite3_result_null(c);
            return;
        }
    const std::string securableClass = upper(valueText(v[1]));
    const std::string permission = upper(valueText(v[2]));
    if (securableClass != "OBJECT") {
        const std::string m = "kx:50000:16:HAS_PERMS_BY_NAME with the class " + securableClass +
                              " is not supported by this server.";
        sqlite3_result_error(c, m.c_str(), -1);
        return;
    }
    const std::string table = lastNamePart(valueText(v[0]));
    static const char* others[] = {"REFERENCES",     "ALTER",           "CONTROL",
                                   "TAKE OWNERSHIP", "VIEW DEFINITION", "VIEW CHANGE TRACKING"};
    // Permissions beyond the four deniable ones are recognised, but command never stores a denial
    // for them, so they answer 1 for any existing table.
    bool known = isObjectPermission(permission);
    for (const char* o : others)
        known = known || permission == o;
    // NULL, as SQL Server answers for an object that is not there or a
    // permission that objects do not have.
    if (table.empty() || !known || !tableExists(scope->db, table)) {
        sqlite3_result_null(c);
        return;
    }
    // Answers 1 unless this login has a denial for the permission on the table.
    sqlite3_result_int(c, scope->permissions->denied(*scope->login, permission, table) ? 0 : 1);
}

} // namespace

std::string Permissions::command(const std::vector<std::string>& w)
{
    // The words arrive already split, and "permissions clear" drops every denial.
    if (w.size() == 2 && w[0] == "permissions" && w[1] == "clear") {
        std::lock_guard lock(m_mutex);
        m_denied.clear();
        return "ok\n";
    }
    if (w.size() == 4 && (w[0] == "deny" || w[0] == "grant")) {
        const std::string permission = upper(w[2]);
        if (!isObjectPermission(permission))
            return "error PERMISSION is one of SELECT, INSERT, UPDATE, DELETE\n";
        // Login, permission and table are keyed in upper case, so later checks match regardless of
        // case. grant only removes a denial, and granting what was never denied still answers ok.
        const auto key = std::make_tuple(upper(w[1]), permission, upper(w[3]));
        std::lock_guard lock(m_mutex);
        if (w[0] == "deny")
            m_denied.insert(key);
        else
            m_denied.erase(key);
        return "ok\n";
    }
    return "error usage: deny LOGIN PERMISSION TABLE | grant LOGIN PERMISSION TABLE | "
           "permissions clear\n";
}

bool Permissions::denied(const std::string& login, const std::string& permission,
                         const std::string& table) const
{
    std::lock_guard lock(m_mutex);
    return m_denied.count(std::make_tuple(upper(login), upper(permission), upper(table))) > 0;
}

bool checkPermissions(const PermissionScope& scope, const Statement& st, SqlError& err)
{
    // Without a permission set or a login, every statement passes.
    if (!scope.permissions || !scope.login)
        return true;
    const auto& t = st.tokens;
    std::string action, target;
    size_t fromOfTarget = t.size();
    // Index 1 is the token after the statement's verb, where the written table follows.
    size_t i = 1;
    switch (st.kind) {
    case StmtKind::Update:
        action = "UPDATE";
        target = tableAt(t, i);
        break;
    case StmtKind::Insert:
        action = "INSERT";
        if (i < t.size() && t[i].is("INTO"))
            ++i;
        target = tableAt(t, i);
        break;
    case StmtKind::Delete:
        action = "DELETE";
        // The FROM of DELETE FROM is remembered so that its table counts as the target and not as
        // a read.
        if (i < t.size() && t[i].is("FROM"))
            fromOfTarget = i++;
        target = tableAt(t, i);
        break;
    case StmtKind::Select:
        break;
    // Statement kinds other than these four are never checked.
    default:
        return true;
    }
    auto refuse = [&](const std::string& what, const std::string& table) {
        // Error 229 with severity 14 and state 5; the database name is empty when the scope has
        // none.
        err = {229, 14, 5,
               "The " + what + " permission was denied on the object '" + table + "', database '" +
                   (scope.database ? *scope.database : std::string()) + "', schema 'dbo'."};
        return false;
    };
    // The write on the target is checked first, then SELECT on each table read, and the first
    // denial found is reported. So UPDATE t ... FROM u needs SELECT on u, and INSERT ... SELECT
    // ... FROM s needs SELECT on s.
    if (!target.empty() && scope.permissions->denied(*scope.login, action, target))
        return refuse(action, target);
    for (const std::string& table : tablesRead(t, fromOfTarget))
        if (scope.permissions->denied(*scope.login, "SELECT", table))
            return refuse("SELECT", table);
    return true;
}

void registerPermissionFunctions(PermissionScope* scope)
{
    // Registered under kx_has_perms_by_name with any argument count. SQLite keeps only the
    // pointer, so scope must outlive the connection's use of the function.
    sqlite3_create_function(scope->db, "kx_has_perms_by_name", -1, SQLITE_UTF8, scope,
                            fnHasPermsByName, nullptr, nullptr);
}

} // namespace tds
