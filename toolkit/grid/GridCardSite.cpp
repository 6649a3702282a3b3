/*
 * Lays out a card view's rows as a grid of fixed-width cards in a scrolling viewport, and paints,
 * scrolls, focuses and hints them. Each card shows one line per visible item, with an optional
 * caption column. All geometry comes from cardsPerLine, cardHeight and cardRect, using 8-pixel
 * margins and gaps and 4-pixel inner padding; rowAt, valueRect, painting, scrolling and keyboard
 * paging all derive from them. View signals drive repaints and scroll-range updates, while keys
 * and clicks go through focusRow, which moves the data controller's focus, selection and anchor
 * together. Tooltips are answered through the GridHint with the text of the value under the
 * pointer.
 */
#include "tk/GridCardSite.h"

#include "tk/Application.h"
#include "tk/GridHint.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace tk {

GridCardSite::GridCardSite(GridCardView* view, QWidget* parent)
    : QAbstractScrollArea(parent), m_view(view), m_hint(new GridHint(view, this))
{
    setObjectName(QStringLiteral("cards"));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Dark);
    // Layout and option changes can alter the number of lines per card or the card width, so the
    // scroll range is rebuilt before repainting.
    for (auto changed : {&CustomGridView::layoutUpdated, &CustomGridView::optionsUpdated}) {
        connect(view, changed, this, [this] {
            updateScroll();
            viewport()->update();
        });
    }
    // A record change leaves card geometry alone, so only a repaint is needed.
    connect(view, &CustomGridView::recordUpdated, viewport(), [this] { viewport()->update(); });
    connect(view, &CustomGridView::lookUpdated, this, [this] {
        // On a look change the focused card is brought into view before repainting.
        ensureVisible(focusedRow(m_view));
        viewport()->update();
    });
    connect(view, &CustomGridTableView::selectionUpdated, viewport(),
            [this] { viewport()->update(); });
}

int GridCardSite::lineHeight() const
{
    // Each card line is the font height plus 4 pixels.
    return fontMetrics().height() + 4;
}

int GridCardSite::cardHeight() const
{
    // One line per visible item plus 4 pixels of padding above and below: with 5 items and a line
    // height of 18, a card is 98 pixels high.
    return int(m_view->visibleItems().size()) * lineHeight() + 8;
}

QRect GridCardSite::valueRect(int row, int line, const CustomGridItem* item) const
{
    const QRect r = cardRect(row);
    // The value box starts 4 pixels inside the card and sits the given number of lines down.
    QRect value(r.x() + 4, r.y() + 4 + line * lineHeight(), r.width() - 8, lineHeight());
    const auto* o = qobject_cast<const GridCardViewRowOptions*>(item->Options());
    // Items without card row options are treated as showing their caption, so their value shifts
    // right by the caption width.
    if (!o || o->ShowCaption())
        value.setLeft(value.left() + m_view->OptionsView()->CaptionWidth());
    return value;
}

int GridCardSite::cardsPerLine() const
{
    const int w = m_view->OptionsView()->CardWidth() + 8;
    // Each card takes its width plus an 8-pixel gap, after an 8-pixel left margin: a 500-pixel
    // viewport and 150-pixel cards give (500 - 8) / 158 = 3 per line. At least one card per line
    // is kept even when the viewport is narrower than a card.
    return std::max(1, (viewport()->width() - 8) / w);
}

QRect GridCardSite::cardRect(int row) const
{
    const int per = cardsPerLine();
    const int w = m_view->OptionsView()->CardWidth();
    const int h = cardHeight();
    return QRect(8 + (row % per) * (w + 8),
                 8 + (row / per) * (h + 8) - verticalScrollBar()->value(), w, h);
}

int GridCardSite::rowAt(const QPoint& pos) const
{
    const int per = cardsPerLine();
    const int w = m_view->OptionsView()->CardWidth() + 8;
    const int h = cardHeight() + 8;
    // Integer division rounds toward zero, so points in the top or left margin still map to line
    // or column 0. The contains test below rejects them, as it does points in the gaps between
    // cards.
    const int line = (pos.y() - 8 + verticalScrollBar()->value()) / h;
    const int col = (pos.x() - 8) / w;
    const int row = line * per + col;
    // Returns -1 past the last column, past the last row or off any card.
    if (col >= per || row < 0 || row >= m_view->DataController()->RowCount() ||
        !cardRect(row).contains(pos))
        return -1;
    return row;
}

void GridCardSite::updateScroll()
{
    const int rows = m_view->DataController()->RowCount();
    // Rounds up so a partly filled last line counts: 10 rows at 3 per line make 4 lines.
    const int lines = (rows + cardsPerLine() - 1) / cardsPerLine();
    const int total = lines * (cardHeight() + 8) + 8;
    // The content height is every line of cards plus the top margin; the range never goes negative
    // when everything fits.
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    // One arrow step scrolls about half a card.
    verticalScrollBar()->setSingleStep(cardHeight() / 2 + 1);
}

void GridCardSite::ensureVisible(int row)
{
    // A row of -1 (no focus) leaves the scroll position as it is.
    if (row < 0)
        return;
    const QRect r = cardRect(row);
    // A card cut off at the top scrolls so it starts 8 pixels below the viewport top. One cut off
    // at the bottom scrolls so it ends 8 pixels above the viewport bottom.
    if (r.top() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + r.top() - 8);
    else if (r.bottom() > viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + r.bottom() -
                                      viewport()->height() + 8);
}

void GridCardSite::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Cards per line and the page size depend on the viewport size, so the range is recomputed
    // after each resize.
    updateScroll();
}

void GridCardSite::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter p(viewport());
    const DataController* dc = m_view->DataController();
    const int rows = dc->RowCount();
    const int per = cardsPerLine();
    const int h = cardHeight() + 8;
    // Only lines touching the viewport are drawn: the first is the line at the scroll position,
    // and two extra lines cover partly shown lines at both ends.
    const int first = std::max(0, (verticalScrollBar()->value() - 8) / h) * per;
    const int last = std::min(rows, first + (viewport()->height() / h + 2) * per);
    const auto& items = m_view->visibleItems();
    for (int row = first; row < last; ++row) {
        const QRect r = cardRect(row);
        const bool focused = row == dc->FocusedRowIndex();
        // The focused card is always drawn as selected.
        const bool selected = focused || m_view->isRowSelected(row);
        p.fillRect(r, palette().color(selected ? QPalette::Highlight : QPalette::Base));
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        const int record = dc->rowRecord(row);
        for (int i = 0; i < items.size(); ++i) {
            const auto* item = items.at(i);
            const QRect value = valueRect(row, i, item);
            // The caption fills the space left of the value box; when captions are hidden it has
            // no width and is skipped.
            const QRect caption(r.x() + 4, value.y(), value.x() - r.x() - 4, value.height());
            if (caption.width() > 0)
                p.drawText(caption, Qt::AlignVCenter | Qt::AlignLeft,
                           item->Caption() + QLatin1Char(':'));
            // The value in the item's content style, as a table cell shows it.
            const CellStyle* cs = selected ? nullptr : item->Styles()->Content();
            // Selected cards skip the content style so the highlight colours stay. Save and
            // restore keep one item's colour and font from leaking into the next.
            p.save();
            if (cs && cs->AssignedValues().testFlag(CellStyle::svColor))
                p.fillRect(value, toQColor(cs->Color(), palette()));
            if (cs && cs->AssignedValues().testFlag(CellStyle::svTextColor))
                p.setPen(toQColor(cs->TextColor(), palette()));
            if (cs && cs->AssignedValues().testFlag(CellStyle::svFont))
                p.setFont(cs->Font());
            p.drawText(value, Qt::AlignVCenter | Qt::AlignLeft, item->GetDisplayText(record));
            p.restore();
        }
    }
}

void GridCardSite::keyPressEvent(QKeyEvent* event)
{
    DataController* dc = m_view->DataController();
    int row = dc->FocusedRowIndex();
    const int per = cardsPerLine();
    // A page: the lines of cards the viewport shows whole, at least one.
    const int page = per * std::max(1, viewport()->height() / (cardHeight() + 8));
    // Arrow keys move by one card or one line of cards, without wrapping, and are dropped below at
    // the ends. Page keys and Home/End clamp to the first or last row.
    switch (event->key()) {
    case Qt::Key_Left:
        --row;
        break;
    case Qt::Key_Right:
        ++row;
        break;
    case Qt::Key_Up:
        row -= per;
        break;
    case Qt::Key_Down:
        row += per;
        break;
    case Qt::Key_PageUp:
        row = std::max(0, row - page);
        break;
    case Qt::Key_PageDown:
        row = std::min(dc->RowCount() - 1, row + page);
        break;
    case Qt::Key_Home:
        row = 0;
        break;
    case Qt::Key_End:
        row = dc->RowCount() - 1;
        break;
    default: {
        bool handled = false;
        // Other keys go first to the controller. If it does not take them and they are printable
        // without Ctrl or Alt, they go to incremental search; only keys neither takes reach the
        // scroll area.
        guard([&] { handled = m_view->Controller()->keyPress(event); });
        if (!handled && !event->text().isEmpty() && event->text().at(0).isPrint() &&
            !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            guard([&] { handled = m_view->Controller()->incSearchKey(event->text()); });
        if (!handled)
            QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    }
    // With no rows End gives -1 and is dropped here too; with no focus (-1), Right moves to row 0.
    if (row < 0 || row >= dc->RowCount())
        return;
    focusRow(row);
}

void GridCardSite::focusRow(int row)
{
    DataController* dc = m_view->DataController();
    // Any incremental search ends before the focus moves.
    dc->CancelIncSearching();
    guard([&] {
        // The focused row becomes the selected range on its own and the anchor, so a later range
        // selection starts from it.
        dc->SetFocusedRowIndex(row);
        m_view->selectRows(row, row, true);
        dc->SetSelectionAnchor(row);
    });
}

void GridCardSite::mousePressEvent(QMouseEvent* event)
{
    // The site takes focus even when the click lands between cards, where rowAt gives -1 and the
    // focus row stays.
    setFocus(Qt::MouseFocusReason);
    const int row = rowAt(event->position().toPoint());
    if (row >= 0)
        focusRow(row);
}

bool GridCardSite::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* he = static_cast<QHelpEvent*>(event);
        QString text;
        QRect place;
        const int row = rowAt(he->pos());
        const auto& items = m_view->visibleItems();
        // The line is the pointer's offset below the card's 4-pixel top padding, divided by the
        // line height.
        const int line = row < 0 ? -1 : (he->pos().y() - cardRect(row).y() - 4) / lineHeight();
        if (line >= 0 && line < items.size()) {
            place = valueRect(row, line, items.at(line));
            text = items.at(line)->GetDisplayText(m_view->DataController()->rowRecord(row));
        }
        // Outside any value box, including over the caption column, the hint gets empty text;
        // tooltip events are consumed here either way.
        m_hint->answer(he, viewport(), place.contains(he->pos()) ? text : QString(), place);
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace tk
