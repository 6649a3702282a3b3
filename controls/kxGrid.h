/*
 * Declares the grid family, which lays the library's rules over the grid toolkit: items whose
 * visibility and editing obey access flags, option sets with quieter defaults, controllers that
 * gate hints and announce select-all, and views that announce focused-record changes. Each view
 * overrides the toolkit's class factories (controller, data controller, items, summary items,
 * bands, series), so every part the toolkit creates for it is the family's class. The grid does
 * the same one level higher through its root level and default view classes. None of the interface
 * objects is reference counted: _AddRef and _Release return -1, and the Qt owner ends their life.
 */
#pragma once

// The library's grid family over the grid toolkit: access-controlled items
// with quieter option defaults, the flat grid, levels, the eight views with
// their controllers, and the registration of the family.

#include "kxDateEdit.h"
#include "kxEdit.h"

#include <tk/Grid.h>
#include <tk/GridItems.h>
#include <tk/GridViewRegistry.h>
#include <tk/GridViews.h>

#include <QApplication>
#include <QPointer>
#include <QUuid>

// ---- interfaces -------------------------------------------------------------------
//
// Same shape as the access interfaces: the three standard operations first,
// no reference counting, the objects belong to their Qt owners.

class IkxGridViewEvents : public IkxUnknown
{
public:
    // The interface's identity in QueryInterface lookups; callers asking for IkxGridViewEvents
    // depend on this exact value.
    static constexpr QUuid IID{0x3D14143C, 0x5322, 0x43B3, 0x8E, 0xFA, 0xCA,
                               0x4D,       0xC7,   0x99,   0x66, 0x68};
    // TkxGridEventsView returns the stored handler and calls it after the toolkit's focused-record
    // handling, with the view as sender.
    virtual tk::NotifyEvent GetOnFocusedRecordNotify() = 0;
    // An empty handler switches the notification off.
    virtual void SetOnFocusedRecordNotify(tk::NotifyEvent handler) = 0;

protected:
    // Protected and non-virtual: nothing deletes through this interface; the Qt owner deletes the
    // object.
    ~IkxGridViewEvents() = default;
};

class IkxGridEvents : public IkxUnknown
{
public:
    // The interface's identity in QueryInterface lookups for IkxGridEvents.
    static constexpr QUuid IID{0xD1AFB474, 0x64B2, 0x4DE4, 0xBA, 0x9B, 0x03,
                               0x40,       0x65,   0x5F,   0xB0, 0xE5};
    virtual tk::NotifyEvent GetOnGridEnter() = 0;
    virtual tk::NotifyEvent GetOnGridExit() = 0;
    virtual void SetOnGridEnter(tk::NotifyEvent handler) = 0;
    virtual void SetOnGridExit(tk::NotifyEvent handler) = 0;

protected:
    // Same lifetime rule as IkxGridViewEvents: deletion only through the Qt owner.
    ~IkxGridEvents() = default;
};

// The template bases of the classes below.
#include "kxGridBases.h"

// ---- option sets ------------------------------------------------------------------

// Quieter defaults: no filtering by the column, no list of recent filter
// values, no editor buttons in cells that are not being edited.
class TkxGridColumnOptions : public tk::GridColumnOptions
{
    Q_OBJECT
    Q_PROPERTY(bool Filtering READ Filtering WRITE SetFiltering)
    Q_PROPERTY(bool FilteringMRUItemsList READ FilteringMRUItemsList WRITE SetFilteringMRUItemsList)
    Q_PROPERTY(
        tk::GridEnum::ShowEditButtons ShowEditButtons READ ShowEditButtons WRITE SetShowEditButtons)
public:
    // The constructor sets the three defaults, so each column of a family view starts with them
    // off; anything written to the properties afterwards replaces them.
    explicit TkxGridColumnOptions(QObject* owner = nullptr);
};

class TkxGridBandedColumnOptions : public tk::GridBandedColumnOptions
{
    Q_OBJECT
    Q_PROPERTY(bool Filtering READ Filtering WRITE SetFiltering)
    Q_PROPERTY(bool FilteringMRUItemsList READ FilteringMRUItemsList WRITE SetFilteringMRUItemsList)
    Q_PROPERTY(
        tk::GridEnum::ShowEditButtons ShowEditButtons READ ShowEditButtons WRITE SetShowEditButtons)
public:
    // The same defaults as TkxGridColumnOptions; a separate class because the banded columns'
    // toolkit option base differs.
    explicit TkxGridBandedColumnOptions(QObject* owner = nullptr);
};

// Card rows keep the toolkit's editor buttons.
class TkxGridCardViewRowOptions : public tk::GridCardViewRowOptions
{
    Q_OBJECT
    Q_PROPERTY(bool Filtering READ Filtering WRITE SetFiltering)
    Q_PROPERTY(bool FilteringMRUItemsList READ FilteringMRUItemsList WRITE SetFilteringMRUItemsList)
public:
    // Only filtering and its recent-values list are switched off; ShowEditButtons is not
    // re-declared and keeps the toolkit value.
    explicit TkxGridCardViewRowOptions(QObject* owner = nullptr);
};

// ---- access-controlled items ------------------------------------------------------
//
// Each is an access-controlled item (IkxAccessControl) with the family's
// option set; the data-bound ones add the date editor switch.

class TkxGridColumn : public TkxGridItem<tk::GridColumn, TkxGridColumnOptions>
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Hidden READ Hidden WRITE SetHidden)
    Q_PROPERTY(TkxGridColumnOptions* Options READ kxOptions)
public:
    // Visible and Hidden go through TkxGridAccessItem, so a stored Visible of true still leaves
    // the column invisible while its flags lack afVisible.
    explicit TkxGridColumn(QObject* owner = nullptr);
};

// Adds the typed DataBinding and, through TkxGridDBItem, sets the date editor's UseFocusedState
// each time properties are initialized: on when no field is bound or the field has no text getter.
class TkxGridDBColumn : public TkxGridDBItem<tk::GridDBColumn, TkxGridColumnOptions>
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Hidden READ Hidden WRITE SetHidden)
    Q_PROPERTY(TkxGridColumnOptions* Options READ kxOptions)
    Q_PROPERTY(TkxGridItemDBDataBinding* DataBinding READ kxDataBinding)
public:
    explicit TkxGridDBColumn(QObject* owner = nullptr);
};

// Banded counterpart of TkxGridColumn, with the banded option set.
class TkxGridBandedColumn : public TkxGridItem<tk::GridBandedColumn, TkxGridBandedColumnOptions>
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Hidden READ Hidden WRITE SetHidden)
    Q_PROPERTY(TkxGridBandedColumnOptions* Options READ kxOptions)
public:
    explicit TkxGridBandedColumn(QObject* owner = nullptr);
};

// Banded counterpart of TkxGridDBColumn: the same access rules, binding and date switch.
class TkxGridDBBandedColumn
    : public TkxGridDBItem<tk::GridDBBandedColumn, TkxGridBandedColumnOptions>
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Hidden READ Hidden WRITE SetHidden)
    Q_PROPERTY(TkxGridBandedColumnOptions* Options READ kxOptions)
    Q_PROPERTY(TkxGridItemDBDataBinding* DataBinding READ kxDataBinding)
public:
    explicit TkxGridDBBandedColumn(QObject* owner = nullptr);
};

// Card view row with the access rules and the card option set, which keeps the toolkit's editor
// buttons.
class TkxGridCardViewRow : public TkxGridItem<tk::GridCardViewRow, TkxGridCardViewRowOptions>
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Hidden READ Hidden WRITE SetHidden)
    Q_PROPERTY(TkxGridCardViewRowOptions* Options READ kxOptions)
public:
    explicit TkxGridCardViewRow(QObject* owner = nullptr);
};

// Data-bound card row: the access rules, the typed binding and the date editor switch.
class TkxGridDBCardViewRow : public TkxGridDBItem<tk::GridDBCardViewRow, TkxGridCardViewRowOptions>
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Hidden READ Hidden WRITE SetHidden)
    Q_PROPERTY(TkxGridCardViewRowOptions* Options READ kxOptions)
    Q_PROPERTY(TkxGridItemDBDataBinding* DataBinding READ kxDataBinding)
public:
    explicit TkxGridDBCardViewRow(QObject* owner = nullptr);
};

// ---- summary items, bands, series -------------------------------------------------

class TkxGridTableSummaryItem : public tk::GridTableSummaryItem
{
    Q_OBJECT
    Q_PROPERTY(TkxGridColumn* Column READ kxColumn WRITE SetKxColumn)
public:
    explicit TkxGridTableSummaryItem(QObject* owner = nullptr);
    // Null when no column is set or the column is not a TkxGridColumn.
    TkxGridColumn* kxColumn() const;
    // The form property accepts only family columns; storing is left to the toolkit's SetColumn.
    void SetKxColumn(TkxGridColumn* column) { SetColumn(column); }
};

class TkxGridDBTableSummaryItem : public tk::GridDBTableSummaryItem
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDBColumn* Column READ kxColumn WRITE SetKxColumn)
public:
    explicit TkxGridDBTableSummaryItem(QObject* owner = nullptr);
    // Null when no column is set or the column is not a TkxGridDBColumn.
    TkxGridDBColumn* kxColumn() const;
    void SetKxColumn(TkxGridDBColumn* column) { SetColumn(column); }
};

class TkxGridDBBandedTableSummaryItem : public tk::GridDBBandedTableSummaryItem
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDBBandedColumn* Column READ kxColumn WRITE SetKxColumn)
public:
    explicit TkxGridDBBandedTableSummaryItem(QObject* owner = nullptr);
    // Null when no column is set or the column is not a TkxGridDBBandedColumn.
    TkxGridDBBandedColumn* kxColumn() const;
    void SetKxColumn(TkxGridDBBandedColumn* column) { SetColumn(column); }
};

class TkxGridBand : public tk::GridBand
{
    Q_OBJECT
public:
    explicit TkxGridBand(QObject* owner = nullptr);
};

class TkxGridBands : public tk::GridBands
{
    Q_OBJECT
public:
    explicit TkxGridBands(QObject* owner = nullptr);
    // Makes the collection create TkxGridBand objects for its bands.
    tk::GridBandClass bandClass() const override;
};

class TkxGridChartSeries : public tk::GridChartSeries
{
    Q_OBJECT
public:
    explicit TkxGridChartSeries(QObject* owner = nullptr);
};

class TkxGridDBChartSeries : public tk::GridDBChartSeries
{
    Q_OBJECT
public:
    explicit TkxGridDBChartSeries(QObject* owner = nullptr);
};

// ---- controllers ------------------------------------------------------------------

class TkxGridTableController : public TkxSelectAllController<tk::GridTableController>
{
    Q_OBJECT
public:
    // Hints only while the application is active; OnSelectAll runs before the toolkit's
    // select-all.
    explicit TkxGridTableController(QObject* owner = nullptr);
};

class TkxGridBandedTableController : public TkxSelectAllController<tk::GridBandedTableController>
{
    Q_OBJECT
public:
    // The banded table gets the same hint and select-all rules as the flat table.
    explicit TkxGridBandedTableController(QObject* owner = nullptr);
};

class TkxGridCardViewController : public TkxHintController<tk::GridCardViewController>
{
    Q_OBJECT
public:
    // Only the hint rule; card views have no OnSelectAll.
    explicit TkxGridCardViewController(QObject* owner = nullptr);
};

class TkxGridChartController : public TkxHintController<tk::GridChartController>
{
    Q_OBJECT
public:
    // Only the hint rule, as for card views.
    explicit TkxGridChartController(QObject* owner = nullptr);
};

// ---- views ------------------------------------------------------------------------

class TkxGridTableView
    : public TkxGridTableViewParts<tk::GridTableView, TkxGridTableController, TkxGridDataController,
                                   TkxGridColumn, TkxGridTableSummaryItem>
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDataController* DataController READ kxDataController)
public:
    // The base is the plain toolkit view, so this view has no OnFocusedRecordNotify; only the DB
    // views carry TkxGridEventsView.
    explicit TkxGridTableView(QObject* owner = nullptr);
};

class TkxGridDBTableView
    : public TkxGridTableViewParts<TkxGridEventsView<tk::GridDBTableView, true>,
                                   TkxGridTableController, TkxGridDBDataController, TkxGridDBColumn,
                                   TkxGridDBTableSummaryItem>
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDBDataController* DataController READ kxDataController)
public:
    // With SearchAnchor true, each incremental-search change that leaves a focused row moves the
    // selection anchor to that row, after which OnFocusedRecordNotify can follow focus changes.
    explicit TkxGridDBTableView(QObject* owner = nullptr);
};

class TkxGridBandedTableView
    : public TkxGridBandedViewParts<tk::GridBandedTableView, TkxGridBandedTableController,
                                    TkxGridDataController, TkxGridBandedColumn,
                                    TkxGridTableSummaryItem, TkxGridBands>
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDataController* DataController READ kxDataController)
    Q_PROPERTY(TkxGridBands* Bands READ kxBands)
public:
    // Adds the family bands collection, so both the bands and the columns in them are family
    // classes.
    explicit TkxGridBandedTableView(QObject* owner = nullptr);
};

class TkxGridDBBandedTableView
    : public TkxGridBandedViewParts<TkxGridEventsView<tk::GridDBBandedTableView, true>,
                                    TkxGridBandedTableController, TkxGridDBDataController,
                                    TkxGridDBBandedColumn, TkxGridDBBandedTableSummaryItem,
                                    TkxGridBands>
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDBDataController* DataController READ kxDataController)
    Q_PROPERTY(TkxGridBands* Bands READ kxBands)
public:
    // Combines the banded parts with the view events and the search anchor rule of the DB table
    // view.
    explicit TkxGridDBBandedTableView(QObject* owner = nullptr);
};

class TkxGridCardView : public TkxGridViewParts<tk::GridCardView, TkxGridCardViewController,
                                                TkxGridDataController, TkxGridCardViewRow>
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDataController* DataController READ kxDataController)
public:
    // Card view without view events; its rows are TkxGridCardViewRow.
    explicit TkxGridCardView(QObject* owner = nullptr);
};

// Reports focused-record changes but keeps the selection anchor where it is.
class TkxGridDBCardView : public TkxGridViewParts<TkxGridEventsView<tk::GridDBCardView, false>,
                                                  TkxGridCardViewController,
                                                  TkxGridDBDataController, TkxGridDBCardViewRow>
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDBDataController* DataController READ kxDataController)
public:
    explicit TkxGridDBCardView(QObject* owner = nullptr);
};

class TkxGridChartView
    : public TkxGridChartViewParts<tk::GridChartView, TkxGridChartController, TkxGridChartSeries>
{
    Q_OBJECT
public:
    // Chart views override only their controller and series classes; the data controller stays the
    // toolkit's own.
    explicit TkxGridChartView(QObject* owner = nullptr);
};

class TkxGridDBChartView : public TkxGridChartViewParts<tk::GridDBChartView, TkxGridChartController,
                                                        TkxGridDBChartSeries>
{
    Q_OBJECT
public:
    // Data-bound chart: the same controller, with TkxGridDBChartSeries as the series class.
    explicit TkxGridDBChartView(QObject* owner = nullptr);
};

// ---- levels and the grid ----------------------------------------------------------

class TkxGridLevel : public tk::GridLevel
{
    Q_OBJECT
public:
    explicit TkxGridLevel(QObject* owner = nullptr);
    tk::GridLevelClass childLevelClass() const override;
};

class TkxGridRootLevel : public TkxGridLevel
{
    Q_OBJECT
public:
    explicit TkxGridRootLevel(QObject* owner = nullptr);
    tk::GridLevelOptionsClass optionsClass() const override;
};

// The grid: starts flat; OnGridEnter/OnGridExit run before the standard
// enter and exit processing.
class TkxGrid : public tk::Grid, public IkxGridEvents
{
    Q_OBJECT
public:
    explicit TkxGrid(QWidget* parent = nullptr);

    tk::GridLevelClass rootLevelClass() const override;
    tk::GridViewClass defaultViewClass() const override;

    bool QueryInterface(const QUuid& iid, void** obj) override;
    // Returning -1 marks the grid as not reference counted; its Qt parent deletes it.
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }
    tk::NotifyEvent GetOnGridEnter() override { return m_onGridEnter; }
    tk::NotifyEvent GetOnGridExit() override { return m_onGridExit; }
    void SetOnGridEnter(tk::NotifyEvent handler) override { m_onGridEnter = std::move(handler); }
    void SetOnGridExit(tk::NotifyEvent handler) override { m_onGridExit = std::move(handler); }

protected:
    void DoEnter() override;
    void DoExit() override;

private:
    // Empty until a setter stores a handler; DoEnter and DoExit read them.
    tk::NotifyEvent m_onGridEnter;
    tk::NotifyEvent m_onGridExit;
};

// ---- registration -----------------------------------------------------------------

// Once per process (later calls do nothing, also after UnregisterKxGrid):
// replaces the toolkit's eight view kinds in the registry of view kinds by
// the family's eight ("Table", "Banded Table", "Card View", "Chart View",
// "DB Table", "DB Banded Table", "DB Card View", "DB Chart View"), which
// makes them form-loadable, and registers TkxGrid and the nine form classes
// (the level, the six items and the two series). Program end removes them
// again; the toolkit's views are not put back.
void RegisterKxGrid();
void UnregisterKxGrid();
