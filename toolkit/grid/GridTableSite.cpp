/*
 * Hosts a grid view in a QTableView placed inside a frame, which stacks a group-by caption, a band
 * header for banded views, and the table. The model and delegate read from the grid view. The
 * view's signals drive resets, option reapplication and repaints. In the other direction, the site
 * pushes current-cell moves, header clicks, section resizes and section moves back into the data
 * controller and the items. m_applying blocks reentry while the header is adjusted. m_syncing
 * keeps programmatic focus sync from echoing back. Keys, tooltips and menus go through the
 * controller, the hint and a lazily made menu.
 */
#include "tk/GridTableSite.h"

#include "tk/Application.h"
#include "tk/GridCellDelegate.h"
#include "tk/GridHint.h"
#include "tk/GridIndicatorHeader.h"
#include "tk/GridTableMenu.h"
#include "tk/GridTableModel.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

namespace tk {

namespace {

// Band captions over the columns placed in each band.
class BandHeader : public QWidget
{
public:
    BandHeader(GridBandedTableView* view, GridTableSite* site, QWidget* parent)
        : QWidget(parent), m_view(view), m_site(site)
    {
        setObjectName(QStringLiteral("bandHeader"));
        // The height is the font height plus a small margin, the same formula used for row
        // heights.
        setFixedHeight(fontMetrics().height() + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QHeaderView* h = m_site->horizontalHeader();
        // Section positions are relative to the table's viewport. The indicator width and the
        // frame width are added so captions line up inside this widget, which spans the whole
        // frame.
        const int left =
            m_site->verticalHeader()->isVisible() ? m_site->verticalHeader()->width() : 0;
        GridBands* bands = m_view->Bands();
        for (int b = 0; b < bands->Count(); ++b) {
            if (!bands->Items(b)->Visible())
                continue;
            // The limits start inverted, so a band with no shown column keeps x0 >= x1 and is
            // skipped.
            int x0 = INT_MAX, x1 = INT_MIN;
            const auto& items = m_view->visibleItems();
            for (int c = 0; c < items.size(); ++c) {
                const auto* col = qobject_cast<const GridBandedColumn*>(items.at(c));
                if (!col || col->BandIndex() != b)
                    continue;
                // Only banded columns of band b widen its span. For example, columns at 0..80 and
                // 80..200 give one caption from 0 to 200.
                const int x = h->sectionViewportPosition(c) + left + m_site->frameWidth();
                x0 = std::min(x0, x);
                x1 = std::max(x1, x + h->sectionSize(c));
            }
            if (x0 >= x1)
                continue;
            QStyleOptionHeader opt;
            opt.initFrom(this);
            opt.rect = QRect(x0, 0, x1 - x0, height());
            opt.text = bands->Items(b)->Caption();
            opt.textAlignment = Qt::AlignCenter;
            style()->drawControl(QStyle::CE_Header, &opt, &p, this);
        }
    }

private:
    GridBandedTableView* m_view;
    GridTableSite* m_site;
};

} // namespace

// The table is built without a parent because its parent is the frame made below from the given
// parent. It is reparented once it is in the frame's layout.
GridTableSite::GridTableSite(GridTableView* view, QWidget* parent)
    : QTableView(nullptr), m_view(view), m_model(new GridTableModel(view, this)),
      m_delegate(new GridCellDelegate(view, this)), m_hint(new GridHint(view, this))
{
    setObjectName(QStringLiteral("table"));
    m_frame = new QWidget(parent);
    m_frame->setObjectName(QStringLiteral("site"));
    auto* layout = new QVBoxLayout(m_frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_groupByBox = new QLabel(tr("Drag a column header here to group by that column"), m_frame);
    m_groupByBox->setObjectName(QStringLiteral("groupByBox"));
    m_groupByBox->setMargin(6);
    m_groupByBox->setAutoFillBackground(true);
    m_groupByBox->setForegroundRole(QPalette::Mid);
    layout->addWidget(m_groupByBox);
    if (auto* banded = qobject_cast<GridBandedTableView*>(view)) {
        m_bandHeader = new BandHeader(banded, this, m_frame);
        layout->addWidget(m_bandHeader);
    }
    layout->addWidget(this, 1);
    setParent(m_frame);
    setFocusProxy(nullptr);
    // Focus given to the frame goes on to the table.
    m_frame->setFocusProxy(this);

    // Row headers come from the indicator header built on the view, not from the model's vertical
    // header text.
    setVerticalHeader(new GridIndicatorHeader(view, this));
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Qt's own selection is off. Selected rows are kept by the grid view through selectRows and
    // isRowSelected, and are repainted on selectionUpdated.
    setSelectionMode(QAbstractItemView::NoSelection);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setObjectName(QStringLiteral("header"));
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setMinimumSectionSize(4);
    // Lets eventFilter answer tooltips over the column headers.
    horizontalHeader()->viewport()->installEventFilter(this);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);

    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int s) { guard([&] { headerClicked(s); }); });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &GridTableSite::sectionResized);
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, &GridTableSite::sectionMoved);
    // The smallest change that fits: a reset only when the shown items or
    // the records as a whole change, which drops an open editor.
    connect(view, &CustomGridView::layoutUpdated, this, [this] {
        // After the reset, the per-section sizes and modes must be applied again for the new
        // columns, and the current cell is restored from the focused row.
        m_model->reset();
        applyOptions();
        showFocused();
    });
    connect(view, &CustomGridView::optionsUpdated, this, [this] {
        // Option changes keep the model's shape, so only the header text and the per-section
        // settings are refreshed.
        m_model->headersChanged();
        applyOptions();
        viewport()->update();
    });
    connect(view, &CustomGridView::recordUpdated, this, [this](int record) {
        // Only the record's row is repainted, plus the indicator column beside it.
        m_model->recordChanged(record);
        verticalHeader()->viewport()->update();
    });
    connect(view, &CustomGridView::lookUpdated, this, [this] {
        showFocused();
        viewport()->update();
        verticalHeader()->viewport()->update();
    });
    connect(view, &CustomGridTableView::selectionUpdated, viewport(),
            [this] { viewport()->update(); });
    // The controller knows the first row shown, and asks for another.
    if (auto* controller = qobject_cast<GridTableController*>(view->Controller())) {
        // The scroll value becomes a row number before the controller sees it, since in per-pixel
        // mode it is a pixel offset.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, controller,
                [this, controller](int value) { controller->topRowShown(topRowAt(value)); });
        connect(controller, &GridTableController::topRowIndexRequested, this,
                &GridTableSite::showTopRow);
    }

    applyOptions();
    showFocused();
}

void GridTableSite::applyOptions()
{
    // Reentry guard. resizeSection and setSectionResizeMode below can fire sectionResized, which
    // would otherwise write widths back into the items while they are being applied.
    if (m_applying)
        return;
    m_applying = true;
    const GridTableOptionsView* ov = m_view->OptionsView();
    m_groupByBox->setVisible(ov->GroupByBox());
    horizontalHeader()->setVisible(ov->Header());
    verticalHeader()->setVisible(ov->Indicator());
    verticalHeader()->setFixedWidth(ov->IndicatorWidth());
    setShowGrid(ov->GridLines());
    // Without FocusCellOnTab, Tab moves on to the next control of the window.
    setTabKeyNavigation(m_view->OptionsBehavior()->FocusCellOnTab());
    bool movable = false;
    const auto& items = m_view->visibleItems();
    for (int c = 0; c < items.size(); ++c) {
        CustomGridItem* item = items.at(c);
        // Logical section c takes its width and sizing mode from item c, matching the model's
        // column order.
        horizontalHeader()->resizeSection(c, item->Width());
        horizontalHeader()->setSectionResizeMode(c, item->CanHorzSize() ? QHeaderView::Interactive
                                                                        : QHeaderView::Fixed);
        movable = movable || item->CanMove();
    }
    horizontalHeader()->setSectionsMovable(movable);
    horizontalHeader()->setStretchLastSection(false);
    const DataController* dc = m_view->DataController();
    // A sort item that is not shown gives -1, and the indicator is hidden.
    const int sortColumn = m_model->columnOf(dc->SortItem());
    horizontalHeader()->setSortIndicatorShown(sortColumn >= 0);
    if (sortColumn >= 0)
        horizontalHeader()->setSortIndicator(sortColumn, dc->SortDescending() ? Qt::DescendingOrder
                                                                              : Qt::AscendingOrder);
    EditTriggers triggers = NoEditTriggers;
    if (m_view->OptionsData()->Editing()) {
        triggers = DoubleClicked | SelectedClicked | EditKeyPressed;
        // With incremental search on, plain typing goes to keyboardSearch instead of starting an
        // edit.
        if (!m_view->OptionsBehavior()->IncSearch())
            triggers |= AnyKeyPressed;
    }
    setEditTriggers(triggers);
    if (m_bandHeader)
        m_bandHeader->update();
    m_applying = false;
}

void GridTableSite::showFocused()
{
    // An out-of-range row, such as -1 with no rows, leaves the current cell as it is and only
    // repaints the indicator column.
    const int row = focusedRow(m_view);
    const QModelIndex cur = currentIndex();
    if (row < 0 || row >= m_model->rowCount()) {
        verticalHeader()->viewport()->update();
        return;
    }
    if (cur.row() == row)
        return;
    // Keeps the current column if there is one, else uses the column of the view's focused item.
    // The clamp turns -1 into 0, and also covers the case of no columns.
    int col = cur.isValid() ? cur.column() : m_model->columnOf(m_view->FocusedItem());
    col = std::clamp(col, 0, std::max(0, m_model->columnCount() - 1));
    // m_syncing makes currentChanged skip pushing this move back into the data controller.
    m_syncing = true;
    // NoUpdate leaves Qt's selection model untouched.
    selectionModel()->setCurrentIndex(m_model->index(row, col), QItemSelectionModel::NoUpdate);
    m_syncing = false;
    scrollTo(currentIndex());
    verticalHeader()->viewport()->update();
}

void GridTableSite::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    verticalHeader()->viewport()->update();
    if (m_syncing || !current.isValid())
        return;
    // The focused column follows the cell even if the row move below is refused.
    m_view->SetFocusedItem(m_model->itemAt(current.column()));
    DataController* dc = m_view->DataController();
    const int row = current.row();
    bool moved = true;
    // A throwing SetFocusedRowIndex marks the move as refused before the exception is passed on to
    // guard.
    guard([&] {
        try {
            dc->SetFocusedRowIndex(row);
        } catch (...) {
            moved = false;
            throw;
        }
    });
    // The controller may refuse the move or focus another row. In that case the table's current
    // cell is put back on the row actually focused.
    if (!moved || dc->FocusedRowIndex() != row) {
        showFocused();
        return;
    }
    // Tells mousePressEvent that this press already moved the row and applied its selection.
    m_currentMoved = true;
    applySelection(row);
}

void GridTableSite::applySelection(int row)
{
    DataController* dc = m_view->DataController();
    const bool multi = m_view->OptionsSelection()->MultiSelect();
    // Shift spans from the anchor to this row, and the anchor stays. For example, with the anchor
    // on row 2, a Shift click on row 5 selects rows 2..5. Adding Ctrl passes false as the last
    // argument.
    if (multi && m_modifiers.testFlag(Qt::ShiftModifier) && dc->SelectionAnchorRowIndex() >= 0) {
        m_view->selectRows(dc->SelectionAnchorRowIndex(), row,
                           !m_modifiers.testFlag(Qt::ControlModifier));
        return;
    }
    // The last argument is false only for Ctrl with multi-select on. The anchor then moves here,
    // so a later Shift range starts from this row.
    m_view->selectRows(row, row, !(multi && m_modifiers.testFlag(Qt::ControlModifier)));
    guard([&] { dc->SetSelectionAnchor(row); });
}

void GridTableSite::keyPressEvent(QKeyEvent* event)
{
    // The menu key, and Shift+F10 where a keyboard has none; not every
    // window system turns the menu key into a context menu event.
    const bool menuKey = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
    if (menuKey || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        openMenu(std::nullopt);
        event->accept();
        return;
    }
    // applySelection reads m_modifiers during any move the key causes. Clearing it afterwards
    // keeps a later programmatic move from seeing stale keys.
    m_modifiers = event->modifiers();
    bool handled = false;
    // The controller gets the key first, and Qt's handling runs only if the controller declines
    // it.
    guard([&] { handled = m_view->Controller()->keyPress(event); });
    if (!handled)
        QTableView::keyPressEvent(event);
    m_modifiers = Qt::NoModifier;
}

int GridTableSite::topRowAt(int scrollValue) const
{
    // In per-item scrolling the value already is a row number.
    if (verticalScrollMode() == ScrollPerItem)
        return std::max(0, scrollValue);
    QHeaderView* rows = verticalHeader();
    // In per-pixel scrolling the content offset is turned into a viewport position first. A point
    // past the last row gives -1, which becomes row 0.
    return std::max(0, rows->logicalIndexAt(scrollValue - rows->offset()));
}

void GridTableSite::showTopRow(int row)
{
    // The scroll range of the rows there now, not of those before a reset.
    executeDelayedItemsLayout();
    const int n = m_model->rowCount();
    if (n == 0)
        return;
    // An out-of-range request is clamped. For example, row 50 with 10 rows scrolls to row 9.
    row = std::clamp(row, 0, n - 1);
    verticalScrollBar()->setValue(
        verticalScrollMode() == ScrollPerItem ? row : verticalHeader()->sectionPosition(row));
}

void GridTableSite::openMenu(std::optional<QPoint> globalPos)
{
    // The menu is made on first use and kept, so the export folder it remembers lasts between
    // openings.
    if (!m_menu)
        m_menu = new GridTableMenu(m_view, this);
    if (!globalPos) {
        // From the keyboard: under the focused cell, or the list's corner.
        const QRect cell = visualRect(currentIndex());
        // visualRect is in viewport coordinates, hence mapping from the viewport.
        globalPos = viewport()->mapToGlobal(cell.isValid() ? cell.bottomLeft() : QPoint(0, 0));
    }
    m_menu->open(*globalPos);
}

void GridTableSite::contextMenuEvent(QContextMenuEvent* event)
{
    // Menus raised from the keyboard ignore the event position and open under the focused cell.
    openMenu(event->reason() == QContextMenuEvent::Mouse ? std::optional(event->globalPos())
                                                         : std::nullopt);
    event->accept();
}

void GridTableSite::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // A press for the menu on a selected row keeps the selection it is for.
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && m_view->isRowSelected(index.row())) {
            event->accept();
            return;
        }
    }
    m_modifiers = event->modifiers();
    // Any click ends an incremental search in progress.
    m_view->DataController()->CancelIncSearching();
    m_currentMoved = false;
    const QModelIndex pressed = indexAt(event->position().toPoint());
    // Recorded before Qt moves the current cell, so edit() can tell whether the click hit the cell
    // that was already focused.
    m_pressedFocusedCell = pressed.isValid() && pressed == currentIndex();
    QTableView::mousePressEvent(event);
    // A click on the focused row selects it as a move there would.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!m_currentMoved && index.isValid() &&
        index.row() == m_view->DataController()->FocusedRowIndex())
        applySelection(index.row());
    m_modifiers = Qt::NoModifier;
}

void GridTableSite::keyboardSearch(const QString& search)
{
    // Typed text goes to the controller's incremental search instead of Qt's own item search.
    guard([&] { m_view->Controller()->incSearchKey(search); });
}

bool GridTableSite::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const CustomGridItem* item = m_model->itemAt(index.column());
    if (!item || !item->CanEdit())
        return false;
    // A plain left click reaches edit on mouse release with NoEditTriggers, because the click
    // triggers are not among the set triggers.
    const bool click = trigger == NoEditTriggers && event &&
                       event->type() == QEvent::MouseButtonRelease &&
                       static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    if (!click)
        return QTableView::edit(index, trigger, event);
    // A click edits the cell (a tick toggles, an editor opens) at once with
    // ImmediateEditor, else only when the cell was the focused one already.
    if (!m_view->OptionsBehavior()->ImmediateEditor() && !m_pressedFocusedCell)
        return false;
    // The delegate gets the click first, for example to toggle a check box. If it does not take
    // it, an editor is opened whatever the set triggers are.
    return QTableView::edit(index, trigger, event) ||
           QTableView::edit(index, AllEditTriggers, nullptr);
}

void GridTableSite::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // m_closingEditor names the editor being closed while Qt handles it. The outer value is
    // restored afterwards, so nested closes each see their own editor.
    const QWidget* outer = std::exchange(m_closingEditor, editor);
    QTableView::closeEditor(editor, hint);
    m_closingEditor = outer;
}

void GridTableSite::headerClicked(int section)
{
    CustomGridItem* item = m_model->itemAt(section);
    if (!item || !item->CanSort())
        return;
    DataController* dc = m_view->DataController();
    // A click on the column already sorted ascending sorts it descending. Any other click sorts
    // ascending, so repeated clicks alternate.
    const bool desc = dc->SortItem() == item && !dc->SortDescending();
    dc->SetSortItem(item, desc);
}

void GridTableSite::sectionResized(int logical, int oldSize, int newSize)
{
    (void)oldSize;
    // Resizes made by applyOptions, or by the SetWidth below, are not written back.
    if (m_applying)
        return;
    CustomGridItem* item = m_model->itemAt(logical);
    if (!item)
        return;
    // A section dragged below the minimum is snapped back. That resize re-enters here and stores
    // the minimum width.
    if (newSize < item->MinWidth()) {
        horizontalHeader()->resizeSection(logical, item->MinWidth());
        return;
    }
    m_applying = true;
    item->SetWidth(newSize);
    m_applying = false;
}

void GridTableSite::sectionMoved(int logical, int oldVisual, int newVisual)
{
    (void)oldVisual;
    if (m_applying)
        return;
    CustomGridItem* item = m_model->itemAt(logical);
    QHeaderView* h = horizontalHeader();
    // Put the header back in logical order; the view's item order decides.
    m_applying = true;
    // Moving the section back fires sectionMoved again, which m_applying ignores.
    h->moveSection(newVisual, oldVisual);
    m_applying = false;
    // With the header restored, the item at newVisual is the one the drag was dropped onto. For
    // example, dragging column 0 to visual 3 asks the view to move item 0 to the index of item 3.
    const CustomGridItem* target = m_model->itemAt(h->logicalIndex(newVisual));
    if (!item || !target || !item->CanMove())
        return;
    m_view->moveItem(item->Index(), target->Index());
}

bool GridTableSite::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* he = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(he->pos());
        // Cell tooltips go to the hint with the cell text and rectangle. Returning true stops Qt's
        // own tooltip. Over empty space the index is invalid, so the text is empty.
        m_hint->answer(he, viewport(), index.data(Qt::DisplayRole).toString(), visualRect(index));
        return true;
    }
    return QTableView::viewportEvent(event);
}

bool GridTableSite::eventFilter(QObject* watched, QEvent* event)
{
    QHeaderView* header = horizontalHeader();
    if (event->type() == QEvent::ToolTip && watched == header->viewport()) {
        const auto* he = static_cast<QHelpEvent*>(event);
        // Over no section, the index is -1, which gives a null item and an empty caption.
        const int section = header->logicalIndexAt(he->pos());
        const CustomGridItem* item = m_model->itemAt(section);
        const QRect place(header->sectionViewportPosition(section), 0, header->sectionSize(section),
                          header->height());
        m_hint->answer(he, header->viewport(), item ? item->Caption() : QString(), place);
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

bool GridTableSite::toggleCheck(const QModelIndex& index)
{
    // A made-up space key press is sent to the delegate as if typed on the cell, letting it toggle
    // a check box without opening an editor. The result tells whether the delegate took the key.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QStyleOptionViewItem opt;
    opt.rect = visualRect(index);
    return m_delegate->editorEvent(&space, m_model, opt, index);
}

} // namespace tk
