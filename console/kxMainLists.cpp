/*
 * Presents the rows of whichever query a data source points at as a flat table. The model
 * re-attaches when the source switches data sets, resets when the query's records are reset, and
 * repaints a single row when one record changes. Cells are read from the query by field name, and
 * date-times are turned into text.
 */
#include "kxMainLists.h"

#include <tk/DataSource.h>
#include <tk/db/Query.h>

#include <QDateTime>

QueryListModel::QueryListModel(tk::DataSource* source, std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
    // Connecting first means a later data set switch re-attaches, while the call below attaches to
    // the current one.
    connect(source, &tk::DataSource::DataSetChanged, this, &QueryListModel::attach);
    attach(source->DataSet());
}

void QueryListModel::attach(tk::db::Query* query)
{
    // Bracketing the whole switch in one reset keeps views from pairing the old row count with the
    // new query.
    beginResetModel();
    // Links to the previous query are dropped so its signals no longer reach this model.
    for (const auto& link : m_links)
        disconnect(link);
    m_links.clear();
    m_query = query;
    if (query) {
        auto reset = [this] {
            beginResetModel();
            endResetModel();
        };
        m_links.push_back(connect(query, &tk::db::Query::recordsReset, this, reset));
        m_links.push_back(connect(query, &tk::db::Query::recordChanged, this, [this](int row) {
            // A changed record repaints every column of its row.
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        }));
    }
    endResetModel();
}

int QueryListModel::rowCount(const QModelIndex& parent) const
{
    // An attached query that is not active shows no rows.
    if (parent.isValid() || !m_query || !m_query->Active())
        return 0;
    return m_query->RecordCount();
}

int QueryListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

int QueryListModel::fieldIndex(int column) const
{
    // The field's position is looked up by name on each call, giving -1 when no query is attached.
    return m_query ? m_query->FieldIndex(m_columns[column].field) : -1;
}

QVariant QueryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || !m_query)
        return {};
    const QVariant v = m_query->value(index.row(), fieldIndex(index.column()));
    // Date-times are shown as day.month.year followed by hours, minutes and seconds.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    return v;
}

QVariant QueryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= columnCount())
        return {};
    return m_columns[section].caption;
}
