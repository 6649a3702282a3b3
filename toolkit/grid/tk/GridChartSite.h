#pragma once

// The widget that shows a chart view.

#include "tk/GridViews.h"

#include <QWidget>

namespace tk {

class GridHint;

// The site of the chart views: a bar chart of the series over the
// categories. Belongs to its grid widget and reads its view.
class GridChartSite : public QWidget
{
    Q_OBJECT
public:
    GridChartSite(GridChartView* view, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    GridChartView* m_view; // not owned
    GridHint* m_hint;      // owned (child)
};

} // namespace tk
