#pragma once

#include <QAbstractTableModel>
#include <QPointer>

#include <vector>

namespace tk {
class DataSource;
namespace db {
class Query;
}
} // namespace tk

// A read-only table over the query a data source points at, for the window's
// two lists: one column per listed field, following the query's changes.
class QueryListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Column
    {
        QString caption;
        QString field;
    };

    QueryListModel(tk::DataSource* source, std::vector<Column> columns, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void attach(tk::db::Query* query);
    int fieldIndex(int column) const;

    std::vector<Column> m_columns;
    QPointer<tk::db::Query> m_query;
    std::vector<QMetaObject::Connection> m_links;
};
