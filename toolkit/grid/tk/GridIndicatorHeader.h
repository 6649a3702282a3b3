#pragma once

// The row indicator column of the table sites.

#include "tk/GridViews.h"

#include <QHeaderView>
#include <QPointer>

namespace tk {

// The row indicator at the left edge: marks the focused row.
class GridIndicatorHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit GridIndicatorHeader(CustomGridTableView* view, QWidget* parent = nullptr);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    QPointer<CustomGridTableView> m_view;
};

} // namespace tk
