/*
 * Defines the constructors and overrides of the library's grid parts. Controllers only pass their
 * owner to a select-all or hint mixin over the matching toolkit controller, and views pass it to a
 * shared parts base, so their behavior lives in those bases. Levels keep the hierarchy inside the
 * library: every child level is a TkxGridLevel, and the grid's root is a TkxGridRootLevel with the
 * toolkit's root options. TkxGrid fixes a flat look, names itself for assistive technology, starts
 * with a DB table view, answers IkxGridEvents, and runs its enter and exit callbacks before the
 * toolkit's handling.
 */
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

// ---- views ------------------------------------------------------------------------

TkxGridTableView::TkxGridTableView(QObject* owner) : TkxGridTableViewParts(owner) {}
TkxGridDBTableView::TkxGridDBTableView(QObject* owner) : TkxGridTableViewParts(owner) {}
TkxGridBandedTableView::TkxGridBandedTableView(QObject* owner) : TkxGridBandedViewParts(owner) {}
TkxGridDBBandedTableView::TkxGridDBBandedTableView(QObject* owner) : TkxGridBandedViewParts(owner)
{}
TkxGridCardView::TkxGridCardView(QObject* owner) : TkxGridViewParts(owner) {}
TkxGridDBCardView::TkxGridDBCardView(QObject* owner) : TkxGridViewParts(owner) {}
TkxGridChartView::TkxGridChartView(QObject* owner) : TkxGridChartViewParts(owner) {}
TkxGridDBChartView::TkxGridDBChartView(QObject* owner) : TkxGridChartViewParts(owner) {}

// ---- levels and the grid ----------------------------------------------------------

TkxGridLevel::TkxGridLevel(QObject* owner) : tk::GridLevel(owner) {}

// Each level the toolkit nests under this one is again a library level, at any depth.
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
    LookAndFeel()->SetKind(tk::LookAndFeel::lfFlat);
    kxNameForAssistiveTechnology(this);
}

tk::GridLevelClass TkxGrid::rootLevelClass() const
{
    return tk::GridLevelClass::of<TkxGridRootLevel>();
}

tk::GridViewClass TkxGrid::defaultViewClass() const
{
    // The class of the view a new grid starts with.
    return tk::GridViewClass::of<TkxGridDBTableView>();
}

bool TkxGrid::QueryInterface(const QUuid& iid, void** obj)
{
    return kxAnswerInterface<IkxGridEvents>(this, iid, obj);
}

void TkxGrid::DoEnter()
{
    // An unset callback is skipped; in either case the toolkit's handling follows.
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
