/*
 * Adapts a grid view to Qt's flat table model. Each column is one entry of the view's visibleItems
 * list, and each row is a row index that the data controller maps to a record. Reads go through
 * the item for that column. Writes go to the data controller, whose record-change report is turned
 * into a dataChanged for that row by recordChanged. reset, headersChanged and recordChanged are
 * called from outside when the view's layout, options or a record change. With no view, both
 * counts are zero.
 */
#include "tk/GridTableModel.h"

namespace tk {

GridTableModel::GridTableModel(CustomGridTableView* view, QObject* parent)
    : QAbstractTableModel(parent), m_view(view)
{}

CustomGridItem* GridTableModel::itemAt(int column) const
{
    if (!m_view)
        return nullptr;
    const auto& items = m_view->visibleItems();
    // Any column out of range, such as -1 for a point past the last header section, yields null
    // instead of failing in at().
    return column >= 0 && column < items.size() ? items.at(column) : nullptr;
}

int GridTableModel::columnOf(const CustomGridItem* item) const
{
    // indexOf needs a pointer of the list's element type, hence the cast. A null item, or one not
    // shown, gives -1, which callers treat as no column.
    return m_view ? int(m_view->visibleItems().indexOf(const_cast<CustomGridItem*>(item))) : -1;
}

int GridTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_view)
        return 0;
    return m_view->DataController()->RowCount();
}

int GridTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_view)
        return 0;
    return int(m_view->visibleItems().size());
}

QVariant GridTableModel::data(const QModelIndex& index, int role) const
{
    // Rejects invalid indexes and any index with a parent, since the model has a single level.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    CustomGridItem* item = itemAt(index.column());
    if (!item)
        return {};
    // The view row is translated into a record by the data controller before the item is asked, so
    // the cells follow whatever row order the controller keeps.
    const int record = m_view->DataController()->rowRecord(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item->GetDisplayText(record);
    case Qt::EditRole:
        return item->Value(record);
    default:
        return {};
    }
}

bool GridTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    CustomGridItem* item = itemAt(index.column());
    if (!item || !item->CanEdit())
        return false;
    // Without edit properties the post-at-once flag is false.
    const CustomEditProperties* p = item->GetProperties();
    DataController* dc = m_view->DataController();
    const int record = dc->rowRecord(index.row());
    // The data controller reports the change back (record changed).
    return dc->SetEditValue(record, item, value, p && p->ImmediatePost());
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Row sections get an empty string instead of the row numbers QAbstractItemModel shows by
    // default.
    if (orientation == Qt::Vertical)
        return QString();
    const CustomGridItem* item = itemAt(section);
    return item ? item->Caption() : QVariant();
}

Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const CustomGridItem* item = itemAt(index.column());
    if (item && item->CanEdit())
        f |= Qt::ItemIsEditable;
    return f;
}

void GridTableModel::reset()
{
    // An empty begin/end pair makes attached views drop cached rows, columns and open editors and
    // ask for the counts again.
    beginResetModel();
    endResetModel();
}

void GridTableModel::headersChanged()
{
    // Avoids signalling the range 0..-1 when no column is shown.
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void GridTableModel::recordChanged(int record)
{
    if (!m_view)
        return;
    // A negative row means the record currently has no row, so there is nothing to repaint.
    const int row = m_view->DataController()->recordRow(record);
    if (row < 0 || columnCount() == 0)
        return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

} // namespace tk
