#include "tk/GridIndicatorHeader.h"

#include <QPainter>

namespace tk {

GridIndicatorHeader::GridIndicatorHeader(CustomGridTableView* view, QWidget* parent)
    : QHeaderView(Qt::Vertical, parent), m_view(view)
{
    setObjectName(QStringLiteral("indicator"));
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setHighlightSections(false);
}

void GridIndicatorHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The style may leave a clip behind that would hide the mark.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != focusedRow(m_view))
        return;
    // The focused row's mark: a small triangle pointing right.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(palette().color(QPalette::WindowText));
    painter->setPen(Qt::NoPen);
    const int h = std::min(8, rect.height() - 4);
    const QPoint c = rect.center();
    const QPoint pts[3] = {QPoint(c.x() - h / 4, c.y() - h / 2),
                           QPoint(c.x() - h / 4, c.y() + h / 2), QPoint(c.x() + h / 4 + 1, c.y())};
    painter->drawPolygon(pts, 3);
    painter->restore();
}

} // namespace tk
