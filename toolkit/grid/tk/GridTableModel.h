#pragma once

// The table model of the table-like views: rows of the data controller and
// the view's shown items as columns.

#include "tk/GridViews.h"

#include <QAbstractTableModel>
#include <QPointer>

namespace tk {

// Rows and shown items of a table-like view. Values are read from the data
// controller cell by cell, only for what is asked.
class GridTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit GridTableModel(CustomGridTableView* view, QObject* parent = nullptr);

    CustomGridItem* itemAt(int column) const;
    int columnOf(const CustomGridItem* item) const;
    CustomGridTableView* view() const { return m_view; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Every row and item may differ (the shown items or the records as a
    // whole changed).
    void reset();
    // Captions may differ; rows and columns stay.
    void headersChanged();
    // One record's values changed: dataChanged for its row.
    void recordChanged(int record);

private:
    QPointer<CustomGridTableView> m_view;
};

} // namespace tk
