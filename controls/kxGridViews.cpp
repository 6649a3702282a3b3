#include "kxGrid.h"

// ---- controllers ------------------------------------------------------------------

TkxGridTableController::TkxGridTableController(QObject* owner)
    : TkxSelectAllController<tk::GridTableController>(owner)
{}

TkxGridBandedTableController::TkxGridBandedTableController(QObject* owner)
    : TkxSelectAllController<tk::GridBandedTableController>(owner)
{}

TkxGridCardViewController::TkxGridCardViewController(QObject* owner)
    : TkxHintController<tk::GridCardViewController>(owner)
{}

TkxGridChartController::TkxGridChartController(QObject* owner)
    : TkxHintController<tk::GridChartController>(owner)
{}

// ---- table views ------------------------------------------------------------------

TkxGridTableView::TkxGridTableView(QObject* owner) : tk::GridTableView(owner) {}

TkxGridDataController* TkxGridTableView::kxDataController() const
{
    return qobject_cast<TkxGridDataController*>(DataController());
}

tk::GridControllerClass TkxGridTableView::controllerClass() const
{
    return tk::GridControllerClass::of<TkxGridTableController>();
}

tk::DataControllerClass TkxGridTableView::dataControllerClass() const
{
    return tk::DataControllerClass::of<TkxGridDataController>();
}

tk::GridItemClass TkxGridTableView::itemClass() const
{
    return tk::GridItemClass::of<TkxGridColumn>();
}

tk::GridSummaryItemClass TkxGridTableView::summaryItemClass() const
{
    return tk::GridSummaryItemClass::of<TkxGridTableSummaryItem>();
}

TkxGridDBTableView::TkxGridDBTableView(QObject* owner)
    : TkxGridEventsView<tk::GridDBTableView, true>(owner)
{}

TkxGridDBDataController* TkxGridDBTableView::kxDataController() const
{
    return qobject_cast<TkxGridDBDataController*>(DataController());
}

tk::GridControllerClass TkxGridDBTableView::controllerClass() const
{
    return tk::GridControllerClass::of<TkxGridTableController>();
}

tk::DataControllerClass TkxGridDBTableView::dataControllerClass() const
{
    return tk::DataControllerClass::of<TkxGridDBDataController>();
}

tk::GridItemClass TkxGridDBTableView::itemClass() const
{
    return tk::GridItemClass::of<TkxGridDBColumn>();
}

tk::GridSummaryItemClass TkxGridDBTableView::summaryItemClass() const
{
    return tk::GridSummaryItemClass::of<TkxGridDBTableSummaryItem>();
}

// ---- banded views -----------------------------------------------------------------

TkxGridBandedTableView::TkxGridBandedTableView(QObject* owner) : tk::GridBandedTableView(owner) {}

TkxGridDataController* TkxGridBandedTableView::kxDataController() const
{
    return qobject_cast<TkxGridDataController*>(DataController());
}

TkxGridBands* TkxGridBandedTableView::kxBands() const
{
    return qobject_cast<TkxGridBands*>(Bands());
}

tk::GridControllerClass TkxGridBandedTableView::controllerClass() const
{
    return tk::GridControllerClass::of<TkxGridBandedTableController>();
}

tk::DataControllerClass TkxGridBandedTableView::dataControllerClass() const
{
    return tk::DataControllerClass::of<TkxGridDataController>();
}

tk::GridItemClass TkxGridBandedTableView::itemClass() const
{
    return tk::GridItemClass::of<TkxGridBandedColumn>();
}

tk::GridSummaryItemClass TkxGridBandedTableView::summaryItemClass() const
{
    return tk::GridSummaryItemClass::of<TkxGridTableSummaryItem>();
}

tk::GridBandsClass TkxGridBandedTableView::bandsClass() const
{
    return tk::GridBandsClass::of<TkxGridBands>();
}

TkxGridDBBandedTableView::TkxGridDBBandedTableView(QObject* owner)
    : TkxGridEventsView<tk::GridDBBandedTableView, true>(owner)
{}

TkxGridDBDataController* TkxGridDBBandedTableView::kxDataController() const
{
    return qobject_cast<TkxGridDBDataController*>(DataController());
}

TkxGridBands* TkxGridDBBandedTableView::kxBands() const
{
    return qobject_cast<TkxGridBands*>(Bands());
}

tk::GridControllerClass TkxGridDBBandedTableView::controllerClass() const
{
    return tk::GridControllerClass::of<TkxGridBandedTableController>();
}

tk::DataControllerClass TkxGridDBBandedTableView::dataControllerClass() const
{
    return tk::DataControllerClass::of<TkxGridDBDataController>();
}

tk::GridItemClass TkxGridDBBandedTableView::itemClass() const
{
    return tk::GridItemClass::of<TkxGridDBBandedColumn>();
}

tk::GridSummaryItemClass TkxGridDBBandedTableView::summaryItemClass() const
{
    return tk::GridSummaryItemClass::of<TkxGridDBBandedTableSummaryItem>();
}

tk::GridBandsClass TkxGridDBBandedTableView::bandsClass() const
{
    return tk::GridBandsClass::of<TkxGridBands>();
}

// ---- card views -------------------------------------------------------------------

TkxGridCardView::TkxGridCardView(QObject* owner) : tk::GridCardView(owner) {}

TkxGridDataController* TkxGridCardView::kxDataController() const
{
    return qobject_cast<TkxGridDataController*>(DataController());
}

tk::GridControllerClass TkxGridCardView::controllerClass() const
{
    return tk::GridControllerClass::of<TkxGridCardViewController>();
}

tk::DataControllerClass TkxGridCardView::dataControllerClass() const
{
    return tk::DataControllerClass::of<TkxGridDataController>();
}

tk::GridItemClass TkxGridCardView::itemClass() const
{
    return tk::GridItemClass::of<TkxGridCardViewRow>();
}

TkxGridDBCardView::TkxGridDBCardView(QObject* owner)
    : TkxGridEventsView<tk::GridDBCardView, false>(owner)
{}

TkxGridDBDataController* TkxGridDBCardView::kxDataController() const
{
    return qobject_cast<TkxGridDBDataController*>(DataController());
}

tk::GridControllerClass TkxGridDBCardView::controllerClass() const
{
    return tk::GridControllerClass::of<TkxGridCardViewController>();
}

tk::DataControllerClass TkxGridDBCardView::dataControllerClass() const
{
    return tk::DataControllerClass::of<TkxGridDBDataController>();
}

tk::GridItemClass TkxGridDBCardView::itemClass() const
{
    return tk::GridItemClass::of<TkxGridDBCardViewRow>();
}

// ---- chart views ------------------------------------------------------------------

TkxGridChartView::TkxGridChartView(QObject* owner) : tk::GridChartView(owner) {}

tk::GridControllerClass TkxGridChartView::controllerClass() const
{
    return tk::GridControllerClass::of<TkxGridChartController>();
}

tk::GridChartSeriesClass TkxGridChartView::seriesClass() const
{
    return tk::GridChartSeriesClass::of<TkxGridChartSeries>();
}

TkxGridDBChartView::TkxGridDBChartView(QObject* owner) : tk::GridDBChartView(owner) {}

tk::GridControllerClass TkxGridDBChartView::controllerClass() const
{
    return tk::GridControllerClass::of<TkxGridChartController>();
}

tk::GridChartSeriesClass TkxGridDBChartView::seriesClass() const
{
    return tk::GridChartSeriesClass::of<TkxGridDBChartSeries>();
}

// ---- levels and the grid ----------------------------------------------------------

TkxGridLevel::TkxGridLevel(QObject* owner) : tk::GridLevel(owner) {}

tk::GridLevelClass TkxGridLevel::childLevelClass() const
{
    return tk::GridLevelClass::of<TkxGridLevel>();
}

TkxGridRootLevel::TkxGridRootLevel(QObject* owner) : TkxGridLevel(owner) {}

tk::GridLevelOptionsClass TkxGridRootLevel::optionsClass() const
{
    return tk::GridLevelOptionsClass::of<tk::GridRootLevelOptions>();
}

TkxGrid::TkxGrid(QWidget* parent) : tk::Grid(parent)
{
    // Assigned, so the grid keeps it whatever the shared setting says.
    LookAndFeel()->SetKind(tk::GridEnum::lfFlat);
}

tk::GridLevelClass TkxGrid::rootLevelClass() const
{
    return tk::GridLevelClass::of<TkxGridRootLevel>();
}

tk::GridViewClass TkxGrid::defaultViewClass() const
{
    return tk::GridViewClass::of<TkxGridDBTableView>();
}

bool TkxGrid::QueryInterface(const QUuid& iid, void** obj)
{
    return kxAnswerInterface<IkxGridEvents>(this, iid, obj);
}

void TkxGrid::DoEnter()
{
    if (m_onGridEnter)
        m_onGridEnter(this);
    tk::Grid::DoEnter();
}

void TkxGrid::DoExit()
{
    if (m_onGridExit)
        m_onGridExit(this);
    tk::Grid::DoExit();
}
