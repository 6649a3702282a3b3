// The user's place in a view's records across a replacement of the records:
// kept by key before the records go, found again in one pass over the new
// rows.
#include "tk/GridData.h"

#include "tk/GridViews.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <unordered_map>

namespace tk {

namespace {

// Keys of one field share one type; numbers of any width hash alike, since
// QVariant compares them by value.
struct KeyHash
{
    size_t operator()(const QVariant& v) const
    {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Long:
        case QMetaType::ULong:
            return qHash(v.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return qHash(v.toDouble());
        case QMetaType::QString:
            return qHash(v.toString());
        case QMetaType::QByteArray:
            return qHash(v.toByteArray());
        case QMetaType::QDateTime:
            return qHash(v.toDateTime().toMSecsSinceEpoch());
        case QMetaType::QVariantList: {
            size_t h = 0;
            for (const QVariant& part : v.toList())
                h = h * 31 + (*this)(part);
            return h;
        }
        default:
            return qHash(v.toString());
        }
    }
};

} // namespace

QVariant DataController::RecordKey(int record) const
{
    (void)record;
    return {};
}

void DataController::ForgetPlace()
{
    m_place.reset();
    m_forgetPlace = true;
}

void DataController::keepPlace()
{
    if (m_forgetPlace || m_focusedRow < 0 || RowCount() == 0)
        return;
    GridPlace place;
    place.focusedRow = m_focusedRow;
    place.focusedKey = RecordKey(FocusedRecordIndex());
    if (m_anchorRow >= 0)
        place.anchorKey = RecordKey(rowRecord(m_anchorRow));
    if (const CustomGridView* v = view())
        v->savePlace(place);
    m_place = std::move(place);
}

std::optional<GridPlace> DataController::takePlace()
{
    // Records are shown again: whatever they are, they are no longer another list.
    m_forgetPlace = false;
    return std::exchange(m_place, std::nullopt);
}

GridPlaceRows DataController::placeRows(const GridPlace& place) const
{
    GridPlaceRows out;
    const int n = RowCount();
    if (n == 0)
        return out;
    // Only the kept keys are hashed; each new row's key is looked up at most
    // once.
    std::unordered_map<QVariant, int, KeyHash> rowOf;
    rowOf.reserve(size_t(place.selectedKeys.size()) + 2);
    const auto want = [&rowOf](const QVariant& key) {
        if (!key.isNull())
            rowOf.emplace(key, -1);
    };
    want(place.focusedKey);
    want(place.anchorKey);
    for (const QVariant& key : place.selectedKeys)
        want(key);
    size_t missing = rowOf.size();
    const auto visit = [&](int row) {
        const QVariant key = RecordKey(rowRecord(row));
        if (key.isNull())
            return;
        const auto it = rowOf.find(key);
        if (it != rowOf.end() && it->second < 0) {
            it->second = row;
            --missing;
        }
    };
    // Outward from the focused row: a session seldom moves far between two
    // refreshes, so the search mostly ends after a few rows.
    const int from = std::clamp(place.focusedRow, 0, n - 1);
    for (int d = 0; missing > 0 && (from + d < n || from - d >= 0); ++d) {
        if (from + d < n)
            visit(from + d);
        if (d > 0 && from - d >= 0 && missing > 0)
            visit(from - d);
    }
    const auto rowOfKey = [&rowOf](const QVariant& key) {
        const auto it = key.isNull() ? rowOf.end() : rowOf.find(key);
        return it == rowOf.end() ? -1 : it->second;
    };

    const int found = rowOfKey(place.focusedKey);
    // A focused record that has gone leaves the focus on the record now at
    // its row, the last one when the list got shorter.
    out.focusedRow = found >= 0 ? found : std::clamp(place.focusedRow, 0, n - 1);
    if (place.topRow >= 0) {
        // The focused record keeps its height on screen; otherwise the first
        // row shown stays (the site keeps it within the rows).
        out.topRow =
            found >= 0 ? std::max(0, found - (place.focusedRow - place.topRow)) : place.topRow;
    }
    out.anchorRow = rowOfKey(place.anchorKey);
    if (out.anchorRow < 0)
        out.anchorRow = out.focusedRow;
    out.selectedRows.reserve(size_t(place.selectedKeys.size()));
    for (const QVariant& key : place.selectedKeys)
        if (const int row = rowOfKey(key); row >= 0)
            out.selectedRows.push_back(row);
    return out;
}

// ---- DBDataController ------------------------------------------------------------

void DBDataController::SetKeyFieldNames(const QString& names)
{
    m_keyFieldNames = names;
    m_keyColumns.reset();
}

const std::vector<int>& DBDataController::keyColumns() const
{
    if (!m_keyColumns) {
        std::vector<int> columns;
        const db::Query* q = DataSet();
        for (const QString& name : m_keyFieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const int col = q ? q->FieldIndex(name.trimmed()) : -1;
            if (col < 0) {
                columns.clear();
                break;
            }
            columns.push_back(col);
        }
        m_keyColumns = std::move(columns);
    }
    return *m_keyColumns;
}

QVariant DBDataController::RecordKey(int record) const
{
    const db::Query* q = DataSet();
    const std::vector<int>& columns = keyColumns();
    if (!q || columns.empty() || record < 0 || record >= q->RecordCount())
        return {};
    if (columns.size() == 1)
        return q->value(record, columns.front());
    QVariantList key;
    key.reserve(qsizetype(columns.size()));
    for (const int col : columns)
        key.append(q->value(record, col));
    return key;
}

} // namespace tk
