/*
 * Query.cpp runs a statement through an odbc::Statement, reads its whole first result set into
 * memory and then serves it row by row. fetchResult() fills m_fields and m_rows, and navigation
 * only moves m_current and m_eof over those rows. Changing a field snapshots the row into
 * m_editOriginal and flags the column in m_editChanged. Post() writes the flagged columns back as
 * one UPDATE of literals, keyed by the table's primary key as it was first read. Moving to another
 * row or refreshing posts first, while Close() discards the edit. Every driver error passes
 * through Connection::failed(), which drops a dead link and rethrows.
 */
#include "tk/db/Query.h"

#include "Odbc.h"
#include "tk/db/Connection.h"
#include "tk/db/Error.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace tk::db {

using namespace odbc;

namespace {

// Picks a C type from the column's SQL type and reads it with SQLGetData. `ind` is shared by every
// read, and SQL_NULL_DATA in it gives an invalid QVariant. fetchResult() calls this once per
// column of the fetched row, in ascending column order.
QVariant readValue(SQLHSTMT stmt, SQLUSMALLINT column, const FieldDef& f)
{
    SQLLEN ind = 0;
    auto get = [&](SQLSMALLINT ctype, void* buf, SQLLEN size) {
        check(SQLGetData(stmt, column, ctype, buf, size, &ind), SQL_HANDLE_STMT, stmt,
              "SQLGetData");
    };
    switch (f.sqlType) {
    case SQL_BIT: {
        unsigned char v = 0;
        get(SQL_C_BIT, &v, sizeof v);
        return ind == SQL_NULL_DATA ? QVariant() : QVariant(v != 0);
    }
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER: {
        SQLINTEGER v = 0;
        get(SQL_C_SLONG, &v, sizeof v);
        return ind == SQL_NULL_DATA ? QVariant() : QVariant(int(v));
    }
    case SQL_BIGINT: {
        SQLBIGINT v = 0;
        get(SQL_C_SBIGINT, &v, sizeof v);
        return ind == SQL_NULL_DATA ? QVariant() : QVariant(qlonglong(v));
    }
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        // A scale of 0 and at most 18 digits always fits in a signed 64-bit integer, so the value
        // is read exactly. DECIMAL(18,0) becomes a qlonglong, while DECIMAL(19,0) or DECIMAL(10,2)
        // falls through and is read as a double.
        if (f.decimals == 0 && f.size <= 18) {
            SQLBIGINT v = 0;
            get(SQL_C_SBIGINT, &v, sizeof v);
            return ind == SQL_NULL_DATA ? QVariant() : QVariant(qlonglong(v));
        }
        [[fallthrough]];
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
        double v = 0;
        get(SQL_C_DOUBLE, &v, sizeof v);
        return ind == SQL_NULL_DATA ? QVariant() : QVariant(v);
    }
    case SQL_TYPE_DATE: {
        SQL_DATE_STRUCT d{};
        get(SQL_C_TYPE_DATE, &d, sizeof d);
        return ind == SQL_NULL_DATA ? QVariant() : QVariant(QDate(d.year, d.month, d.day));
    }
    case SQL_TYPE_TIME: {
        SQL_TIME_STRUCT t{};
        get(SQL_C_TYPE_TIME, &t, sizeof t);
        return ind == SQL_NULL_DATA ? QVariant() : QVariant(QTime(t.hour, t.minute, t.second));
    }
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME: {
        SQL_TIMESTAMP_STRUCT t{};
        get(SQL_C_TYPE_TIMESTAMP, &t, sizeof t);
        if (ind == SQL_NULL_DATA)
            return {};
        // Server wall-clock time; UTC as the time zone keeps Qt from moving it across
        // local daylight-saving gaps.
        return QDateTime(QDate(t.year, t.month, t.day),
                         QTime(t.hour, t.minute, t.second, int(t.fraction / 1000000)), Qt::UTC);
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
        QByteArray data;
        char buf[4096];
        // While data remains, SQLGetData returns SQL_SUCCESS_WITH_INFO with a full buffer, and the
        // last piece returns SQL_SUCCESS. A 10000-byte value arrives as 4096, 4096 and 1808 bytes.
        for (;;) {
            const SQLRETURN r = SQLGetData(stmt, column, SQL_C_BINARY, buf, sizeof buf, &ind);
            if (r == SQL_NO_DATA)
                break;
            check(r, SQL_HANDLE_STMT, stmt, "SQLGetData");
            if (ind == SQL_NULL_DATA)
                return {};
            // `ind` holds the bytes still left (or SQL_NO_TOTAL), not the bytes in the buffer, so
            // any value beyond the buffer counts as a full buffer.
            const SQLLEN got =
                (ind == SQL_NO_TOTAL || ind > SQLLEN(sizeof buf)) ? SQLLEN(sizeof buf) : ind;
            data.append(buf, got);
            if (r == SQL_SUCCESS)
                break;
        }
        return data;
    }
    default: {
        // Texts, identifiers and anything else in their text form, read in
        // pieces so that long texts arrive whole.
        QString text;
        SQLWCHAR buf[2048];
        for (;;) {
            const SQLRETURN r = SQLGetData(stmt, column, SQL_C_WCHAR, buf, sizeof buf, &ind);
            if (r == SQL_NO_DATA)
                break;
            check(r, SQL_HANDLE_STMT, stmt, "SQLGetData");
            if (ind == SQL_NULL_DATA)
                return {};
            // The driver ends character data with a terminating unit, so each piece carries at
            // most 4094 bytes, or 2047 units. A 5000-unit text arrives as 2047, 2047 and 906
            // units.
            const SQLLEN room = SQLLEN(sizeof buf) - SQLLEN(sizeof(SQLWCHAR));
            const SQLLEN got = (ind == SQL_NO_TOTAL || ind > room) ? room : ind;
            text += fromWide(buf, got / SQLLEN(sizeof(SQLWCHAR)));
            if (r == SQL_SUCCESS)
                break;
        }
        return text;
    }
    }
}

// Brackets a name and doubles any "]" inside it: a]b becomes [a]]b].
QString quoteIdentifier(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + n + QLatin1Char(']');
}

// A literal for a value read from the result, so that the write-back is one
// plain batch.
QString literal(const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    // Integers keep their decimal text, bool becomes 1 or 0, and dates, times and timestamps
    // become quoted fixed-format texts.
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::SChar:
        return v.toString();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            throw Error(QStringLiteral("Cannot write a value that is not a finite number"));
        // Seventeen significant digits give back exactly the same double when the server parses
        // the literal.
        return QString::number(d, 'g', 17);
    }
    case QMetaType::QDateTime:
        return QLatin1Char('\'') +
               v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
               QLatin1Char('\'');
    case QMetaType::QDate:
        return QLatin1Char('\'') + v.toDate().toString(QStringLiteral("yyyyMMdd")) +
               QLatin1Char('\'');
    case QMetaType::QTime:
        return QLatin1Char('\'') + v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")) +
               QLatin1Char('\'');
    case QMetaType::QByteArray:
        // Bytes become a hexadecimal binary literal: {0x01, 0xAB} becomes 0x01ab.
        return QLatin1String("0x") + QString::fromLatin1(v.toByteArray().toHex());
    default: {
        QString s = v.toString();
        // Quotes are doubled and N marks a Unicode literal: O'Neil becomes N'O''Neil'.
        s.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1String("N'") + s + QLatin1Char('\'');
    }
    }
}

// A bit column takes what a check box hands it (bool, 0/1, "1").
QVariant normalized(const QVariant& v, const FieldDef& f)
{
    // Null and invalid input both become an invalid QVariant, which Post() writes as NULL. Integer
    // columns reject text that does not convert, so "abc" throws, while other types pass through
    // unchanged.
    if (v.isNull() || !v.isValid())
        return {};
    switch (f.sqlType) {
    case SQL_BIT:
        return QVariant(v.toBool());
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER: {
        bool ok = false;
        const int i = v.toInt(&ok);
        if (!ok)
            throw Error(QStringLiteral("\"%1\" is not a valid integer for field %2")
                            .arg(v.toString(), f.name));
        return QVariant(i);
    }
    default:
        return v;
    }
}

} // namespace

Query::Query(QObject* parent) : QObject(parent) {}

Query::~Query()
{
    // Removes this query from the connection's list so that the list never keeps a pointer to a
    // destroyed query.
    if (m_connection)
        m_connection->detach(this);
}

void Query::setConnection(Connection* connection)
{
    if (m_connection == connection)
        return;
    // The buffered rows came through the old connection, so they are closed first, and any pending
    // edit is discarded with them.
    Close();
    if (m_connection)
        m_connection->detach(this);
    m_connection = connection;
    if (m_connection)
        m_connection->attach(this);
}

void Query::SetSQL(const QString& sql)
{
    if (sql == m_sql)
        return;
    // Equal text keeps the open result, while new text closes it because the fields and rows no
    // longer match.
    Close();
    m_sql = sql;
}

void Query::setState(State state)
{
    if (state == m_state)
        return;
    // stateChanged fires on every change, but activeChanged fires only when Active() flips. Going
    // from dsBrowse to dsEdit emits stateChanged alone.
    const bool wasActive = Active();
    m_state = state;
    emit stateChanged(state);
    if (wasActive != Active())
        emit activeChanged(Active());
}

void Query::fetchResult(void* handle, std::vector<FieldDef>& fields,
                        std::vector<std::vector<QVariant>>& rows)
{
    // Still in the caller's statement state, right after execDirect(); the rows are read before
    // drainResults() moves past this result.
    auto stmt = static_cast<SQLHSTMT>(handle);
    SQLSMALLINT columns = 0;
    check(SQLNumResultCols(stmt, &columns), SQL_HANDLE_STMT, stmt, "SQLNumResultCols");
    // Statements before the SELECT in one batch ("SET NOCOUNT ON; SELECT ...")
    // have no columns; move on to the first result that has.
    while (columns == 0) {
        const SQLRETURN r = SQLMoreResults(stmt);
        if (r == SQL_NO_DATA)
            throw Error(QStringLiteral("The statement returned no result set"));
        check(r, SQL_HANDLE_STMT, stmt, "SQLMoreResults");
        check(SQLNumResultCols(stmt, &columns), SQL_HANDLE_STMT, stmt, "SQLNumResultCols");
    }
    fields.clear();
    // ODBC numbers columns from 1, and FieldDef c+1 describes column c+1.
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLen = 0, type = 0, decimals = 0, nullable = 0;
        SQLULEN size = 0;
        check(SQLDescribeColW(stmt, c, name, SQLSMALLINT(std::size(name)), &nameLen, &type, &size,
                              &decimals, &nullable),
              SQL_HANDLE_STMT, stmt, "SQLDescribeCol");
        FieldDef f;
        // nameLen is the full name length even when the name was cut, so it is capped at the 255
        // units that fit before the terminator.
        f.name = fromWide(name, std::min<qsizetype>(nameLen, std::size(name) - 1));
        f.sqlType = type;
        // Clamped so that a huge reported size (a max-length column) does not overflow int.
        f.size = int(std::min<SQLULEN>(size, 0x7fffffff));
        f.decimals = decimals;
        // SQL_NULLABLE_UNKNOWN also counts as nullable.
        f.nullable = nullable != SQL_NO_NULLS;
        fields.push_back(f);
    }
    rows.clear();
    // Every row is fetched now, so the statement can be freed before the first row is shown.
    for (;;) {
        const SQLRETURN r = SQLFetch(stmt);
        if (r == SQL_NO_DATA)
            break;
        check(r, SQL_HANDLE_STMT, stmt, "SQLFetch");
        std::vector<QVariant> row;
        row.reserve(fields.size());
        for (size_t c = 0; c < fields.size(); ++c)
            row.push_back(readValue(stmt, SQLUSMALLINT(c + 1), fields[c]));
        rows.push_back(std::move(row));
    }
}

// Fills the caller's vectors rather than the members, so a failing statement leaves the query's
// current rows untouched.
void Query::runSelect(std::vector<FieldDef>& fields, std::vector<std::vector<QVariant>>& rows)
{
    if (!m_connection)
        throw Error(QStringLiteral("Query has no connection"));
    m_connection->ensureConnected();
    try {
        Statement st{SQLHDBC(m_connection->nativeDbc())};
        // execDirect() returns false for SQL_NO_DATA, which a SELECT cannot use.
        if (!st.execDirect(m_sql))
            throw Error(QStringLiteral("The statement returned no result set"));
        fetchResult(st.handle(), fields, rows);
        // Reads the rest of the batch so that errors of later statements in it are raised here.
        st.drainResults();
    } catch (const Error& e) {
        // failed() always rethrows; the Statement has already been freed by leaving its scope.
        m_connection->failed(e);
    }
}

void Query::Open()
{
    if (Active())
        return;
    std::vector<FieldDef> fields;
    std::vector<std::vector<QVariant>> rows;
    // Reads into locals first, so if the read throws the query stays inactive and empty.
    runSelect(fields, rows);
    m_fields = std::move(fields);
    m_rows = std::move(rows);
    // An empty result has no current row (-1) and is at Eof from the start.
    m_current = m_rows.empty() ? -1 : 0;
    m_eof = m_rows.empty();
    setState(State::dsBrowse);
    emit recordsReset();
    emit currentRowChanged(m_current);
}

void Query::Close()
{
    if (!Active())
        return;
    // An open edit is thrown away here, not posted.
    emit recordsAboutToReset();
    m_editOriginal.clear();
    m_editChanged.clear();
    m_fields.clear();
    m_rows.clear();
    m_current = -1;
    m_eof = true;
    setState(State::dsInactive);
    emit recordsReset();
    emit currentRowChanged(-1);
}

void Query::closeForConnection()
{
    Close();
}

int Query::ExecSQL()
{
    Close();
    if (!m_connection)
        throw Error(QStringLiteral("Query has no connection"));
    m_connection->ensureConnected();
    // The result is 0 when execDirect() reports SQL_NO_DATA, and -1 when the driver gives no row
    // count.
    SQLLEN count = 0;
    try {
        Statement st{SQLHDBC(m_connection->nativeDbc())};
        if (st.execDirect(m_sql)) {
            if (!succeeded(SQLRowCount(st.handle(), &count)))
                count = -1;
            // Drained only when a result exists; after SQL_NO_DATA the batch has nothing left to
            // read.
            st.drainResults();
        }
    } catch (const Error& e) {
        m_connection->failed(e);
    }
    return int(count);
}

void Query::Refresh()
{
    if (!Active())
        throw Error(QStringLiteral("Cannot refresh a closed query"));
    // A pending edit is written before re-reading, and a Post() that throws stops the refresh with
    // the old rows in place.
    Post();
    std::vector<FieldDef> fields;
    std::vector<std::vector<QVariant>> rows;
    runSelect(fields, rows);
    if (!Active())
        return; // the connection closed meanwhile
    emit recordsAboutToReset();
    m_fields = std::move(fields);
    m_rows = std::move(rows);
    if (m_rows.empty())
        m_current = -1;
    else
        m_current = std::clamp(m_current, 0, int(m_rows.size()) - 1);
    m_eof = m_rows.empty();
    emit recordsReset();
    emit currentRowChanged(m_current);
}

void Query::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

void Query::SetRecNo(int row)
{
    if (!Active() || m_rows.empty())
        return;
    // Out-of-range rows are clamped: -3 becomes 0, and 99 in ten rows becomes 9. Eof is cleared
    // even when the row stays the same.
    row = std::clamp(row, 0, int(m_rows.size()) - 1);
    m_eof = false;
    if (row == m_current)
        return;
    // Posts before moving, so a failing Post() leaves the current row where it was and throws.
    Post();
    m_current = row;
    emit currentRowChanged(m_current);
}

void Query::First()
{
    SetRecNo(0);
    // Eof afterwards is true only when there are no rows.
    m_eof = m_rows.empty();
}

void Query::Next()
{
    if (!Active() || m_rows.empty())
        return;
    // At the last row, Eof is set without moving, so a loop of "while (!Eof()) { ...; Next(); }"
    // visits each row once.
    if (m_current + 1 >= int(m_rows.size())) {
        m_eof = true;
        return;
    }
    SetRecNo(m_current + 1);
}

bool Query::Eof() const
{
    return m_eof || m_rows.empty();
}

const FieldDef& Query::Field(int column) const
{
    if (column < 0 || column >= FieldCount())
        throw Error(QStringLiteral("Field index %1 out of range").arg(column));
    return m_fields[size_t(column)];
}

int Query::FieldIndex(const QString& name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i) {
        // Case-insensitive, and the first of two equally named columns wins.
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QStringList Query::FieldNames() const
{
    QStringList names;
    for (const FieldDef& f : m_fields)
        names << f.name;
    return names;
}

QVariant Query::FieldValue(int column) const
{
    if (!Active())
        throw Error(QStringLiteral("Query is closed"));
    if (column < 0 || column >= FieldCount())
        throw Error(QStringLiteral("Field index %1 out of range").arg(column));
    // An open result with no rows has no current row and gives a null value rather than throwing.
    if (m_current < 0)
        return {};
    return m_rows[size_t(m_current)][size_t(column)];
}

QVariant Query::FieldByName(const QString& name) const
{
    if (!Active())
        throw Error(QStringLiteral("Query is closed"));
    const int column = FieldIndex(name);
    if (column < 0)
        throw Error(QStringLiteral("Field '%1' not found").arg(name));
    return FieldValue(column);
}

QVariant Query::FirstFieldValue() const
{
    // Unlike FieldValue(), this never throws: it gives a null value for a closed or empty query.
    if (!Active() || m_current < 0 || m_fields.empty())
        return {};
    return m_rows[size_t(m_current)][0];
}

QVariant Query::value(int row, int column) const
{
    // Reads any cell without moving the current row, and gives a null value outside the grid.
    if (row < 0 || row >= RecordCount() || column < 0 || column >= FieldCount())
        return {};
    return m_rows[size_t(row)][size_t(column)];
}

void Query::Edit()
{
    if (!Active())
        throw Error(QStringLiteral("Query is closed"));
    // A second Edit() keeps the first snapshot, so Cancel() still restores the row as it was read.
    if (m_state == State::dsEdit)
        return;
    if (m_current < 0)
        throw Error(QStringLiteral("There is no row to edit"));
    // The snapshot is what Cancel() restores and what Post()'s WHERE clause matches the keys
    // against.
    m_editOriginal = m_rows[size_t(m_current)];
    m_editChanged.assign(m_fields.size(), false);
    setState(State::dsEdit);
}

void Query::SetFieldValue(const QString& name, const QVariant& value)
{
    const int column = FieldIndex(name);
    if (column < 0)
        throw Error(QStringLiteral("Field '%1' not found").arg(name));
    SetFieldValue(column, value);
}

void Query::SetFieldValue(int column, const QVariant& value)
{
    if (column < 0 || column >= FieldCount())
        throw Error(QStringLiteral("Field index %1 out of range").arg(column));
    // Starts an edit implicitly, which throws for a closed query or one with no current row.
    Edit();
    const QVariant v = normalized(value, m_fields[size_t(column)]);
    QVariant& cell = m_rows[size_t(m_current)][size_t(column)];
    // Both nullness and value must match before a write is skipped as no change.
    if (cell.isNull() == v.isNull() && cell == v)
        return;
    cell = v;
    // Only flagged columns go into Post()'s SET list.
    m_editChanged[size_t(column)] = true;
    emit recordChanged(m_current);
}

void Query::setValue(int row, int column, const QVariant& value)
{
    if (row < 0 || row >= RecordCount())
        throw Error(QStringLiteral("Row %1 out of range").arg(row));
    // Moving first posts any edit of the previously current row.
    SetRecNo(row);
    SetFieldValue(column, value);
}

bool Query::Modified() const
{
    return m_state == State::dsEdit &&
           std::find(m_editChanged.begin(), m_editChanged.end(), true) != m_editChanged.end();
}

QString Query::updateTable() const
{
    // One table after FROM, then nothing but a WHERE or ORDER BY.
    static const QRegularExpression re(
        QStringLiteral(
            R"(^\s*SELECT\s.+?\sFROM\s+((?:\[[^\]]+\]|[A-Za-z_#@][\w@$#]*)(?:\.(?:\[[^\]]+\]|[A-Za-z_#@][\w@$#]*)){0,2})\s*(?:$|;?\s*$|\s(?:WHERE|ORDER)\s))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // Only "SELECT ... FROM" one name (up to three dotted parts, bracketed or plain) qualifies,
    // followed by the end, a semicolon, WHERE or ORDER. "SELECT * FROM dbo.[Order Lines] WHERE
    // id=1" gives dbo.[Order Lines].
    const QRegularExpressionMatch m = re.match(m_sql);
    if (!m.hasMatch())
        return {};
    const QString rest = m_sql.mid(m.capturedEnd(1));
    static const QRegularExpression joins(QStringLiteral(R"(\b(JOIN|UNION|GROUP|FROM)\b)"),
                                          QRegularExpression::CaseInsensitiveOption);
    // A JOIN, UNION, GROUP or another FROM after the table, such as a subquery in the WHERE
    // clause, makes the rows unsafe to write back, so no table is named.
    if (joins.match(rest).hasMatch())
        return {};
    return m.captured(1);
}

void Query::Post()
{
    if (m_state != State::dsEdit)
        return;
    // An edit that changed nothing just returns to browsing without touching the server.
    if (!Modified()) {
        m_editOriginal.clear();
        m_editChanged.clear();
        setState(State::dsBrowse);
        return;
    }
    const QString table = updateTable();
    if (table.isEmpty())
        throw Error(QStringLiteral("The query cannot be updated: it does not read a single table"));
    if (!m_connection)
        throw Error(QStringLiteral("Query has no connection"));
    // The key is needed so that the UPDATE touches only the edited row.
    const QStringList keys = m_connection->primaryKeyColumns(table);
    if (keys.isEmpty())
        throw Error(QStringLiteral("Table %1 has no key columns; the row cannot be written back")
                        .arg(table));

    QStringList sets;
    for (size_t c = 0; c < m_fields.size(); ++c) {
        if (m_editChanged[c])
            sets << quoteIdentifier(m_fields[c].name) + QLatin1Char('=') +
                        literal(m_rows[size_t(m_current)][c]);
    }
    QStringList where;
    for (const QString& key : keys) {
        const int c = FieldIndex(key);
        if (c < 0)
            throw Error(
                QStringLiteral("Key column %1 of table %2 is not in the query").arg(key, table));
        // The snapshot's key values are used, so a row whose key was edited is still found. A null
        // key needs IS NULL because "= NULL" matches nothing. For example: UPDATE dbo.T SET
        // [Name]=N'x' WHERE [Id]=5.
        const QVariant& v = m_editOriginal[size_t(c)];
        where << (v.isNull() ? quoteIdentifier(key) + QLatin1String(" IS NULL")
                             : quoteIdentifier(key) + QLatin1Char('=') + literal(v));
    }
    const QString sql = QLatin1String("UPDATE ") + table + QLatin1String(" SET ") +
                        sets.join(QLatin1Char(',')) + QLatin1String(" WHERE ") +
                        where.join(QLatin1String(" AND "));

    m_connection->ensureConnected();
    // -1 means the driver gave no row count, and the write is then taken as done.
    SQLLEN count = -1;
    try {
        Statement st{SQLHDBC(m_connection->nativeDbc())};
        if (!st.execDirect(sql))
            count = 0;
        else if (!succeeded(SQLRowCount(st.handle(), &count)))
            count = -1;
        st.drainResults();
    } catch (const Error& e) {
        m_connection->failed(e);
    }
    // The throw leaves the query in edit mode with its changes kept, so the caller can retry or
    // Cancel().
    if (count == 0)
        throw Error(QStringLiteral("The row to update was not found in table %1").arg(table));
    m_editOriginal.clear();
    m_editChanged.clear();
    setState(State::dsBrowse);
    emit recordChanged(m_current);
}

void Query::Cancel()
{
    if (m_state != State::dsEdit)
        return;
    // Puts the snapshot back over the edited cells, then leaves edit mode.
    if (m_current >= 0 && !m_editOriginal.empty())
        m_rows[size_t(m_current)] = m_editOriginal;
    m_editOriginal.clear();
    m_editChanged.clear();
    setState(State::dsBrowse);
    emit recordChanged(m_current);
}

} // namespace tk::db
