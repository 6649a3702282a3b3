/*
 * Paints a chart view as grouped vertical bars: one group per category along the bottom axis and
 * one bar per series in each group. A legend of series names runs across the top, and the largest
 * value labels the top of the value axis. It redraws on any layout, options, record or look change
 * of the view, and answers tooltips with no text.
 */
#include "tk/GridChartSite.h"

#include "tk/GridHint.h"

#include <QHelpEvent>
#include <QPainter>

namespace tk {

GridChartSite::GridChartSite(GridChartView* view, QWidget* parent)
    : QWidget(parent), m_view(view), m_hint(new GridHint(view, this))
{
    setObjectName(QStringLiteral("chart"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    connect(view, &CustomGridView::layoutUpdated, this, [this] { update(); });
    connect(view, &CustomGridView::optionsUpdated, this, [this] { update(); });
    connect(view, &CustomGridView::recordUpdated, this, [this] { update(); });
    connect(view, &CustomGridView::lookUpdated, this, [this] { update(); });
}

void GridChartSite::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter p(this);
    const int categories = m_view->categoryCount();
    const int series = m_view->SeriesCount();
    const int textH = fontMetrics().height();
    // The 40 pixels on the left hold the maximum label; one text height at the top holds the
    // legend and one at the bottom the category names.
    const QRect plot = rect().adjusted(40, 8 + textH, -8, -(textH + 8));
    p.setPen(palette().color(QPalette::Text));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    // The axes are drawn even when there is nothing to plot.
    if (categories == 0 || series == 0 || plot.width() <= 0)
        return;
    double maxValue = 0;
    for (int s = 0; s < series; ++s)
        for (int c = 0; c < categories; ++c)
            maxValue = std::max(maxValue, m_view->Series(s)->value(c).toDouble());
    // With no positive value the scale falls back to 1, so bar heights never divide by zero.
    if (maxValue <= 0)
        maxValue = 1;
    p.drawText(QRect(0, plot.top() - textH / 2, 36, textH), Qt::AlignRight,
               QString::number(maxValue));
    const double groupW = double(plot.width()) / categories;
    // With a 300-pixel plot and 3 categories each group is 100 pixels wide; 2 series give bars of
    // (100 - 6) / 2 = 47 pixels, leaving 3 pixels at each side of the group.
    const double barW = std::max(1.0, (groupW - 6) / series);
    static const QColor colors[] = {QColor(79, 129, 189), QColor(192, 80, 77), QColor(155, 187, 89),
                                    QColor(128, 100, 162)};
    for (int c = 0; c < categories; ++c) {
        const double x0 = plot.left() + c * groupW + 3;
        for (int s = 0; s < series; ++s) {
            // Negative values are drawn as empty bars.
            const double v = std::max(0.0, m_view->Series(s)->value(c).toDouble());
            const int h = int(plot.height() * v / maxValue);
            // Colours cycle over the four in the table by series index.
            p.fillRect(QRectF(x0 + s * barW, plot.bottom() - h, barW - 1, h), colors[s % 4]);
        }
        p.drawText(QRectF(plot.left() + c * groupW, plot.bottom() + 2, groupW, textH),
                   Qt::AlignHCenter, m_view->categoryText(c));
    }
    for (int s = 0; s < series; ++s) {
        // Legend entries are spaced 90 pixels apart.
        p.fillRect(QRect(plot.left() + s * 90, 2, 10, textH - 2), colors[s % 4]);
        p.drawText(QRect(plot.left() + s * 90 + 14, 0, 76, textH), Qt::AlignLeft,
                   m_view->Series(s)->DisplayText());
    }
}

bool GridChartSite::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // A chart has no text of its own to show.
        m_hint->answer(static_cast<QHelpEvent*>(event), this, QString(), rect());
        return true;
    }
    return QWidget::event(event);
}

} // namespace tk
