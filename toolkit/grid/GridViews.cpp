/*
 * Implements the grid views. The shared base keeps an ordered item list, a controller and a data
 * controller made on first use, and a display widget (its site). Each concrete view chooses its
 * controller, item, summary, series and data-controller classes through virtual factory methods,
 * which the DB variants override. Item changes go through itemLayoutChanged to the data
 * controller, whose updates come back through DataControllerUpdate as layout, record or look
 * signals. Table and card views add a row selection kept as one flag per row, sized to the data
 * controller's row count; chart views keep their own series list and category texts.
 */
#include "tk/GridViews.h"

#include "tk/Grid.h"
#include "tk/GridCardSite.h"
#include "tk/GridChartSite.h"
#include "tk/GridTableSite.h"

#include <QApplication>
#include <QKeyEvent>

namespace tk {

// ---- CustomGridView --------------------------------------------------------------

CustomGridView::CustomGridView(QObject* owner) : QObject(owner) {}

// m_destroying is set first, so items destroyed later with the view's children neither reach the
// data controller nor emit signals.
CustomGridView::~CustomGridView()
{
    m_destroying = true;
    // The site belongs to the grid widget; it must not outlive the view.
    delete m_site;
}

// Walks up the QObject parent chain, so a view finds its grid even when an intermediate object
// owns it; returns null when no ancestor is a Grid.
Grid* CustomGridView::grid() const
{
    for (QObject* p = parent(); p; p = p->parent())
        if (auto* g = qobject_cast<Grid*>(p))
            return g;
    return nullptr;
}

// Made on first call from the class the subclass's controllerClass() names, with the view as its
// owner.
GridController* CustomGridView::Controller() const
{
    if (!m_controller)
        m_controller = controllerClass().create(const_cast<CustomGridView*>(this));
    return m_controller;
}

tk::DataController* CustomGridView::DataController() const
{
    if (!m_dataController)
        m_dataController = dataControllerClass().create(const_cast<CustomGridView*>(this));
    return m_dataController;
}

DataControllerClass CustomGridView::dataControllerClass() const
{
    return DataControllerClass::of<tk::DataController>();
}

// An index out of range gives null.
CustomGridItem* CustomGridView::Items(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

GridItemClass CustomGridView::itemClass() const
{
    return GridItemClass::of<CustomGridItem>();
}

// The item class comes from the virtual itemClass(), so a table view creates columns and a card
// view creates rows.
CustomGridItem* CustomGridView::CreateItem()
{
    CustomGridItem* item = itemClass().create(this);
    addItem(item);
    return item;
}

// Null and duplicate items are ignored. The item is reparented to the view, and its destruction is
// watched so the list drops it.
void CustomGridView::addItem(CustomGridItem* item)
{
    if (!item || m_items.contains(item))
        return;
    item->setParent(this);
    m_items.append(item);
    // The view is the connection's context, so the handler is dropped if the view dies first.
    connect(item, &QObject::destroyed, this, [this, item] {
        m_items.removeAll(item);
        itemLayoutChanged();
    });
    itemLayoutChanged();
}

// Both indices must be in range and differ; moving 0 to 2 in [a,b,c] gives [b,c,a].
void CustomGridView::moveItem(int from, int to)
{
    if (from < 0 || from >= m_items.size() || to < 0 || to >= m_items.size() || from == to)
        return;
    m_items.move(from, to);
    itemLayoutChanged();
}

// The cache is rebuilt only after itemLayoutChanged or a Layout update clears m_visibleValid.
const QList<CustomGridItem*>& CustomGridView::visibleItems() const
{
    if (!m_visibleValid) {
        m_visibleItems.clear();
        for (CustomGridItem* i : m_items)
            if (i->Visible())
                m_visibleItems.append(i);
        m_visibleValid = true;
    }
    return m_visibleItems;
}

// Clears the visible cache even while destroying, but tells the data controller only otherwise;
// DataController() creates that controller here if it does not exist yet.
void CustomGridView::itemLayoutChanged()
{
    m_visibleValid = false;
    if (m_destroying)
        return;
    DataController()->itemsChanged();
}

void CustomGridView::itemSettingsChanged()
{
    if (!m_destroying)
        emit optionsUpdated();
}

void CustomGridView::itemLookChanged()
{
    if (!m_destroying)
        emit lookUpdated();
}

// Layout also drops the visible-item cache. Layout and Data both mean a full relayout, Record
// repaints one record, and any other kind changes only the look.
void CustomGridView::DataControllerUpdate(const GridUpdateInfo& info)
{
    if (m_destroying)
        return;
    if (info.kind == GridUpdateInfo::Layout)
        m_visibleValid = false;
    switch (info.kind) {
    case GridUpdateInfo::Layout:
    case GridUpdateInfo::Data:
        emit layoutUpdated();
        break;
    case GridUpdateInfo::Record:
        emit recordUpdated(info.record);
        break;
    default:
        emit lookUpdated();
        break;
    }
}

// With no grid among the ancestors the change is dropped.
void CustomGridView::FocusedRecordChanged(int prevRecord, int focusedRecord)
{
    if (Grid* g = grid())
        g->addFocusedRecordChange(this, prevRecord, focusedRecord);
}

// The base view saves nothing; table views override this.
void CustomGridView::savePlace(GridPlace& place) const
{
    (void)place;
}

void CustomGridView::restorePlace(const GridPlaceRows& rows)
{
    (void)rows;
}

void CustomGridView::raiseFocusedRecordChanged(int prevRecord, int focusedRecord)
{
    emit OnFocusedRecordChanged(this, prevRecord, focusedRecord);
}

// Creates the site on first call. Later calls move it only when a different non-null parent is
// given.
QWidget* CustomGridView::site(QWidget* parent)
{
    if (!m_site) {
        m_site = createSite(parent);
    } else if (parent && m_site->parentWidget() != parent) {
        m_site->setParent(parent);
    }
    return m_site;
}

// The loader passes every child; only items are adopted here, and the rest are ignored.
void CustomGridView::formChildLoaded(QObject* child)
{
    if (auto* item = qobject_cast<CustomGridItem*>(child))
        addItem(item);
}

void CustomGridView::formLoading()
{
    m_loading = true;
}

void CustomGridView::formLoaded()
{
    m_loading = false;
}

// ---- CustomGridTableView ---------------------------------------------------------

CustomGridTableView::CustomGridTableView(QObject* owner)
    : CustomGridView(owner), m_optionsData(new GridOptionsData(this)),
      m_optionsBehavior(new GridOptionsBehavior(this)),
      m_optionsSelection(new GridOptionsSelection(this)),
      m_optionsCustomize(new GridOptionsCustomize(this))
{
    m_optionsData->setObjectName(QStringLiteral("OptionsData"));
    m_optionsBehavior->setObjectName(QStringLiteral("OptionsBehavior"));
    m_optionsSelection->setObjectName(QStringLiteral("OptionsSelection"));
    m_optionsCustomize->setObjectName(QStringLiteral("OptionsCustomize"));
    // A change in any of the four options groups is re-emitted as the view's optionsUpdated.
    for (GridOptions* o :
         {static_cast<GridOptions*>(m_optionsData), static_cast<GridOptions*>(m_optionsBehavior),
          static_cast<GridOptions*>(m_optionsSelection),
          static_cast<GridOptions*>(m_optionsCustomize)})
        connect(o, &GridOptions::Changed, this, &CustomGridView::optionsUpdated);
    // Rows that no longer exist are no longer selected.
    connect(this, &CustomGridView::layoutUpdated, this, [this] {
        // Only the count is compared, so after a layout update that keeps the row count the
        // existing flags stay.
        if (int(m_selected.size()) != DataController()->RowCount())
            clearSelection();
    });
}

// Prefers the focused item when it allows incremental search and can take focus, otherwise the
// first visible item that does; null when none does.
CustomGridItem* CustomGridTableView::incSearchItem() const
{
    auto usable = [](const CustomGridItem* i) {
        return i && i->Visible() && i->Options()->IncSearch() && i->CanFocus();
    };
    if (usable(m_focusedItem))
        return m_focusedItem;
    for (CustomGridItem* i : visibleItems())
        if (usable(i))
            return i;
    return nullptr;
}

QList<int> CustomGridTableView::selectedRows() const
{
    QList<int> rows;
    for (size_t i = 0; i < m_selected.size(); ++i)
        if (m_selected[i])
            rows.append(int(i));
    return rows;
}

// The flags are reset when the row count changed or clearFirst is set; otherwise the range extends
// the current selection. Bounds are swapped if reversed and clamped to existing rows: with 5 rows,
// selectRows(7, 3) selects rows 3 and 4. The count grows only for rows not already selected.
void CustomGridTableView::selectRows(int from, int to, bool clearFirst)
{
    const int n = DataController()->RowCount();
    if (int(m_selected.size()) != n || clearFirst) {
        m_selected.assign(size_t(n), false);
        m_selectedCount = 0;
    }
    if (from > to)
        std::swap(from, to);
    for (int r = std::max(0, from); r <= std::min(to, n - 1); ++r) {
        if (!m_selected[size_t(r)]) {
            m_selected[size_t(r)] = true;
            ++m_selectedCount;
        }
    }
    emit selectionUpdated();
}

// With zero rows the range is 0..-1, so nothing is selected, but the flags still reset and
// selectionUpdated fires.
void CustomGridTableView::selectAllRows()
{
    selectRows(0, DataController()->RowCount() - 1, true);
}

void CustomGridTableView::clearSelection()
{
    m_selected.assign(size_t(DataController()->RowCount()), false);
    m_selectedCount = 0;
    emit selectionUpdated();
}

bool CustomGridTableView::isRowSelected(int row) const
{
    return row >= 0 && row < int(m_selected.size()) && m_selected[size_t(row)];
}

// The rows an action applies to: the selection when it is non-empty and still matches the row
// count, else the focused row alone, else an empty list.
QList<int> CustomGridTableView::chosenRows() const
{
    if (m_selectedCount > 0 && int(m_selected.size()) == DataController()->RowCount())
        return selectedRows();
    const int focused = DataController()->FocusedRowIndex();
    return focused >= 0 ? QList<int>{focused} : QList<int>{};
}

// Stores record keys, not row indices; rows whose record has a null key are skipped, so fewer keys
// than m_selectedCount may be saved.
void CustomGridTableView::savePlace(GridPlace& place) const
{
    if (m_selectedCount == 0)
        return;
    const tk::DataController* dc = DataController();
    place.selectedKeys.reserve(m_selectedCount);
    for (size_t row = 0; row < m_selected.size(); ++row) {
        if (!m_selected[row])
            continue;
        const QVariant key = dc->RecordKey(dc->rowRecord(int(row)));
        if (!key.isNull())
            place.selectedKeys.append(key);
    }
}

// Rebuilds the selection from the row indices in GridPlaceRows; indices out of range and repeated
// rows are ignored.
void CustomGridTableView::restorePlace(const GridPlaceRows& rows)
{
    m_selected.assign(size_t(DataController()->RowCount()), false);
    m_selectedCount = 0;
    for (const int row : rows.selectedRows) {
        if (row >= 0 && row < int(m_selected.size()) && !m_selected[size_t(row)]) {
            m_selected[size_t(row)] = true;
            ++m_selectedCount;
        }
    }
    emit selectionUpdated();
}

// ---- table views -----------------------------------------------------------------

GridTableView::GridTableView(QObject* owner)
    : CustomGridTableView(owner), m_optionsView(new GridTableOptionsView(this))
{
    m_optionsView->setObjectName(QStringLiteral("OptionsView"));
    connect(m_optionsView, &GridOptions::Changed, this, &CustomGridView::optionsUpdated);
}

GridControllerClass GridTableView::controllerClass() const
{
    return GridControllerClass::of<GridTableController>();
}

GridItemClass GridTableView::itemClass() const
{
    return GridItemClass::of<GridColumn>();
}

GridSummaryItemClass GridTableView::summaryItemClass() const
{
    return GridSummaryItemClass::of<GridTableSummaryItem>();
}

GridColumn* GridTableView::Columns(int index) const
{
    return qobject_cast<GridColumn*>(Items(index));
}

GridColumn* GridTableView::CreateColumn()
{
    return qobject_cast<GridColumn*>(CreateItem());
}

GridTableSummaryItem* GridTableView::CreateSummaryItem()
{
    GridTableSummaryItem* s = summaryItemClass().create(this);
    m_summaryItems.append(s);
    return s;
}

void GridTableView::formChildLoaded(QObject* child)
{
    if (auto* s = qobject_cast<GridTableSummaryItem*>(child)) {
        m_summaryItems.append(s);
        return;
    }
    CustomGridTableView::formChildLoaded(child);
}

// Adds the controller's top row to the selection keys; when the controller is not a
// GridTableController the cast gives null and no top row is saved.
void GridTableView::savePlace(GridPlace& place) const
{
    CustomGridTableView::savePlace(place);
    if (const auto* c = qobject_cast<const GridTableController*>(Controller()))
        place.topRow = c->TopRowIndex();
}

void GridTableView::restorePlace(const GridPlaceRows& rows)
{
    CustomGridTableView::restorePlace(rows);
    // A negative top row is treated as none saved, so the scroll position is left alone.
    if (auto* c = qobject_cast<GridTableController*>(Controller()); c && rows.topRow >= 0)
        c->SetTopRowIndex(rows.topRow);
}

QWidget* GridTableView::createSite(QWidget* parent)
{
    // The site object is created with this view and parent, but the widget returned and kept is
    // its container.
    return (new GridTableSite(this, parent))->container();
}

GridDBTableView::GridDBTableView(QObject* owner) : GridTableView(owner) {}

DBDataController* GridDBTableView::dbDataController() const
{
    return qobject_cast<DBDataController*>(DataController());
}

DataControllerClass GridDBTableView::dataControllerClass() const
{
    return DataControllerClass::of<DBDataController>();
}

GridItemClass GridDBTableView::itemClass() const
{
    return GridItemClass::of<GridDBColumn>();
}

GridSummaryItemClass GridDBTableView::summaryItemClass() const
{
    return GridSummaryItemClass::of<GridDBTableSummaryItem>();
}

GridBandedTableView::GridBandedTableView(QObject* owner) : GridTableView(owner) {}

// Created on first call, with its Changed signal forwarded as optionsUpdated.
GridBands* GridBandedTableView::Bands() const
{
    if (!m_bands) {
        auto* self = const_cast<GridBandedTableView*>(this);
        m_bands = bandsClass().create(self);
        connect(m_bands, &GridBands::Changed, self, &CustomGridView::optionsUpdated);
    }
    return m_bands;
}

GridBandsClass GridBandedTableView::bandsClass() const
{
    return GridBandsClass::of<GridBands>();
}

GridControllerClass GridBandedTableView::controllerClass() const
{
    return GridControllerClass::of<GridBandedTableController>();
}

GridItemClass GridBandedTableView::itemClass() const
{
    return GridItemClass::of<GridBandedColumn>();
}

// Banded tables use the same site as plain tables.
QWidget* GridBandedTableView::createSite(QWidget* parent)
{
    return GridTableView::createSite(parent);
}

GridDBBandedTableView::GridDBBandedTableView(QObject* owner) : GridBandedTableView(owner) {}

DBDataController* GridDBBandedTableView::dbDataController() const
{
    return qobject_cast<DBDataController*>(DataController());
}

DataControllerClass GridDBBandedTableView::dataControllerClass() const
{
    return DataControllerClass::of<DBDataController>();
}

GridItemClass GridDBBandedTableView::itemClass() const
{
    return GridItemClass::of<GridDBBandedColumn>();
}

GridSummaryItemClass GridDBBandedTableView::summaryItemClass() const
{
    return GridSummaryItemClass::of<GridDBBandedTableSummaryItem>();
}

// ---- card views ------------------------------------------------------------------

GridCardView::GridCardView(QObject* owner)
    : CustomGridTableView(owner), m_optionsView(new GridCardOptionsView(this))
{
    m_optionsView->setObjectName(QStringLiteral("OptionsView"));
    connect(m_optionsView, &GridOptions::Changed, this, &CustomGridView::optionsUpdated);
}

GridControllerClass GridCardView::controllerClass() const
{
    return GridControllerClass::of<GridCardViewController>();
}

GridItemClass GridCardView::itemClass() const
{
    return GridItemClass::of<GridCardViewRow>();
}

GridCardViewRow* GridCardView::CreateRow()
{
    return qobject_cast<GridCardViewRow*>(CreateItem());
}

QWidget* GridCardView::createSite(QWidget* parent)
{
    return new GridCardSite(this, parent);
}

GridDBCardView::GridDBCardView(QObject* owner) : GridCardView(owner) {}

DBDataController* GridDBCardView::dbDataController() const
{
    return qobject_cast<DBDataController*>(DataController());
}

DataControllerClass GridDBCardView::dataControllerClass() const
{
    return DataControllerClass::of<DBDataController>();
}

GridItemClass GridDBCardView::itemClass() const
{
    return GridItemClass::of<GridDBCardViewRow>();
}

// ---- chart views -----------------------------------------------------------------

GridChartView::GridChartView(QObject* owner) : CustomGridView(owner) {}

GridControllerClass GridChartView::controllerClass() const
{
    return GridControllerClass::of<GridChartController>();
}

GridChartSeriesClass GridChartView::seriesClass() const
{
    return GridChartSeriesClass::of<GridChartSeries>();
}

// Replacing the categories triggers a full relayout.
void GridChartView::SetCategories(const QStringList& c)
{
    m_categories = c;
    emit layoutUpdated();
}

QString GridChartView::categoryText(int index) const
{
    return index >= 0 && index < m_categories.size() ? m_categories.at(index) : QString();
}

GridChartSeries* GridChartView::Series(int index) const
{
    return index >= 0 && index < m_series.size() ? m_series.at(index) : nullptr;
}

GridChartSeries* GridChartView::CreateSeries()
{
    GridChartSeries* s = seriesClass().create(this);
    addSeries(s);
    return s;
}

// Same adoption rules as addItem: null and duplicate series are ignored, each is reparented and
// removed from the list when destroyed. Any series change triggers a relayout.
void GridChartView::addSeries(GridChartSeries* series)
{
    if (!series || m_series.contains(series))
        return;
    series->setParent(this);
    m_series.append(series);
    connect(series, &GridChartSeries::Changed, this, &CustomGridView::layoutUpdated);
    connect(series, &QObject::destroyed, this, [this, series] {
        m_series.removeAll(series);
        emit layoutUpdated();
    });
    emit layoutUpdated();
}

// Only series are adopted; other children are not passed to the base.
void GridChartView::formChildLoaded(QObject* child)
{
    if (auto* s = qobject_cast<GridChartSeries*>(child))
        addSeries(s);
}

QWidget* GridChartView::createSite(QWidget* parent)
{
    return new GridChartSite(this, parent);
}

GridDBChartView::GridDBChartView(QObject* owner) : GridChartView(owner) {}

DBDataController* GridDBChartView::dbDataController() const
{
    return qobject_cast<DBDataController*>(DataController());
}

DataControllerClass GridDBChartView::dataControllerClass() const
{
    return DataControllerClass::of<DBDataController>();
}

GridChartSeriesClass GridDBChartView::seriesClass() const
{
    return GridChartSeriesClass::of<GridDBChartSeries>();
}

void GridDBChartView::SetCategoriesFieldName(const QString& name)
{
    m_categoriesField = name;
    emit layoutUpdated();
}

// Each record of the data set is one category.
int GridDBChartView::categoryCount() const
{
    return dbDataController()->RecordCount();
}

// The categories field is looked up on each call; with no data set or an unknown field name the
// text is empty.
QString GridDBChartView::categoryText(int index) const
{
    const db::Query* q = dbDataController()->DataSet();
    const int col = q ? q->FieldIndex(m_categoriesField) : -1;
    return col >= 0 ? q->value(index, col).toString() : QString();
}

} // namespace tk
