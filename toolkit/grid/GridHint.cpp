/*
 * Shows a tooltip with a cell's full text only when the text is wider than its place and the
 * view's controller allows a hint there. While shown, a 200 ms timer keeps asking the controller
 * about the stored position and hides the tip once it refuses.
 */
#include "tk/GridHint.h"

#include "tk/GridViews.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace tk {

GridHint::GridHint(CustomGridView* view, QWidget* site) : QObject(site), m_view(view)
{
    m_check.setInterval(200);
    connect(&m_check, &QTimer::timeout, this, &GridHint::check);
}

void GridHint::answer(const QHelpEvent* event, QWidget* area, const QString& text,
                      const QRect& place)
{
    // A text that fits its place (less a small margin) needs no hint.
    const bool fits =
        text.isEmpty() || area->fontMetrics().horizontalAdvance(text) <= place.width() - 6;
    if (!m_view || fits || !m_view->Controller()->CanShowHint(event->globalPos())) {
        QToolTip::hideText();
        return;
    }
    m_globalPos = event->globalPos();
    QToolTip::showText(m_globalPos, text, area, place);
    // The timer stops by itself once the tooltip has closed for any other reason.
    m_check.start();
}

void GridHint::check()
{
    if (!QToolTip::isVisible()) {
        m_check.stop();
        return;
    }
    if (!m_view || !m_view->Controller()->CanShowHint(m_globalPos)) {
        QToolTip::hideText();
        m_check.stop();
    }
}

} // namespace tk
