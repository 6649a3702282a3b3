#pragma once

#include "tk/db/Query.h"

#include <QObject>
#include <QPointer>

namespace tk {

// Links data-bound controls to a query: controls hold the data source, the
// data source points at the query (not owned; cleared when the query is
// destroyed). Registered as form class "TDataSource" with the standard
// classes of the application toolkit, since this library must not depend on
// the widget toolkit.
class DataSource : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tk::db::Query* DataSet READ DataSet WRITE SetDataSet NOTIFY DataSetChanged)
public:
    explicit DataSource(QObject* parent = nullptr);

    tk::db::Query* DataSet() const { return m_dataSet; }
    void SetDataSet(tk::db::Query* query);

    // Factory for the form-loading class registry.
    static QObject* create(QObject* parent) { return new DataSource(parent); }

signals:
    // The data source points at another query (or none).
    void DataSetChanged(tk::db::Query* query);

private:
    QPointer<tk::db::Query> m_dataSet;
};

} // namespace tk
