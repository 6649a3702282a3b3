/*
 * Widgets that show a grid view's rows: a QTableView site with its model, cell delegate and
 * row-indicator header, a painted card site, and a painted bar-chart site. Rows come from the
 * view's DataController, which maps each row to a record through rowRecord; edits return through
 * the model's setData to SetEditValue. Focus and selection belong to the DataController and view;
 * the table only mirrors them, with m_syncing stopping programmatic moves from echoing back and
 * m_applying keeping header signals from writing widths or order back while options are applied.
 * Each site repaints on the view's layoutUpdated and lookUpdated signals, and user actions that
 * can fail run inside guard.
 */
#include "tk/GridSites.h"

#include "tk/Application.h"
#include "tk/CheckBox.h"
#include "tk/CustomEdit.h"
#include "tk/Grid.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace tk {

namespace {

QColor styleColor(Color c, const QPalette& pal)
{
    return toQColor(c, pal);
}

int focusedRow(const CustomGridView* v)
{
    // -1 stands for no focused row, so comparisons against a row index simply never match.
    return v ? v->DataController()->FocusedRowIndex() : -1;
}

// The item whose column holds `index`, when the index is a grid table's.
CustomGridItem* cellItem(const QModelIndex& index)
{
    auto* model = qobject_cast<const GridTableModel*>(index.model());
    return model ? model->itemAt(index.column()) : nullptr;
}

} // namespace

// ---- GridTableModel --------------------------------------------------------------

GridTableModel::GridTableModel(CustomGridTableView* view, QObject* parent)
    : QAbstractTableModel(parent), m_view(view)
{}

CustomGridItem* GridTableModel::itemAt(int column) const
{
    if (!m_view)
        return nullptr;
    // A model column is a position in the view's visibleItems list, so column order is the visible
    // item order; out of range gives null.
    const auto& items = m_view->visibleItems();
    return column >= 0 && column < items.size() ? items.at(column) : nullptr;
}

int GridTableModel::columnOf(const CustomGridItem* item) const
{
    // indexOf yields -1 for a hidden or null item; callers treat any negative value as no column.
    return m_view ? int(m_view->visibleItems().indexOf(const_cast<CustomGridItem*>(item))) : -1;
}

int GridTableModel::rowCount(const QModelIndex& parent) const
{
    // The model is flat: only the invisible root has rows or columns.
    if (parent.isValid() || !m_view)
        return 0;
    return m_view->DataController()->RowCount();
}

int GridTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_view)
        return 0;
    return int(m_view->visibleItems().size());
}

QVariant GridTableModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    CustomGridItem* item = itemAt(index.column());
    if (!item)
        return {};
    // The model row is a DataController row; items are read by record, so it is mapped through
    // rowRecord first.
    const int record = m_view->DataController()->rowRecord(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item->GetDisplayText(record);
    case Qt::EditRole:
        return item->Value(record);
    default:
        return {};
    }
}

bool GridTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    CustomGridItem* item = itemAt(index.column());
    if (!item || !item->CanEdit())
        return false;
    // Immediate posting is asked for only when the item has properties that request it; no
    // properties means false.
    const CustomEditProperties* p = item->GetProperties();
    DataController* dc = m_view->DataController();
    const int record = dc->rowRecord(index.row());
    // The data controller reports the change back (record changed).
    return dc->SetEditValue(record, item, value, p && p->ImmediatePost());
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Rows get empty captions; the indicator header draws its own mark instead.
    if (orientation == Qt::Vertical)
        return QString();
    const CustomGridItem* item = itemAt(section);
    return item ? item->Caption() : QVariant();
}

Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const CustomGridItem* item = itemAt(index.column());
    if (item && item->CanEdit())
        f |= Qt::ItemIsEditable;
    return f;
}

void GridTableModel::reset()
{
    // An empty begin/end pair makes every attached view requery counts and data after the layout
    // changes.
    beginResetModel();
    endResetModel();
}

void GridTableModel::recordChanged(int record)
{
    if (!m_view)
        return;
    const int row = m_view->DataController()->recordRow(record);
    // A record not shown in any row, or a model with no columns, emits nothing; otherwise the
    // whole row is repainted.
    if (row < 0 || columnCount() == 0)
        return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// ---- GridCellDelegate ------------------------------------------------------------

GridCellDelegate::GridCellDelegate(CustomGridTableView* view, QObject* parent)
    : QStyledItemDelegate(parent), m_view(view)
{}

QRect GridCellDelegate::checkRect(const QRect& cell)
{
    // Side is 13 px, or 2 px less than the cell height when that is smaller; a 40x18 cell gives s
    // 13 at offset (13, 2).
    const int s = std::min(13, cell.height() - 2);
    return QRect(cell.x() + (cell.width() - s) / 2, cell.y() + (cell.height() - s) / 2, s, s);
}

void GridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    CustomGridItem* item = cellItem(index);
    if (!item || !m_view) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // A copy, so the caller's option stays unchanged while the state bits are rewritten below.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const auto* tv = qobject_cast<const GridTableView*>(m_view.data());
    const bool focusRect = !tv || tv->OptionsView()->FocusRect();
    const int row = index.row();
    const bool focused = row == focusedRow(m_view);
    const bool cellSelect = m_view->OptionsSelection()->CellSelect();
    // Without cell selection every cell of the focused row counts as focused; with it only the
    // focused item's column, or column 0 when no item is focused.
    const bool focusedCell = focused && (!cellSelect || item == m_view->FocusedItem() ||
                                         (!m_view->FocusedItem() && index.column() == 0));
    // Qt's own selection flags are dropped because the site uses NoSelection; selection is derived
    // from the view's row selection and the focus.
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    if (m_view->isRowSelected(row) || (focused && (!cellSelect || focusedCell)))
        opt.state |= QStyle::State_Selected;
    // The focus frame needs both the FocusRect option and keyboard focus on the widget.
    if (focusedCell && focusRect && (option.state & QStyle::State_HasFocus))
        opt.state |= QStyle::State_HasFocus;
    // Only values flagged as assigned in the content style replace the defaults.
    if (const CellStyle* cs = item->Styles()->Content()) {
        if (cs->AssignedValues().testFlag(CellStyle::svColor))
            opt.backgroundBrush = styleColor(cs->Color(), opt.palette);
        if (cs->AssignedValues().testFlag(CellStyle::svTextColor))
            opt.palette.setColor(QPalette::Text, styleColor(cs->TextColor(), opt.palette));
        if (cs->AssignedValues().testFlag(CellStyle::svFont))
            opt.font = cs->Font();
    }
    CustomEditProperties* p = item->propertiesForCell();
    const QWidget* w = option.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    // Check-box cells paint the cell background without text, then a box centred in the cell.
    if (const auto* check = qobject_cast<const CustomCheckBoxProperties*>(p)) {
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
        QStyleOptionButton box;
        box.rect = checkRect(option.rect);
        box.palette = opt.palette;
        box.state = QStyle::State_Enabled;
        const QVariant v = index.data(Qt::EditRole);
        // Only a value equal to ValueChecked shows checked; a null value shows grayed or inactive
        // per NullStyle, and the inactive case replaces the state so Enabled is dropped.
        if (v.isValid() && !v.isNull() && v == check->ValueChecked())
            box.state |= QStyle::State_On;
        else if (v.isNull() && check->NullStyle() == EditEnum::nssGrayedChecked)
            box.state |= QStyle::State_NoChange;
        else if (v.isNull() && check->NullStyle() == EditEnum::nssInactive)
            box.state = QStyle::State_Off;
        else
            box.state |= QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, w);
        return;
    }
    const auto* options = item->Options();
    // Drop-down cells set to always show buttons lose the button width from their text area, and
    // the button is drawn in that strip.
    const bool buttons = p && qobject_cast<const CustomDropDownEditProperties*>(p) &&
                         options->ShowEditButtons() == GridEnum::isebAlways;
    if (buttons)
        opt.rect.setRight(opt.rect.right() - CustomEditViewData::dropDownButtonWidth);
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    if (buttons) {
        QStyleOptionToolButton b;
        // right() + 1 because QRect's right edge is inclusive.
        b.rect = QRect(opt.rect.right() + 1, option.rect.y(),
                       CustomEditViewData::dropDownButtonWidth, option.rect.height());
        b.state = QStyle::State_Enabled | QStyle::State_Raised;
        b.arrowType = Qt::DownArrow;
        b.features = QStyleOptionToolButton::Arrow;
        b.palette = option.palette;
        style->drawComplexControl(QStyle::CC_ToolButton, &b, painter, w);
    }
}

QWidget* GridCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    (void)option;
    CustomGridItem* item = cellItem(index);
    if (!item || !item->CanEdit())
        return nullptr;
    CustomEditProperties* p = item->propertiesForCell();
    // Without properties the cell gets a plain mask edit.
    CustomEdit* editor = p ? createInplaceEditor(*p, parent) : new CustomMaskEdit(parent, true);
    editor->setObjectName(QStringLiteral("inplaceEditor"));
    editor->setAutoFillBackground(true);
    return editor;
}

void GridCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* e = qobject_cast<CustomEdit*>(editor);
    if (!e)
        return;
    // The cell's properties say where a focused editor's value comes from:
    // the raw field value, or the text the bound field makes of it.
    CustomGridItem* item = cellItem(index);
    CustomEditProperties* p = item ? item->propertiesForCell() : nullptr;
    // Text-sourced editors are filled from the display text, all others from the raw edit value.
    const bool text = p && p->GetEditValueSource(true) == EditValueSource::DisplayText;
    e->SetEditValue(index.data(text ? Qt::DisplayRole : Qt::EditRole));
}

void GridCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const
{
    auto* e = qobject_cast<CustomEdit*>(editor);
    if (!e)
        return;
    // A text editor posts its pending text first so EditValue below sees it.
    if (auto* text = qobject_cast<CustomTextEdit*>(e))
        text->postEditValue();
    const QVariant old = index.data(Qt::EditRole);
    const QVariant value = e->EditValue();
    // Equal values with the same nullness are skipped, so a null and a non-null value that compare
    // equal still count as a change.
    if (value == old && value.isNull() == old.isNull())
        return;
    // Qt calls this from its own code: a database error is reported here.
    guard([&] { model->setData(index, value, Qt::EditRole); });
}

void GridCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    (void)index;
    editor->setGeometry(option.rect);
}

bool GridCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index)
{
    CustomGridItem* item = cellItem(index);
    // Cells without check-box properties get the default event handling.
    if (!item || !qobject_cast<CustomCheckBoxProperties*>(item->GetProperties()))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* me = static_cast<QMouseEvent*>(event);
        // Only a left release inside the cell toggles; presses fall through and return false.
        toggle = me->button() == Qt::LeftButton && option.rect.contains(me->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        toggle = key == Qt::Key_Space || key == Qt::Key_Select;
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        // Swallowed so a double click neither opens an editor nor adds a third toggle.
        return true; // a double click is two toggles, not an editor
    }
    if (!toggle || !item->CanEdit())
        return false;
    // The in-place check box editor toggles, so its modify permission decides.
    auto* editor = createInplaceEditor(*item->propertiesForCell(), nullptr);
    auto* box = qobject_cast<CustomCheckBox*>(editor);
    if (box) {
        box->SetEditValue(index.data(Qt::EditRole));
        const QVariant before = box->EditValue();
        box->checkBox()->click();
        const QVariant after = box->EditValue();
        // Written back only on a real change, compared the same way as in setModelData.
        if (after != before || after.isNull() != before.isNull())
            guard([&] { model->setData(index, after, Qt::EditRole); });
    }
    delete editor;
    // The event counts as handled even when the editor turns out not to be a check box.
    return true;
}

// ---- GridIndicatorHeader ---------------------------------------------------------

GridIndicatorHeader::GridIndicatorHeader(CustomGridTableView* view, QWidget* parent)
    : QHeaderView(Qt::Vertical, parent), m_view(view)
{
    // Fixed, unclickable and unhighlighted: this header only marks rows.
    setObjectName(QStringLiteral("indicator"));
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setHighlightSections(false);
}

void GridIndicatorHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The base draws the section; only the focused row gets the extra mark.
    QHeaderView::paintSection(painter, rect, logicalIndex);
    if (logicalIndex != focusedRow(m_view))
        return;
    // The focused row's mark: a small triangle pointing right.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(palette().color(QPalette::WindowText));
    painter->setPen(Qt::NoPen);
    // Height is up to 8 px and shrinks for short rows; with h 8 the points are (cx-2, cy-4),
    // (cx-2, cy+4) and (cx+3, cy).
    const int h = std::min(8, rect.height() - 4);
    const QPoint c = rect.center();
    const QPoint pts[3] = {QPoint(c.x() - h / 4, c.y() - h / 2),
                           QPoint(c.x() - h / 4, c.y() + h / 2), QPoint(c.x() + h / 4 + 1, c.y())};
    painter->drawPolygon(pts, 3);
    painter->restore();
}

// ---- GridTableSite ---------------------------------------------------------------

namespace {

// Band captions over the columns placed in each band.
class BandHeader : public QWidget
{
public:
    BandHeader(GridBandedTableView* view, GridTableSite* site, QWidget* parent)
        : QWidget(parent), m_view(view), m_site(site)
    {
        setObjectName(QStringLiteral("bandHeader"));
        // One text line plus 6 px of padding.
        setFixedHeight(fontMetrics().height() + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QHeaderView* h = m_site->horizontalHeader();
        // Header section positions are relative to the header viewport, so the indicator width
        // (when shown) and the frame width shift them into this widget.
        const int left =
            m_site->verticalHeader()->isVisible() ? m_site->verticalHeader()->width() : 0;
        GridBands* bands = m_view->Bands();
        for (int b = 0; b < bands->Count(); ++b) {
            if (!bands->Items(b)->Visible())
                continue;
            // The band spans from its leftmost to its rightmost visible column; a band with no
            // visible columns keeps x0 above x1 and is skipped.
            int x0 = INT_MAX, x1 = INT_MIN;
            const auto& items = m_view->visibleItems();
            for (int c = 0; c < items.size(); ++c) {
                const auto* col = qobject_cast<const GridBandedColumn*>(items.at(c));
                if (!col || col->BandIndex() != b)
                    continue;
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

// Made without a parent so it can be put into its own frame; the frame, not the table, is the
// child of parent.
GridTableSite::GridTableSite(GridTableView* view, QWidget* parent)
    : QTableView(nullptr), m_view(view), m_model(new GridTableModel(view, this)),
      m_delegate(new GridCellDelegate(view, this))
{
    setObjectName(QStringLiteral("table"));
    m_frame = new QWidget(parent);
    m_frame->setObjectName(QStringLiteral("site"));
    auto* layout = new QVBoxLayout(m_frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The frame stacks the group-by box, the band header for banded views, then the table, which
    // takes all extra height.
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
    // The table takes focus itself and the frame forwards its focus to it.
    setFocusProxy(nullptr);
    m_frame->setFocusProxy(this);

    setVerticalHeader(new GridIndicatorHeader(view, this));
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Qt never keeps a selection; the delegate paints the view's selection instead.
    setSelectionMode(QAbstractItemView::NoSelection);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setObjectName(QStringLiteral("header"));
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setMinimumSectionSize(4);
    // Header tooltips are handled in eventFilter below.
    horizontalHeader()->viewport()->installEventFilter(this);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);

    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int s) { guard([&] { headerClicked(s); }); });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &GridTableSite::sectionResized);
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, &GridTableSite::sectionMoved);
    // A layout change resets the model, reapplies options and re-syncs the current cell, in that
    // order, since options and focus read the new columns.
    connect(view, &CustomGridView::layoutUpdated, this, [this] {
        m_model->reset();
        applyOptions();
        showFocused();
    });
    connect(view, &CustomGridView::lookUpdated, this, [this] {
        showFocused();
        viewport()->update();
        verticalHeader()->viewport()->update();
    });
    connect(view, &CustomGridTableView::selectionUpdated, viewport(),
            [this] { viewport()->update(); });

    // While a hint is shown it is rechecked every 200 ms in checkHint.
    m_hintCheck.setInterval(200);
    connect(&m_hintCheck, &QTimer::timeout, this, &GridTableSite::checkHint);
    applyOptions();
    showFocused();
}

void GridTableSite::applyOptions()
{
    // Guards against re-entry: resizeSection below emits sectionResized, which would otherwise
    // write each width back to its item.
    if (m_applying)
        return;
    m_applying = true;
    const GridTableOptionsView* ov = m_view->OptionsView();
    m_groupByBox->setVisible(ov->GroupByBox());
    horizontalHeader()->setVisible(ov->Header());
    verticalHeader()->setVisible(ov->Indicator());
    verticalHeader()->setFixedWidth(ov->IndicatorWidth());
    setShowGrid(ov->GridLines());
    bool movable = false;
    const auto& items = m_view->visibleItems();
    for (int c = 0; c < items.size(); ++c) {
        CustomGridItem* item = items.at(c);
        horizontalHeader()->resizeSection(c, item->Width());
        horizontalHeader()->setSectionResizeMode(c, item->CanHorzSize() ? QHeaderView::Interactive
                                                                        : QHeaderView::Fixed);
        // The header is movable when any item can move; sectionMoved checks the moved item itself.
        movable = movable || item->CanMove();
    }
    horizontalHeader()->setSectionsMovable(movable);
    horizontalHeader()->setStretchLastSection(false);
    const DataController* dc = m_view->DataController();
    // The sort indicator is shown only when the sort item is a visible column.
    const int sortColumn = m_model->columnOf(dc->SortItem());
    horizontalHeader()->setSortIndicatorShown(sortColumn >= 0);
    if (sortColumn >= 0)
        horizontalHeader()->setSortIndicator(sortColumn, dc->SortDescending() ? Qt::DescendingOrder
                                                                              : Qt::AscendingOrder);
    // With incremental search on, typed keys search through keyboardSearch instead of starting an
    // edit.
    EditTriggers triggers = NoEditTriggers;
    if (m_view->OptionsData()->Editing()) {
        triggers = DoubleClicked | SelectedClicked | EditKeyPressed;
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
    const int row = focusedRow(m_view);
    const QModelIndex cur = currentIndex();
    // With no valid focused row only the indicator is repainted.
    if (row < 0 || row >= m_model->rowCount()) {
        verticalHeader()->viewport()->update();
        return;
    }
    if (cur.row() == row)
        return;
    // Keeps the current column, or takes the focused item's; columnOf giving -1 is clamped to
    // column 0.
    int col = cur.isValid() ? cur.column() : m_model->columnOf(m_view->FocusedItem());
    col = std::clamp(col, 0, std::max(0, m_model->columnCount() - 1));
    // Stops currentChanged from writing this programmatic move back to the data controller.
    m_syncing = true;
    selectionModel()->setCurrentIndex(m_model->index(row, col), QItemSelectionModel::NoUpdate);
    m_syncing = false;
    scrollTo(currentIndex());
    verticalHeader()->viewport()->update();
}

void GridTableSite::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    verticalHeader()->viewport()->update();
    // Programmatic moves and invalid indexes stop after the repaint.
    if (m_syncing || !current.isValid())
        return;
    m_view->SetFocusedItem(m_model->itemAt(current.column()));
    DataController* dc = m_view->DataController();
    const int row = current.row();
    bool moved = true;
    // The catch records the failure and rethrows so guard still reports it.
    guard([&] {
        try {
            dc->SetFocusedRowIndex(row);
        } catch (...) {
            moved = false;
            throw;
        }
    });
    // If the move failed or the controller ended on another row, the table snaps back to the
    // controller's row.
    if (!moved || dc->FocusedRowIndex() != row) {
        showFocused();
        return;
    }
    // Tells mousePressEvent that the click already moved the focus.
    m_currentMoved = true;
    applySelection(row);
}

void GridTableSite::applySelection(int row)
{
    DataController* dc = m_view->DataController();
    const bool multi = m_view->OptionsSelection()->MultiSelect();
    // Shift with multi-select and an anchor selects the range from the anchor, keeping the anchor;
    // the last argument is false only when Ctrl is held.
    if (multi && m_modifiers.testFlag(Qt::ShiftModifier) && dc->SelectionAnchorRowIndex() >= 0) {
        m_view->selectRows(dc->SelectionAnchorRowIndex(), row,
                           !m_modifiers.testFlag(Qt::ControlModifier));
        return;
    }
    // Otherwise just this row is selected, and it becomes the new anchor.
    m_view->selectRows(row, row, !(multi && m_modifiers.testFlag(Qt::ControlModifier)));
    guard([&] { dc->SetSelectionAnchor(row); });
}

void GridTableSite::keyPressEvent(QKeyEvent* event)
{
    // Modifiers are kept for applySelection while the base handler moves the current cell, then
    // cleared.
    m_modifiers = event->modifiers();
    bool handled = false;
    // The grid controller gets the key first; QTableView handles it only when refused.
    guard([&] { handled = m_view->Controller()->keyPress(event); });
    if (!handled)
        QTableView::keyPressEvent(event);
    m_modifiers = Qt::NoModifier;
}

void GridTableSite::mousePressEvent(QMouseEvent* event)
{
    m_modifiers = event->modifiers();
    // Any click ends incremental searching.
    m_view->DataController()->CancelIncSearching();
    m_currentMoved = false;
    QTableView::mousePressEvent(event);
    // A click on the focused row selects it as a move there would.
    const QModelIndex index = indexAt(event->position().toPoint());
    // A click on the row already focused moves nothing, so currentChanged never runs; the
    // selection is applied here instead.
    if (!m_currentMoved && index.isValid() &&
        index.row() == m_view->DataController()->FocusedRowIndex())
        applySelection(index.row());
    m_modifiers = Qt::NoModifier;
}

void GridTableSite::keyboardSearch(const QString& search)
{
    // Typed text goes to the grid's incremental search rather than QTableView's own.
    guard([&] { m_view->Controller()->incSearchKey(search); });
}

bool GridTableSite::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const CustomGridItem* item = m_model->itemAt(index.column());
    if (!item || !item->CanEdit())
        return false;
    return QTableView::edit(index, trigger, event);
}

void GridTableSite::headerClicked(int section)
{
    CustomGridItem* item = m_model->itemAt(section);
    if (!item || !item->CanSort())
        return;
    DataController* dc = m_view->DataController();
    // Clicking the ascending sort item sorts it descending; any other click sorts ascending, so
    // clicks alternate ascending, descending, ascending.
    const bool desc = dc->SortItem() == item && !dc->SortDescending();
    dc->SetSortItem(item, desc);
}

void GridTableSite::sectionResized(int logical, int oldSize, int newSize)
{
    (void)oldSize;
    if (m_applying)
        return;
    CustomGridItem* item = m_model->itemAt(logical);
    if (!item)
        return;
    // Too narrow a size is reset to MinWidth; that resize re-enters this method and stores the
    // width.
    if (newSize < item->MinWidth()) {
        horizontalHeader()->resizeSection(logical, item->MinWidth());
        return;
    }
    // Anything SetWidth sets off that reaches applyOptions or these handlers returns early.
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
    // The move is undone so the header stays in logical order; the view's moveItem then reorders
    // the items.
    h->moveSection(newVisual, oldVisual);
    m_applying = false;
    // Read after the undo, so this is the item now at the drop position.
    const CustomGridItem* target = m_model->itemAt(h->logicalIndex(newVisual));
    if (!item || !target || !item->CanMove())
        return;
    m_view->moveItem(item->Index(), target->Index());
}

bool GridTableSite::viewportEvent(QEvent* event)
{
    // Cell tooltips always go to showHint and the event is consumed.
    if (event->type() == QEvent::ToolTip) {
        const auto* he = static_cast<QHelpEvent*>(event);
        showHint(he->pos(), he->globalPos());
        return true;
    }
    return QTableView::viewportEvent(event);
}

bool GridTableSite::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip && watched == horizontalHeader()->viewport()) {
        const auto* he = static_cast<QHelpEvent*>(event);
        // The controller may veto hints at this point.
        if (!m_view->Controller()->CanShowHint(he->globalPos())) {
            QToolTip::hideText();
            return true;
        }
        const int section = horizontalHeader()->logicalIndexAt(he->pos());
        const CustomGridItem* item = m_model->itemAt(section);
        const QString text = item ? item->Caption() : QString();
        // The caption is shown only when it is wider than the section less 8 px.
        if (!text.isEmpty() &&
            fontMetrics().horizontalAdvance(text) > horizontalHeader()->sectionSize(section) - 8) {
            m_hintGlobalPos = he->globalPos();
            QToolTip::showText(he->globalPos(), text, horizontalHeader()->viewport());
            // Starts the periodic veto check.
            m_hintCheck.start();
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void GridTableSite::showHint(const QPoint& pos, const QPoint& globalPos)
{
    if (!m_view->Controller()->CanShowHint(globalPos)) {
        QToolTip::hideText();
        return;
    }
    // A hint needs a valid cell whose text is wider than the cell less 6 px.
    const QModelIndex index = indexAt(pos);
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect r = visualRect(index);
    // Only text that does not fit gets a hint.
    if (!index.isValid() || text.isEmpty() ||
        fontMetrics().horizontalAdvance(text) <= r.width() - 6) {
        QToolTip::hideText();
        return;
    }
    m_hintGlobalPos = globalPos;
    QToolTip::showText(globalPos, text, viewport(), r);
    m_hintCheck.start();
}

void GridTableSite::checkHint()
{
    // The timer stops once the tooltip has gone by itself.
    if (!QToolTip::isVisible()) {
        m_hintCheck.stop();
        return;
    }
    if (!m_view->Controller()->CanShowHint(m_hintGlobalPos)) {
        QToolTip::hideText();
        m_hintCheck.stop();
    }
}

bool GridTableSite::toggleCheck(const QModelIndex& index)
{
    // A synthetic space press sends a programmatic toggle through the same delegate path as the
    // keyboard; the delegate's result is returned.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QStyleOptionViewItem opt;
    opt.rect = visualRect(index);
    return m_delegate->editorEvent(&space, m_model, opt, index);
}

// ---- GridCardSite ----------------------------------------------------------------

GridCardSite::GridCardSite(GridCardView* view, QWidget* parent)
    : QAbstractScrollArea(parent), m_view(view)
{
    setObjectName(QStringLiteral("cards"));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Dark);
    connect(view, &CustomGridView::layoutUpdated, this, [this] {
        updateScroll();
        viewport()->update();
    });
    connect(view, &CustomGridView::lookUpdated, this, [this] {
        ensureVisible(focusedRow(m_view));
        viewport()->update();
    });
    connect(view, &CustomGridTableView::selectionUpdated, viewport(),
            [this] { viewport()->update(); });
}

int GridCardSite::cardHeight() const
{
    // One line per visible item plus 8 px; five items with a 16 px font give 5 * 20 + 8 = 108.
    return int(m_view->visibleItems().size()) * (fontMetrics().height() + 4) + 8;
}

int GridCardSite::cardsPerLine() const
{
    const int w = m_view->OptionsView()->CardWidth() + 8;
    // At least one card per line; a 500 px viewport with 150 px cards gives 492 / 158 = 3.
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
    // Inverts cardRect; points in the gaps, or left of the margin where division truncates to
    // column 0, are rejected by the contains check.
    const int line = (pos.y() - 8 + verticalScrollBar()->value()) / h;
    const int col = (pos.x() - 8) / w;
    const int row = line * per + col;
    if (col >= per || row < 0 || row >= m_view->DataController()->RowCount() ||
        !cardRect(row).contains(pos))
        return -1;
    return row;
}

void GridCardSite::updateScroll()
{
    const int rows = m_view->DataController()->RowCount();
    // Rounds up: 7 rows at 3 per line need 3 lines.
    const int lines = (rows + cardsPerLine() - 1) / cardsPerLine();
    const int total = lines * (cardHeight() + 8) + 8;
    // The range is 0 when all cards fit in the viewport.
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(cardHeight() / 2 + 1);
}

void GridCardSite::ensureVisible(int row)
{
    if (row < 0)
        return;
    const QRect r = cardRect(row);
    // Scrolls just enough to leave an 8 px margin above or below the card.
    if (r.top() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + r.top() - 8);
    else if (r.bottom() > viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + r.bottom() -
                                      viewport()->height() + 8);
}

void GridCardSite::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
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
    // Only lines overlapping the viewport are painted: first is the top line's first row, and two
    // extra lines cover partial ones.
    const int first = std::max(0, (verticalScrollBar()->value() - 8) / h) * per;
    const int last = std::min(rows, first + (viewport()->height() / h + 2) * per);
    const int lineH = fontMetrics().height() + 4;
    const int captionW = m_view->OptionsView()->CaptionWidth();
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
            const auto* o = qobject_cast<const GridCardViewRowOptions*>(item->Options());
            const QRect line(r.x() + 4, r.y() + 4 + i * lineH, r.width() - 8, lineH);
            int x = line.x();
            // A fixed-width caption column comes first unless the item's card options hide it;
            // items without card options show it.
            if (!o || o->ShowCaption()) {
                p.drawText(QRect(x, line.y(), captionW, lineH), Qt::AlignVCenter | Qt::AlignLeft,
                           item->Caption() + QLatin1Char(':'));
                x += captionW;
            }
            p.drawText(QRect(x, line.y(), line.right() - x, lineH),
                       Qt::AlignVCenter | Qt::AlignLeft, item->GetDisplayText(record));
        }
    }
}

void GridCardSite::keyPressEvent(QKeyEvent* event)
{
    DataController* dc = m_view->DataController();
    int row = dc->FocusedRowIndex();
    const int per = cardsPerLine();
    // Arrows move by one card or one line; other keys go to the controller, then printable text
    // without Ctrl or Alt to incremental search, then the base.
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
    default: {
        bool handled = false;
        guard([&] { handled = m_view->Controller()->keyPress(event); });
        if (!handled && !event->text().isEmpty() && event->text().at(0).isPrint() &&
            !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            guard([&] { handled = m_view->Controller()->incSearchKey(event->text()); });
        if (!handled)
            QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    }
    // Moves past either end are ignored.
    if (row < 0 || row >= dc->RowCount())
        return;
    dc->CancelIncSearching();
    // Focus, selection and anchor change together; a failure in focusing skips the rest.
    guard([&] {
        dc->SetFocusedRowIndex(row);
        m_view->selectRows(row, row, true);
        dc->SetSelectionAnchor(row);
    });
}

void GridCardSite::mousePressEvent(QMouseEvent* event)
{
    // Focus is taken even when the click misses every card.
    setFocus(Qt::MouseFocusReason);
    const int row = rowAt(event->position().toPoint());
    if (row < 0)
        return;
    DataController* dc = m_view->DataController();
    dc->CancelIncSearching();
    guard([&] {
        dc->SetFocusedRowIndex(row);
        m_view->selectRows(row, row, true);
        dc->SetSelectionAnchor(row);
    });
}

bool GridCardSite::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* he = static_cast<QHelpEvent*>(event);
        if (!m_view->Controller()->CanShowHint(he->globalPos()))
            QToolTip::hideText();
        // The card site shows no tooltips of its own; it only hides one on a veto.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- GridChartSite ---------------------------------------------------------------

GridChartSite::GridChartSite(GridChartView* view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("chart"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    connect(view, &CustomGridView::layoutUpdated, this, [this] { update(); });
    connect(view, &CustomGridView::lookUpdated, this, [this] { update(); });
}

void GridChartSite::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter p(this);
    const int categories = m_view->categoryCount();
    const int series = m_view->SeriesCount();
    const int textH = fontMetrics().height();
    // Margins leave 40 px for the maximum label, a text line above for the legend and one below
    // for category names.
    const QRect plot = rect().adjusted(40, 8 + textH, -8, -(textH + 8));
    p.setPen(palette().color(QPalette::Text));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    // The axes are drawn even when there is nothing to plot.
    if (categories == 0 || series == 0 || plot.width() <= 0)
        return;
    double maxValue = 0;
    // Values at or below zero give a scale of 1, so the division below never divides by zero, and
    // negative values draw as empty bars.
    for (int s = 0; s < series; ++s)
        for (int c = 0; c < categories; ++c)
            maxValue = std::max(maxValue, m_view->Series(s)->value(c).toDouble());
    if (maxValue <= 0)
        maxValue = 1;
    p.drawText(QRect(0, plot.top() - textH / 2, 36, textH), Qt::AlignRight,
               QString::number(maxValue));
    const double groupW = double(plot.width()) / categories;
    // Each category gets an equal group less a 6 px gap, split among the series; 400 px, 4
    // categories and 2 series give 47 px bars.
    const double barW = std::max(1.0, (groupW - 6) / series);
    // Four colours, cycled by series index.
    static const QColor colors[] = {QColor(79, 129, 189), QColor(192, 80, 77), QColor(155, 187, 89),
                                    QColor(128, 100, 162)};
    for (int c = 0; c < categories; ++c) {
        const double x0 = plot.left() + c * groupW + 3;
        for (int s = 0; s < series; ++s) {
            const double v = std::max(0.0, m_view->Series(s)->value(c).toDouble());
            // Height is proportional to the maximum: 30 of 120 on a 200 px plot gives 50 px.
            const int h = int(plot.height() * v / maxValue);
            p.fillRect(QRectF(x0 + s * barW, plot.bottom() - h, barW - 1, h), colors[s % 4]);
        }
        p.drawText(QRectF(plot.left() + c * groupW, plot.bottom() + 2, groupW, textH),
                   Qt::AlignHCenter, m_view->categoryText(c));
    }
    for (int s = 0; s < series; ++s) {
        // Legend entries sit 90 px apart along the top.
        p.fillRect(QRect(plot.left() + s * 90, 2, 10, textH - 2), colors[s % 4]);
        p.drawText(QRect(plot.left() + s * 90 + 14, 0, 76, textH), Qt::AlignLeft,
                   m_view->Series(s)->DisplayText());
    }
}

bool GridChartSite::event(QEvent* event)
{
    // The chart shows no tooltips; it only hides one the controller vetoes.
    if (event->type() == QEvent::ToolTip) {
        const auto* he = static_cast<QHelpEvent*>(event);
        if (!m_view->Controller()->CanShowHint(he->globalPos()))
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace tk
