/*
 * Holds a grid view's records and maps them to visible rows, keeping the focus, selection anchor,
 * sorting, filtering and incremental search alongside. DataController stores records in memory as
 * vectors of values indexed by item index. Whenever a sort or filter item is set, m_order maps
 * rows to records; dataReset rebuilds it and restores the focus after each change. Every change
 * reaches the view through notify as a GridUpdateInfo. DBDataController reads the values from the
 * query of a named data source and caches field columns per item. It keeps the query's current row
 * and the grid focus following each other, with flags stopping the two from chasing each other.
 */
#include "tk/GridData.h"

#include "tk/GridItems.h"
#include "tk/GridViews.h"

#include <QTimer>

#include <algorithm>
#include <numeric>
#include <utility>

namespace tk {

namespace {

QString fieldObjectName(const QString& fieldName)
{
    // Names are lowercased, so one field object serves a name whatever its case.
    return QStringLiteral("field:") + fieldName.toLower();
}

} // namespace

// ---- DataField -------------------------------------------------------------------

DataField::DataField(db::Query* query, const QString& fieldName)
    : QObject(query), m_fieldName(fieldName)
{
    // The field is a child of its query, so find locates it again by name, and it goes with the
    // query.
    setObjectName(fieldObjectName(fieldName));
}

DataField* DataField::of(db::Query* query, const QString& fieldName)
{
    // Returns the existing object for the name, creating one only the first time.
    if (DataField* f = find(query, fieldName))
        return f;
    return new DataField(query, fieldName);
}

DataField* DataField::find(const db::Query* query, const QString& fieldName)
{
    if (!query)
        return nullptr;
    return query->findChild<DataField*>(fieldObjectName(fieldName), Qt::FindDirectChildrenOnly);
}

void DataField::SetOnGetText(GetTextHandler handler)
{
    m_onGetText = std::move(handler);
    // Changed is emitted so anything showing the field's text can refresh.
    emit Changed();
}

// ---- bindings --------------------------------------------------------------------

GridItemDataBinding::GridItemDataBinding(CustomGridItem* item) : QObject(item), m_item(item)
{
    setObjectName(QStringLiteral("DataBinding"));
}

GridItemDBDataBinding::GridItemDBDataBinding(CustomGridItem* item) : GridItemDataBinding(item) {}

void GridItemDBDataBinding::SetFieldName(const QString& name)
{
    if (name == m_fieldName)
        return;
    m_fieldName = name;
    // An item not yet in a view only stores the name; otherwise the controller is told, so cached
    // columns are rebuilt.
    if (CustomGridView* v = item()->GridView())
        v->DataController()->itemsChanged();
}

DataField* GridItemDBDataBinding::Field() const
{
    CustomGridView* v = item()->GridView();
    auto* dc = v ? qobject_cast<DBDataController*>(v->DataController()) : nullptr;
    db::Query* q = dc ? dc->DataSet() : nullptr;
    // There is no field while the query is inactive, the name is empty or the query has no such
    // column.
    if (!q || m_fieldName.isEmpty() || q->FieldIndex(m_fieldName) < 0)
        return nullptr;
    return DataField::of(q, m_fieldName);
}

bool GridItemDBDataBinding::hasOwnDisplayText() const
{
    const DataField* f = Field();
    return f && f->hasGetText();
}

// ---- DataController --------------------------------------------------------------

DataController::DataController(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("DataController"));
}

CustomGridView* DataController::view() const
{
    return qobject_cast<CustomGridView*>(parent());
}

int DataController::RecordCount() const
{
    return int(m_records.size());
}

QVariant DataController::Value(int record, const CustomGridItem* item) const
{
    if (record < 0 || record >= int(m_records.size()) || !item)
        return {};
    const int i = item->Index();
    const auto& r = m_records[size_t(record)];
    // A record shorter than the item index reads as an empty value.
    return i >= 0 && i < int(r.size()) ? r[size_t(i)] : QVariant();
}

void DataController::SetValue(int record, const CustomGridItem* item, const QVariant& value)
{
    if (record < 0 || record >= int(m_records.size()) || !item || item->Index() < 0)
        return;
    auto& r = m_records[size_t(record)];
    const size_t i = size_t(item->Index());
    // Records grow on demand, so items added after a record was made can still be set.
    if (r.size() <= i)
        r.resize(i + 1);
    r[i] = value;
    notify(GridUpdateInfo::Record, record);
}

bool DataController::SetEditValue(int record, const CustomGridItem* item, const QVariant& value,
                                  bool post)
{
    (void)post;
    // In memory there is nothing to post, so post is unused; only the record range is checked
    // here, and SetValue checks the item.
    if (record < 0 || record >= RecordCount())
        return false;
    SetValue(record, item, value);
    return true;
}

void DataController::SetRecordCount(int count)
{
    // A negative count clears all records.
    m_records.resize(size_t(std::max(0, count)));
    dataReset(FocusedRecordIndex());
}

int DataController::AppendRecord()
{
    m_records.emplace_back();
    const int record = int(m_records.size()) - 1;
    dataReset(FocusedRecordIndex());
    return record;
}

void DataController::DeleteRecord(int record)
{
    if (record < 0 || record >= int(m_records.size()))
        return;
    m_records.erase(m_records.begin() + record);
    // The focus stays on the same record index, pulled back to the new last record; deleting the
    // only record gives -1.
    dataReset(std::min(FocusedRecordIndex(), int(m_records.size()) - 1));
}

int DataController::RowCount() const
{
    // Without sort or filter, rows are records one to one; a filter with no matches gives an empty
    // m_order and so zero rows.
    return m_order.empty() && !m_filterItem ? RecordCount() : int(m_order.size());
}

int DataController::rowRecord(int row) const
{
    if (row < 0 || row >= RowCount())
        return -1;
    return m_order.empty() && !m_filterItem ? row : m_order[size_t(row)];
}

int DataController::recordRow(int record) const
{
    if (record < 0 || record >= RecordCount())
        return -1;
    if (m_order.empty() && !m_filterItem)
        return record;
    // A linear search over the row order.
    const auto it = std::find(m_order.begin(), m_order.end(), record);
    return it == m_order.end() ? -1 : int(it - m_order.begin());
}

QString DataController::displayTextOf(int record, const CustomGridItem* item) const
{
    return item ? item->GetDisplayText(record) : QString();
}

void DataController::rebuildOrder()
{
    m_order.clear();
    if (!m_sortItem && !m_filterItem)
        return;
    const int n = RecordCount();
    m_order.reserve(size_t(n));
    for (int r = 0; r < n; ++r)
        if (!m_filterItem || displayTextOf(r, m_filterItem) == m_filterText)
            m_order.push_back(r);
    if (m_sortItem) {
        // Keys once per record, so sorting is n log n comparisons of values.
        std::vector<QVariant> keys(static_cast<size_t>(n));
        for (int r : m_order)
            keys[size_t(r)] = Value(r, m_sortItem);
        const bool desc = m_sortDescending;
        // A stable sort keeps records with equal keys in record order. Values QVariant::compare
        // cannot order are compared by their string forms, and descending uses greater-than, so
        // ties still keep record order.
        std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
            const auto c = QVariant::compare(keys[size_t(a)], keys[size_t(b)]);
            const bool less = c == QPartialOrdering::Less ||
                              (c == QPartialOrdering::Unordered &&
                               keys[size_t(a)].toString() < keys[size_t(b)].toString());
            const bool greater = c == QPartialOrdering::Greater ||
                                 (c == QPartialOrdering::Unordered &&
                                  keys[size_t(a)].toString() > keys[size_t(b)].toString());
            return desc ? greater : less;
        });
    }
}

void DataController::SetSortItem(const CustomGridItem* item, bool descending)
{
    // The focused record is taken before the order changes, so the focus follows it to its new
    // row.
    const int focused = FocusedRecordIndex();
    m_sortItem = item;
    m_sortDescending = descending;
    dataReset(focused);
}

void DataController::SetFilter(const CustomGridItem* item, const QString& displayText)
{
    const int focused = FocusedRecordIndex();
    m_filterItem = item;
    // Clearing the item also clears the text.
    m_filterText = item ? displayText : QString();
    dataReset(focused);
}

void DataController::dataReset(int focusRecord, const GridPlace* place)
{
    rebuildOrder();
    // The anchor is pulled back to the last row; with no rows it becomes -1.
    m_anchorRow = std::min(m_anchorRow, RowCount() - 1);
    if (m_incSearchItem)
        CancelIncSearching();
    std::optional<GridPlaceRows> rows;
    if (place && RowCount() > 0) {
        // A kept place decides the focused record and the anchor instead of focusRecord.
        rows = placeRows(*place);
        focusRecord = rowRecord(rows->focusedRow);
        m_anchorRow = rows->anchorRow;
    }
    notify(GridUpdateInfo::Data);
    // A focus record that is filtered out or -1 falls back to the first row; with no rows the
    // focus is -1.
    const int row = RowCount() == 0 ? -1 : std::max(0, recordRow(focusRecord));
    if (row != m_focusedRow || rowRecord(row) != focusRecord)
        SetFocusedRowIndex(row);
    else
        notify(GridUpdateInfo::Focused);
    // After the focus, so that the site's scrolling to it comes first.
    if (rows)
        if (CustomGridView* v = view())
            v->restorePlace(*rows);
}

void DataController::SetFocusedRowIndex(int row)
{
    if (row < -1 || row >= RowCount())
        row = RowCount() > 0 ? std::clamp(row, 0, RowCount() - 1) : -1;
    // m_settingFocus blocks re-entry while focusedRowMoved runs.
    if (row == m_focusedRow || m_settingFocus)
        return;
    const int prevRecord = FocusedRecordIndex();
    const int prevRow = m_focusedRow;
    m_focusedRow = row;
    // focusedRowMoved may throw; then the old row is restored, views are notified and the
    // exception goes on to the caller.
    try {
        m_settingFocus = true;
        focusedRowMoved(FocusedRecordIndex());
        m_settingFocus = false;
    } catch (...) {
        // The record could not be left (a failed post): the focus stays.
        m_settingFocus = false;
        m_focusedRow = prevRow;
        notify(GridUpdateInfo::Focused);
        throw;
    }
    notify(GridUpdateInfo::Focused);
    // The view hears of the record change only after the focus notification.
    if (CustomGridView* v = view())
        v->FocusedRecordChanged(prevRecord, FocusedRecordIndex());
}

void DataController::SetSelectionAnchor(int rowIndex)
{
    // Unlike the focus, the anchor is not clamped: an out-of-range row throws GridError.
    if (rowIndex < 0 || rowIndex >= RowCount())
        throw GridError("RowIndex out of range");
    m_anchorRow = rowIndex;
    notify(GridUpdateInfo::Selection);
}

bool DataController::ChangeIncSearchText(const CustomGridItem* item, const QString& text)
{
    if (!item)
        return false;
    if (text.isEmpty()) {
        CancelIncSearching();
        return true;
    }
    const int n = RowCount();
    const int start = std::max(0, m_focusedRow);
    // A longer text first tries the row it already found.
    for (int i = 0; i < n; ++i) {
        // The search wraps from the focused row: with 5 rows and the focus on row 3 it tries rows
        // 3, 4, 0, 1, 2.
        const int row = (start + i) % n;
        // Matching is a case-insensitive prefix test on the display text.
        if (displayTextOf(rowRecord(row), item).startsWith(text, Qt::CaseInsensitive)) {
            m_incSearchItem = item;
            m_incSearchText = text;
            SetFocusedRowIndex(row);
            notify(GridUpdateInfo::SearchChanged);
            return true;
        }
    }
    // With no match, the search item, text and focus are left unchanged.
    return false;
}

void DataController::CancelIncSearching()
{
    if (!m_incSearchItem)
        return;
    m_incSearchItem = nullptr;
    m_incSearchText.clear();
    notify(GridUpdateInfo::SearchChanged);
}

void DataController::itemsChanged()
{
    if (m_sortItem || m_filterItem) {
        const CustomGridView* v = view();
        // Sort and filter items no longer among the view's items are dropped; a controller without
        // a view drops both.
        auto alive = [v](const CustomGridItem* i) { return v && v->items().contains(i); };
        if (m_sortItem && !alive(m_sortItem))
            m_sortItem = nullptr;
        if (m_filterItem && !alive(m_filterItem))
            m_filterItem = nullptr;
    }
    if (m_incSearchItem && !(view() && view()->items().contains(m_incSearchItem)))
        CancelIncSearching();
    notify(GridUpdateInfo::Layout);
}

void DataController::notify(GridUpdateInfo::Kind kind, int record)
{
    // Without a view the update goes nowhere.
    if (CustomGridView* v = view())
        v->DataControllerUpdate(GridUpdateInfo{kind, record});
}

// ---- DBDataController ------------------------------------------------------------

DBDataController::DBDataController(QObject* owner) : DataController(owner) {}

tk::DataSource* DBDataController::DataSource() const
{
    return m_source;
}

void DBDataController::SetDataSource(tk::DataSource* source)
{
    // Setting the same non-null source does nothing; null always passes, detaching the current
    // query.
    if (source == m_source && source)
        return;
    disconnect(m_sourceLink);
    m_source = source;
    if (source) {
        // The name is kept so DataSourceName still answers after the source is cleared.
        m_sourceName = source->objectName();
        // When the source switches queries, the controller reattaches to the new one.
        m_sourceLink = connect(source, &tk::DataSource::DataSetChanged, this,
                               [this](db::Query* q) { attachQuery(q); });
    }
    attachQuery(source ? source->DataSet() : nullptr);
}

QString DBDataController::DataSourceName() const
{
    return m_source ? m_source->objectName() : m_sourceName;
}

void DBDataController::SetDataSourceName(const QString& name)
{
    m_sourceName = name;
    // An empty name detaches the source.
    if (name.isEmpty()) {
        SetDataSource(nullptr);
        return;
    }
    if (!resolveDataSource()) {
        // A form may declare the data source after the grid.
        QTimer::singleShot(0, this, [this] { resolveDataSource(); });
    }
}

bool DBDataController::resolveDataSource()
{
    // An attached source is kept; only a missing one is looked up.
    if (m_source)
        return true;
    if (m_sourceName.isEmpty())
        return false;
    QObject* top = this;
    while (top->parent())
        top = top->parent();
    // The search starts from the root of the object tree, which may itself be the source, and
    // covers all its descendants by object name.
    auto* found = top->objectName() == m_sourceName ? qobject_cast<tk::DataSource*>(top)
                                                    : top->findChild<tk::DataSource*>(m_sourceName);
    if (!found)
        return false;
    SetDataSource(found);
    return true;
}

db::Query* DBDataController::DataSet() const
{
    // An inactive query counts as no data, so counts, values and edits all see nothing.
    return m_query && m_query->Active() ? m_query.data() : nullptr;
}

void DBDataController::attachQuery(db::Query* query)
{
    // Every link to the old query is cut before the new one is taken.
    for (const auto& c : m_queryLinks)
        disconnect(c);
    m_queryLinks.clear();
    m_query = query;
    // Another query is another list: no place of the last one carries over.
    takePlace();
    m_keyColumns.reset();
    if (query) {
        m_queryLinks.push_back(
            connect(query, &db::Query::recordsAboutToReset, this, [this] { keepPlace(); }));
        m_queryLinks.push_back(
            connect(query, &db::Query::recordsReset, this, [this] { queryReset(); }));
        m_queryLinks.push_back(connect(query, &db::Query::activeChanged, this, [this] {
            // Closing drops the records at once; opening resets them.
            if (!m_query || !m_query->Active())
                queryReset();
        }));
        m_queryLinks.push_back(connect(query, &db::Query::recordChanged, this, [this](int row) {
            // While SetEditValue runs, record changes are held and reported once when it ends.
            if (m_holdingRecord)
                m_heldRecord = row;
            else
                notify(GridUpdateInfo::Record, row);
        }));
        m_queryLinks.push_back(connect(query, &db::Query::currentRowChanged, this, [this](int row) {
            // While the controller is moving the query itself or already following it, the query's
            // row change is not fed back into the focus.
            if (m_followingQuery)
                return;
            m_followingQuery = true;
            SetFocusedRowIndex(recordRow(row));
            m_followingQuery = false;
        }));
        m_queryLinks.push_back(connect(query, &db::Query::stateChanged, this,
                                       [this] { notify(GridUpdateInfo::State, RecNoOrNone()); }));
        m_queryLinks.push_back(connect(query, &QObject::destroyed, this, [this] { queryReset(); }));
    }
    queryReset();
}

int DBDataController::RecNoOrNone() const
{
    return m_query ? m_query->RecNo() : -1;
}

void DBDataController::focusedRowMoved(int record)
{
    // The query's current row follows the focus (posting a pending edit of
    // the row that is left).
    db::Query* q = DataSet();
    // Skipped while the query is driving the focus, with no open query, with no focus, or when the
    // query is already on the record.
    if (m_followingQuery || !q || record < 0 || q->RecNo() == record)
        return;
    m_followingQuery = true;
    // A destructor clears the flag, so it is reset even when SetRecNo throws, as on a failed post;
    // the exception then reaches SetFocusedRowIndex, which restores the focus.
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_followingQuery};
    q->SetRecNo(record);
}

void DBDataController::queryReset()
{
    // Columns may differ after a reset, so the cached field columns are dropped.
    m_fieldCache.clear();
    m_keyColumns.reset();
    db::Query* q = DataSet();
    // Open records take the place kept when the last ones went; a closed
    // query leaves it kept for the next opening.
    const std::optional<GridPlace> place = q ? takePlace() : std::nullopt;
    // Set during the reset so the focus moves in dataReset do not move the query's current row.
    m_followingQuery = true;
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_followingQuery};
    // The focus starts at the query's current record, or -1 with no open query.
    dataReset(q ? q->RecNo() : -1, place ? &*place : nullptr);
    // The query's current row follows a focus put back by the place.
    if (place && q && FocusedRecordIndex() >= 0 && q->RecNo() != FocusedRecordIndex())
        q->SetRecNo(FocusedRecordIndex());
}

int DBDataController::fieldIndex(const CustomGridItem* item) const
{
    const db::Query* q = DataSet();
    if (!q || !item)
        return -1;
    // Each item's column is looked up once, including -1 for unbound or missing fields, until the
    // cache is cleared.
    for (const auto& [i, col] : m_fieldCache)
        if (i == item)
            return col;
    const GridItemDBDataBinding* b = item->dbBinding();
    const int col = b ? q->FieldIndex(b->FieldName()) : -1;
    m_fieldCache.emplace_back(item, col);
    return col;
}

int DBDataController::RecordCount() const
{
    const db::Query* q = DataSet();
    return q ? q->RecordCount() : 0;
}

QVariant DBDataController::Value(int record, const CustomGridItem* item) const
{
    const db::Query* q = DataSet();
    const int col = fieldIndex(item);
    // Unbound items and an inactive query read as an empty value.
    return q && col >= 0 ? q->value(record, col) : QVariant();
}

bool DBDataController::SetEditValue(int record, const CustomGridItem* item, const QVariant& value,
                                    bool post)
{
    db::Query* q = DataSet();
    const int col = fieldIndex(item);
    if (!q || col < 0 || record < 0 || record >= q->RecordCount())
        return false;
    // One change of the record, however many steps the query takes.
    m_followingQuery = true;
    // m_followingQuery keeps the query's row moves during the edit from moving the grid focus;
    // holding keeps only the last changed row, which is reported once.
    m_holdingRecord = true;
    m_heldRecord = -1;
    // release runs on both paths, so a throwing setValue or Post still clears both flags and
    // reports the held row before rethrowing.
    const auto release = [this] {
        m_followingQuery = false;
        m_holdingRecord = false;
        if (m_heldRecord >= 0)
            notify(GridUpdateInfo::Record, std::exchange(m_heldRecord, -1));
    };
    try {
        q->setValue(record, col, value);
        if (post)
            q->Post();
    } catch (...) {
        release();
        throw;
    }
    release();
    return true;
}

bool DBDataController::IsEditing() const
{
    // Only the edit state counts, so Post and Cancel do nothing otherwise.
    return m_query && m_query->state() == db::Query::State::dsEdit;
}

void DBDataController::Post()
{
    if (IsEditing())
        m_query->Post();
}

void DBDataController::Cancel()
{
    if (IsEditing())
        m_query->Cancel();
}

bool DBDataController::CanModify() const
{
    // Any open query allows modification here.
    return DataSet() != nullptr;
}

void DBDataController::itemsChanged()
{
    // Item changes may rebind fields, so the column cache is rebuilt on next use.
    m_fieldCache.clear();
    DataController::itemsChanged();
}

} // namespace tk
