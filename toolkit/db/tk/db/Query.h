#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "tk/db/Connection.h"

#include <vector>

namespace tk::db {

// One column of a query's result as the driver describes it.
struct FieldDef
{
    QString name;
    int sqlType = 0; // ODBC SQL data type (SQL_INTEGER, SQL_WVARCHAR, ...)
    int size = 0;
    int decimals = 0;
    bool nullable = true;
};

// A statement run on a Connection, with its whole result read into memory
// when opened (so the record count is known and rows can be visited in any
// order).
//
// Values are QVariant: a NULL is an invalid (null) QVariant; integers are int
// or qlonglong, bit is bool, decimals with a scale are double, dates are
// QDateTime, texts QString, binaries QByteArray.
//
// Editing: Edit() on the current row, SetFieldValue(), then Post() writes the
// changed columns back as one "UPDATE <table> SET ... WHERE <key>=..." on the
// connection's open transaction, the row identified by the table's key
// columns as the driver reports them. Only single-table SELECT statements can
// be edited. Cancel() restores the row. Moving to another row, Refresh() and
// posting through the owner post a pending edit first; Close() drops it.
//
// Opening or executing on a closed connection reconnects it with its last
// settings first. Errors are tk::db::Error. The connection is not owned.
// GUI thread only.
class Query : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(bool Active READ Active WRITE SetActive NOTIFY activeChanged)
public:
    enum class State
    {
        dsInactive,
        dsBrowse,
        dsEdit
    };
    Q_ENUM(State)

    explicit Query(QObject* parent = nullptr);
    ~Query() override;

    Connection* connection() const { return m_connection; }
    // Closes the query when it moves to another connection.
    void setConnection(Connection* connection);

    QString SQL() const { return m_sql; }
    // A different text closes the query first.
    void SetSQL(const QString& sql);

    // Runs the statement and reads its first result set.
    void Open();
    // Quiet when closed; drops a pending edit.
    void Close();
    // Runs a statement that returns no rows; the number of rows affected
    // (-1 when the driver cannot tell). Closes the query first.
    int ExecSQL();
    // Runs the statement again, keeping the current row position where it
    // still exists; posts a pending edit first.
    void Refresh();

    bool Active() const { return m_state != State::dsInactive; }
    void SetActive(bool active);
    State state() const { return m_state; }

    // Rows of the open result (0 when closed).
    int RecordCount() const { return static_cast<int>(m_rows.size()); }
    bool IsEmpty() const { return m_rows.empty(); }
    // Current row, from 0; -1 when closed or empty.
    int RecNo() const { return m_current; }
    // Moves the current row (posting a pending edit of another row first).
    void SetRecNo(int row);
    void First();
    void Next();
    // True after Next() went past the last row, or when empty.
    bool Eof() const;

    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    const FieldDef& Field(int column) const;
    // -1 when the result has no column of that name (compared without case).
    int FieldIndex(const QString& name) const;
    QStringList FieldNames() const;

    // Values of the current row; throw tk::db::Error when the query is closed,
    // empty or has no such column.
    QVariant FieldByName(const QString& name) const;
    QVariant FieldValue(int column) const;
    bool FieldIsNull(const QString& name) const { return FieldByName(name).isNull(); }
    // The first column of the current row (null when there is none).
    QVariant FirstFieldValue() const;

    // Any row, any column, as the grid reads them; null when out of range.
    QVariant value(int row, int column) const;

    // Puts the current row into edit; quiet when already editing it.
    void Edit();
    // Writes one column of the current row, putting it into edit first.
    void SetFieldValue(const QString& name, const QVariant& value);
    void SetFieldValue(int column, const QVariant& value);
    // Moves to `row` and writes one column (the grid's way in).
    void setValue(int row, int column, const QVariant& value);
    // Writes the edited row back; on failure the row stays in edit with its
    // changes. Quiet in browse state.
    void Post();
    // Restores the edited row; quiet in browse state.
    void Cancel();
    bool Modified() const;

    // Table the statement reads and its key columns, as Post() uses them
    // (empty when the statement is not a single-table SELECT).
    QString updateTable() const;

signals:
    void activeChanged(bool active);
    // The rows shown now are about to go (close, refresh): the last moment
    // they can be read. Not sent for a refresh whose statement failed.
    void recordsAboutToReset();
    // Every row may differ (open, close, refresh).
    void recordsReset();
    // One row's values changed (field write, post, cancel).
    void recordChanged(int row);
    void currentRowChanged(int row);
    void stateChanged(tk::db::Query::State state);

private:
    friend class Connection;
    void closeForConnection();
    void setState(State state);
    static void fetchResult(void* stmt, std::vector<FieldDef>& fields,
                            std::vector<std::vector<QVariant>>& rows);
    void runSelect(std::vector<FieldDef>& fields, std::vector<std::vector<QVariant>>& rows);

    QPointer<Connection> m_connection;
    QString m_sql;
    State m_state = State::dsInactive;
    std::vector<FieldDef> m_fields;
    std::vector<std::vector<QVariant>> m_rows;
    int m_current = -1;
    bool m_eof = true;
    std::vector<QVariant> m_editOriginal;
    std::vector<bool> m_editChanged;
};

} // namespace tk::db
