#pragma once

// The hint rule of the grid's sites.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

class QHelpEvent;
class QRect;
class QString;
class QWidget;

namespace tk {

class CustomGridView;

// A hint (tool tip) shows the whole text of a cell, card value or header
// that does not fit its place, and only while the view's controller allows
// hints (CanShowHint). A hint that is up goes as soon as the controller no
// longer allows it, checked while it is up. Child of its site; the view is
// not owned. GUI thread only.
class GridHint : public QObject
{
    Q_OBJECT
public:
    GridHint(CustomGridView* view, QWidget* site);

    // Answers a tool tip event over `area`: `text` is what shows at `place`
    // (area coordinates); empty when there is nothing to show there.
    void answer(const QHelpEvent* event, QWidget* area, const QString& text, const QRect& place);

private:
    void check();

    QPointer<CustomGridView> m_view;
    QTimer m_check;
    QPoint m_globalPos;
};

} // namespace tk
