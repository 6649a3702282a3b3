/*
 * Holds the query this data source shows, signalling DataSetChanged only when a different query is
 * set.
 */
#include "tk/DataSource.h"

namespace tk {

DataSource::DataSource(QObject* parent) : QObject(parent) {}

void DataSource::SetDataSet(tk::db::Query* query)
{
    if (m_dataSet == query)
        return;
    m_dataSet = query;
    emit DataSetChanged(query);
}

} // namespace tk
