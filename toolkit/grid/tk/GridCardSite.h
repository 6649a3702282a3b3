#pragma once

// The widget that shows a card view.

#include "tk/GridViews.h"

#include <QAbstractScrollArea>

namespace tk {

class GridHint;

// The site of the card views: cards of caption and value rows, laid out left
// to right and top to bottom; only visible cards are painted, each value in
// its item's content style. Arrows move by a card or a line of cards,
// PageUp/PageDown by the lines the viewport shows, Home/End to the first and
// last card. Belongs to its grid widget and reads its view.
class GridCardSite : public QAbstractScrollArea
{
    Q_OBJECT
public:
    GridCardSite(GridCardView* view, QWidget* parent);
    // The card rectangle of a record's row, in viewport coordinates.
    QRect cardRect(int row) const;
    int rowAt(const QPoint& pos) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int lineHeight() const;
    int cardHeight() const;
    // Where a card shows the value of its `line`-th item.
    QRect valueRect(int row, int line, const CustomGridItem* item) const;
    int cardsPerLine() const;
    void updateScroll();
    void ensureVisible(int row);
    // Focuses and selects one card by input (the anchor moves there).
    void focusRow(int row);

    GridCardView* m_view; // not owned
    GridHint* m_hint;     // owned (child)
};

} // namespace tk
