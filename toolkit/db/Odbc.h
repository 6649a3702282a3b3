#pragma once

// ODBC plumbing shared by the connection and the query (not installed).

#include "tk/db/Error.h"

#include <QString>

#include <sql.h>
#include <sqlext.h>

namespace tk::db::odbc {

inline bool succeeded(SQLRETURN r)
{
    return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO;
}

// QString and SQLWCHAR are both UTF-16 code units.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use UTF-16");
inline SQLWCHAR* wide(const QString& s)
{
    return reinterpret_cast<SQLWCHAR*>(const_cast<ushort*>(s.utf16()));
}
inline QString fromWide(const SQLWCHAR* s, qsizetype units)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(s), units);
}

// The error records of a handle as one tk::db::Error; `fallback` when the
// driver left none.
Error diagnostics(SQLSMALLINT type, SQLHANDLE handle, const QString& fallback);

// Throws diagnostics() unless `r` succeeded.
void check(SQLRETURN r, SQLSMALLINT type, SQLHANDLE handle, const char* what);

// A statement handle freed on scope exit.
class Statement
{
public:
    explicit Statement(SQLHDBC dbc);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SQLHSTMT handle() const { return m_stmt; }
    void check(SQLRETURN r, const char* what) const
    {
        odbc::check(r, SQL_HANDLE_STMT, m_stmt, what);
    }
    // SQLExecDirectW; true when a result or a row count is there, false for
    // SQL_NO_DATA (a searched UPDATE or DELETE that touched no row).
    bool execDirect(const QString& sql);
    // Reads every remaining result of the batch so that the driver never has
    // to cancel it (a cancel costs a round trip); raises their errors.
    void drainResults();

private:
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
};

} // namespace tk::db::odbc
