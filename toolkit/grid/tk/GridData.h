#pragma once

// The data side of the grid: bound fields with their get-text handlers, item
// data bindings and the data controllers that give a view its records.

#include "tk/DataSource.h"
#include "tk/EditProperties.h"
#include "tk/db/Query.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tk {

class CustomGridItem;
class CustomGridView;

// Errors of the grid toolkit ("RowIndex out of range", ...).
class GridError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A plain notification that receives only its sender; empty = not set.
using NotifyEvent = std::function<void(QObject* sender)>;

// The display side of one field of a query, shared by every control bound to
// it: the get-text handler that formats the field's text. Child of its query
// (one per field name), created on first request; the query owns it.
class DataField : public QObject
{
    Q_OBJECT
public:
    // (value, displayText) -> text; displayText is false when the text is for editing.
    using GetTextHandler = std::function<QString(const QVariant& value, bool displayText)>;

    // The field object of `query` named `fieldName`, created when missing.
    static DataField* of(db::Query* query, const QString& fieldName);
    // nullptr when none was created.
    static DataField* find(const db::Query* query, const QString& fieldName);

    QString FieldName() const { return m_fieldName; }
    const GetTextHandler& OnGetText() const { return m_onGetText; }
    void SetOnGetText(GetTextHandler handler);
    bool hasGetText() const { return bool(m_onGetText); }

signals:
    void Changed();

private:
    DataField(db::Query* query, const QString& fieldName);
    QString m_fieldName;
    GetTextHandler m_onGetText;
};

// What the data controllers tell their view, with the kind of the change.
struct GridUpdateInfo
{
    enum Kind
    {
        Layout,        // items or bound fields changed
        Data,          // every record may differ
        Record,        // one record's values
        State,         // the editing state of the focused record
        Focused,       // the focused row moved
        SearchChanged, // the incremental search text changed
        Selection      // selection or its anchor
    };
    Kind kind = Data;
    int record = -1;
    bool isSearchChanged() const { return kind == SearchChanged; }
};

// Where the user stands in a view's records, kept while the records are
// replaced (a query closed and opened again, or refreshed): the focused and
// the selected records by their key, the focused row and the first row the
// site shows (-1: none).
struct GridPlace
{
    int focusedRow = -1;
    QVariant focusedKey; // null when the records have no key
    QVariant anchorKey;
    QVariantList selectedKeys;
    int topRow = -1;
};

// Where a kept place lands in the new records (rows in view order).
struct GridPlaceRows
{
    int focusedRow = -1;
    int anchorRow = -1;
    std::vector<int> selectedRows;
    int topRow = -1;
};

// The binding of an item to its data: plain items keep a value type only.
// Owned by its item.
class GridItemDataBinding : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString ValueType READ ValueType WRITE SetValueType)
public:
    explicit GridItemDataBinding(CustomGridItem* item);
    CustomGridItem* item() const { return m_item; }
    QString ValueType() const { return m_valueType; }
    void SetValueType(const QString& v) { m_valueType = v; }

private:
    CustomGridItem* m_item; // not owned: the owner
    QString m_valueType = QStringLiteral("String");
};

// The binding of a data-bound item to a field of its view's query, by name.
// It answers the editor properties' question whether the field formats its
// own text. Owned by its item.
class GridItemDBDataBinding : public GridItemDataBinding, public DefaultValuesProvider
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ FieldName WRITE SetFieldName)
public:
    explicit GridItemDBDataBinding(CustomGridItem* item);

    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString& name);
    // The bound field: nullptr when no field is named, the view has no open
    // query or the query has no column of that name.
    DataField* Field() const;
    bool hasOwnDisplayText() const override;

private:
    QString m_fieldName;
};

// Gives a view its records. Rows are records in view order (sorted and
// filtered); the focused row, the selection anchor and the incremental search
// live here. Plain controllers hold their own records (values per record and
// item). Owned by its view; created by the view's factory.
class DataController : public QObject
{
    Q_OBJECT
public:
    explicit DataController(QObject* owner = nullptr);
    CustomGridView* view() const;

    // Records.
    virtual int RecordCount() const;
    virtual QVariant Value(int record, const CustomGridItem* item) const;
    // Writes a value by input (a cell editor); false when refused.
    virtual bool SetEditValue(int record, const CustomGridItem* item, const QVariant& value,
                              bool post);
    // Plain records.
    void SetRecordCount(int count);
    int AppendRecord();
    void SetValue(int record, const CustomGridItem* item, const QVariant& value);
    void DeleteRecord(int record);

    // Rows in view order.
    int RowCount() const;
    int rowRecord(int row) const;
    int recordRow(int record) const;
    // Sorts by one item (nullptr: data order); filters by a display text
    // (empty: all). Each rebuilds the order once.
    void SetSortItem(const CustomGridItem* item, bool descending);
    const CustomGridItem* SortItem() const { return m_sortItem; }
    bool SortDescending() const { return m_sortDescending; }
    void SetFilter(const CustomGridItem* item, const QString& displayText);
    const CustomGridItem* FilterItem() const { return m_filterItem; }

    int FocusedRowIndex() const { return m_focusedRow; }
    // Moves the focus (-1: none); runs the view's focused-record processing.
    void SetFocusedRowIndex(int row);
    int FocusedRecordIndex() const { return rowRecord(m_focusedRow); }

    // The row a range selection extends from; -1 when none.
    int SelectionAnchorRowIndex() const { return m_anchorRow; }
    // Throws GridError("RowIndex out of range") outside the rows.
    virtual void SetSelectionAnchor(int rowIndex);

    // Incremental search: typing looks for the first row from the focused one
    // whose text of `item` starts with the typed text (case-insensitively);
    // a found row is focused. The anchor does not move.
    bool IsIncSearching() const { return m_incSearchItem != nullptr; }
    QString IncSearchingText() const { return m_incSearchText; }
    const CustomGridItem* IncSearchingItem() const { return m_incSearchItem; }
    // False when no row matches (the text stays as it was).
    bool ChangeIncSearchText(const CustomGridItem* item, const QString& text);
    void CancelIncSearching();

    // Editing state of the focused record.
    virtual bool IsEditing() const { return false; }
    virtual void Post() {}
    virtual void Cancel() {}
    // Data-bound controllers can edit only an open query.
    virtual bool CanModify() const { return true; }

    // The view's items changed (added, removed, bound elsewhere).
    virtual void itemsChanged();

    // A record's key: the value of the key field, a list of values for
    // several; null when the view has no key fields.
    virtual QVariant RecordKey(int record) const;
    // The records that come next are another list (another database): they
    // start at their first row, and the place in the records shown now is
    // not kept for them.
    void ForgetPlace();
    // Where the kept place lands in the records shown now.
    GridPlaceRows placeRows(const GridPlace& place) const;

protected:
    // Sends one update to the view.
    void notify(GridUpdateInfo::Kind kind, int record = -1);
    // Every record may differ: rebuild the order, keep the focus in range;
    // with a kept place, focus and select by it instead.
    void dataReset(int focusRecord, const GridPlace* place = nullptr);
    // The records shown now are about to be replaced: keep the user's place
    // in them. With no rows shown, a place kept earlier stays (a failed
    // reopening shows none in between).
    void keepPlace();
    // The kept place, for records that have been opened; none is kept after.
    std::optional<GridPlace> takePlace();
    void rebuildOrder();
    QString displayTextOf(int record, const CustomGridItem* item) const;
    // The focused row has moved (before the view hears of it).
    virtual void focusedRowMoved(int record) { (void)record; }

private:
    std::vector<std::vector<QVariant>> m_records; // plain records, by item index
    std::vector<int> m_order;                     // row -> record; empty: identity
    const CustomGridItem* m_sortItem = nullptr;
    bool m_sortDescending = false;
    const CustomGridItem* m_filterItem = nullptr;
    QString m_filterText;
    int m_focusedRow = -1;
    int m_anchorRow = -1;
    const CustomGridItem* m_incSearchItem = nullptr;
    QString m_incSearchText;
    bool m_settingFocus = false;
    std::optional<GridPlace> m_place;
    bool m_forgetPlace = false;
};

// Reads the records of the query that its data source points at, lazily, cell
// by cell, and follows the query's changes. The focused row follows the
// query's current row and the other way round. The data source is set by code
// or named (its objectName) as a form does; a name is looked up in the window
// when the controller is first used after the form has been loaded.
class DBDataController : public DataController
{
    Q_OBJECT
    Q_PROPERTY(QString DataSource READ DataSourceName WRITE SetDataSourceName)
    Q_PROPERTY(QString KeyFieldNames READ KeyFieldNames WRITE SetKeyFieldNames)
public:
    explicit DBDataController(QObject* owner = nullptr);

    tk::DataSource* DataSource() const;
    void SetDataSource(tk::DataSource* source);
    QString DataSourceName() const;
    void SetDataSourceName(const QString& name);
    // Looks a named data source up now; true when it is bound.
    bool resolveDataSource();
    // Names of the key fields, separated by ";".
    QString KeyFieldNames() const { return m_keyFieldNames; }
    void SetKeyFieldNames(const QString& names);

    // The open query, else nullptr.
    db::Query* DataSet() const;
    // The query's column bound to `item`; -1 when none.
    int fieldIndex(const CustomGridItem* item) const;

    int RecordCount() const override;
    QVariant Value(int record, const CustomGridItem* item) const override;
    bool SetEditValue(int record, const CustomGridItem* item, const QVariant& value,
                      bool post) override;
    bool IsEditing() const override;
    void Post() override;
    void Cancel() override;
    bool CanModify() const override;
    void itemsChanged() override;
    QVariant RecordKey(int record) const override;

private:
    void attachQuery(db::Query* query);
    // The query's columns of the key fields; empty when one is missing.
    const std::vector<int>& keyColumns() const;
    void queryReset();
    int RecNoOrNone() const;
    void focusedRowMoved(int record) override;

    QPointer<tk::DataSource> m_source;
    QString m_sourceName;
    QString m_keyFieldNames;
    QPointer<db::Query> m_query;                       // the query the signals are connected to
    std::vector<QMetaObject::Connection> m_queryLinks; // all to m_query
    // While a value is written and posted, the query's record changes are
    // held back and reported once (the record held, -1 for none).
    bool m_holdingRecord = false;
    int m_heldRecord = -1;
    QMetaObject::Connection m_sourceLink;
    mutable std::vector<std::pair<const CustomGridItem*, int>> m_fieldCache;
    mutable std::optional<std::vector<int>> m_keyColumns;
    bool m_followingQuery = false;
};

} // namespace tk
