#pragma once
// Object permissions per login: every login may do everything (as the owner
// of the databases) unless a test has denied it SELECT, INSERT, UPDATE or
// DELETE on a table. A denied statement fails with SQL Server's error 229;
// HAS_PERMS_BY_NAME answers from the same table. Shared by every session and
// the control channel; thread-safe.

#include "Sql.h"

#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

struct sqlite3;

namespace tds {

class Permissions
{
public:
    // The control channel's "deny LOGIN PERMISSION TABLE", "grant LOGIN
    // PERMISSION TABLE" (ends a denial) and "permissions clear"; the reply.
    std::string command(const std::vector<std::string>& words);

    bool denied(const std::string& login, const std::string& permission,
                const std::string& table) const;

private:
    mutable std::mutex m_mutex;
    // Upper-case login, permission and table.
    std::set<std::tuple<std::string, std::string, std::string>> m_denied;
};

// Who runs the statements of one session, for the checks below.
struct PermissionScope
{
    const Permissions* permissions = nullptr;
    const std::string* login = nullptr;
    const std::string* database = nullptr;
    sqlite3* db = nullptr;
};

// Error 229 when the statement needs a permission the login is denied.
bool checkPermissions(const PermissionScope& scope, const Statement& st, SqlError& err);

// HAS_PERMS_BY_NAME(securable, class, permission [, sub-securable, sub-class])
// as the SQLite function kx_has_perms_by_name on `scope.db`.
void registerPermissionFunctions(PermissionScope* scope);

} // namespace tds
