/*
 * Turns ODBC diagnostic records into tk::db::Error values and wraps a statement handle whose calls
 * throw them. diagnostics reads every record of a handle and keeps the first error's state and
 * native code. check throws that result for a failed call. Statement allocates its handle on a
 * connection, frees it when destroyed, runs SQL directly and then drains any further results.
 */
#include "Odbc.h"

#include <QStringList>

#include <vector>

namespace tk::db::odbc {

Error diagnostics(SQLSMALLINT type, SQLHANDLE handle, const QString& fallback)
{
    QStringList errors;
    QStringList warnings;
    QString firstState;
    QString firstErrorState;
    SQLINTEGER firstNative = 0;
    SQLINTEGER firstErrorNative = 0;
    std::vector<int> natives;
    // Records are numbered from 1, and the loop stops at the first one SQLGetDiagRecW cannot
    // return. A null handle yields no records, so the fallback message is used.
    for (SQLSMALLINT rec = 1; handle != SQL_NULL_HANDLE; ++rec) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[1024];
        SQLSMALLINT len = 0;
        const SQLRETURN r = SQLGetDiagRecW(type, handle, rec, state, &native, text,
                                           SQLSMALLINT(std::size(text)), &len);
        if (!succeeded(r))
            break;
        QString message;
        // len is the full message length, so a 1500-character message reports 1500, which is at
        // least 1024, and it is read again into 1501 slots.
        if (len >= SQLSMALLINT(std::size(text))) {
            // Too long for the buffer: ask again with room for all of it.
            std::vector<SQLWCHAR> big(size_t(len) + 1);
            SQLGetDiagRecW(type, handle, rec, state, &native, big.data(), SQLSMALLINT(big.size()),
                           &len);
            message = fromWide(big.data(), len);
        } else {
            message = fromWide(text, len);
        }
        const QString st = fromWide(state, 5);
        // Every record's native code is kept in order, warnings included, so transportFailure can
        // inspect each one.
        natives.push_back(int(native));
        if (firstState.isEmpty()) {
            firstState = st;
            firstNative = native;
        }
        // State class 01 is a warning or an informational message
        // ("Changed database context"), not part of the failure.
        if (st.startsWith(QLatin1String("01"))) {
            warnings << message;
        } else {
            if (firstErrorState.isEmpty()) {
                firstErrorState = st;
                firstErrorNative = native;
            }
            errors << message;
        }
    }
    // Errors win over warnings. For records 01000 then 42S02, the message is the 42S02 text alone,
    // with state 42S02.
    Error e =
        !errors.isEmpty() ? Error(errors.join(QLatin1Char('\n')), firstErrorState, firstErrorNative)
        : !warnings.isEmpty() ? Error(warnings.join(QLatin1Char('\n')), firstState, firstNative)
                              : Error(fallback);
    e.setNativeErrors(std::move(natives));
    return e;
}

void check(SQLRETURN r, SQLSMALLINT type, SQLHANDLE handle, const char* what)
{
    if (succeeded(r))
        return;
    // An invalid handle has no diagnostics to read.
    if (r == SQL_INVALID_HANDLE)
        throw Error(QStringLiteral("%1: invalid ODBC handle").arg(QLatin1String(what)));
    throw diagnostics(type, handle, QStringLiteral("%1 failed").arg(QLatin1String(what)));
}

Statement::Statement(SQLHDBC dbc)
{
    const SQLRETURN r = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_stmt);
    if (!succeeded(r)) {
        m_stmt = SQL_NULL_HSTMT;
        // The statement handle does not exist, so the connection's records explain the failure.
        throw diagnostics(SQL_HANDLE_DBC, dbc, QStringLiteral("Cannot allocate a statement"));
    }
}

Statement::~Statement()
{
    if (m_stmt != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
}

bool Statement::execDirect(const QString& sql)
{
    const SQLRETURN r = SQLExecDirectW(m_stmt, wide(sql), SQLINTEGER(sql.size()));
    // SQL_NO_DATA, for example from a searched update that touched no rows, returns false rather
    // than throwing.
    if (r == SQL_NO_DATA)
        return false;
    check(r, "SQLExecDirect");
    return true;
}

void Statement::drainResults()
{
    for (;;) {
        // A failure in a later statement of a batch surfaces here as a throw.
        const SQLRETURN r = SQLMoreResults(m_stmt);
        if (r == SQL_NO_DATA)
            return;
        check(r, "SQLMoreResults");
    }
}

} // namespace tk::db::odbc
