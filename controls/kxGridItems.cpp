#include "kxGrid.h"

// ---- option sets ------------------------------------------------------------------

TkxGridColumnOptions::TkxGridColumnOptions(QObject* owner) : tk::GridColumnOptions(owner)
{
    SetFiltering(false);
    SetFilteringMRUItemsList(false);
    SetShowEditButtons(tk::GridEnum::isebNever);
}

TkxGridBandedColumnOptions::TkxGridBandedColumnOptions(QObject* owner)
    : tk::GridBandedColumnOptions(owner)
{
    SetFiltering(false);
    SetFilteringMRUItemsList(false);
    SetShowEditButtons(tk::GridEnum::isebNever);
}

TkxGridCardViewRowOptions::TkxGridCardViewRowOptions(QObject* owner)
    : tk::GridCardViewRowOptions(owner)
{
    SetFiltering(false);
    SetFilteringMRUItemsList(false);
}

// ---- items ------------------------------------------------------------------------

TkxGridColumn::TkxGridColumn(QObject* owner) : TkxGridAccessItem<tk::GridColumn>(owner) {}

TkxGridColumnOptions* TkxGridColumn::kxOptions() const
{
    return qobject_cast<TkxGridColumnOptions*>(Options());
}

tk::GridItemOptionsClass TkxGridColumn::optionsClass() const
{
    return tk::GridItemOptionsClass::of<TkxGridColumnOptions>();
}

TkxGridDBColumn::TkxGridDBColumn(QObject* owner) : TkxGridDBAccessItem<tk::GridDBColumn>(owner) {}

TkxGridColumnOptions* TkxGridDBColumn::kxOptions() const
{
    return qobject_cast<TkxGridColumnOptions*>(Options());
}

TkxGridItemDBDataBinding* TkxGridDBColumn::kxDataBinding() const
{
    return qobject_cast<TkxGridItemDBDataBinding*>(DataBinding());
}

tk::GridItemOptionsClass TkxGridDBColumn::optionsClass() const
{
    return tk::GridItemOptionsClass::of<TkxGridColumnOptions>();
}

TkxGridBandedColumn::TkxGridBandedColumn(QObject* owner)
    : TkxGridAccessItem<tk::GridBandedColumn>(owner)
{}

TkxGridBandedColumnOptions* TkxGridBandedColumn::kxOptions() const
{
    return qobject_cast<TkxGridBandedColumnOptions*>(Options());
}

tk::GridItemOptionsClass TkxGridBandedColumn::optionsClass() const
{
    return tk::GridItemOptionsClass::of<TkxGridBandedColumnOptions>();
}

TkxGridDBBandedColumn::TkxGridDBBandedColumn(QObject* owner)
    : TkxGridDBAccessItem<tk::GridDBBandedColumn>(owner)
{}

TkxGridBandedColumnOptions* TkxGridDBBandedColumn::kxOptions() const
{
    return qobject_cast<TkxGridBandedColumnOptions*>(Options());
}

TkxGridItemDBDataBinding* TkxGridDBBandedColumn::kxDataBinding() const
{
    return qobject_cast<TkxGridItemDBDataBinding*>(DataBinding());
}

tk::GridItemOptionsClass TkxGridDBBandedColumn::optionsClass() const
{
    return tk::GridItemOptionsClass::of<TkxGridBandedColumnOptions>();
}

TkxGridCardViewRow::TkxGridCardViewRow(QObject* owner)
    : TkxGridAccessItem<tk::GridCardViewRow>(owner)
{}

TkxGridCardViewRowOptions* TkxGridCardViewRow::kxOptions() const
{
    return qobject_cast<TkxGridCardViewRowOptions*>(Options());
}

tk::GridItemOptionsClass TkxGridCardViewRow::optionsClass() const
{
    return tk::GridItemOptionsClass::of<TkxGridCardViewRowOptions>();
}

TkxGridDBCardViewRow::TkxGridDBCardViewRow(QObject* owner)
    : TkxGridDBAccessItem<tk::GridDBCardViewRow>(owner)
{}

TkxGridCardViewRowOptions* TkxGridDBCardViewRow::kxOptions() const
{
    return qobject_cast<TkxGridCardViewRowOptions*>(Options());
}

TkxGridItemDBDataBinding* TkxGridDBCardViewRow::kxDataBinding() const
{
    return qobject_cast<TkxGridItemDBDataBinding*>(DataBinding());
}

tk::GridItemOptionsClass TkxGridDBCardViewRow::optionsClass() const
{
    return tk::GridItemOptionsClass::of<TkxGridCardViewRowOptions>();
}

// ---- summary items, bands, series -------------------------------------------------

TkxGridTableSummaryItem::TkxGridTableSummaryItem(QObject* owner) : tk::GridTableSummaryItem(owner)
{}

TkxGridColumn* TkxGridTableSummaryItem::kxColumn() const
{
    return qobject_cast<TkxGridColumn*>(Column());
}

TkxGridDBTableSummaryItem::TkxGridDBTableSummaryItem(QObject* owner)
    : tk::GridDBTableSummaryItem(owner)
{}

TkxGridDBColumn* TkxGridDBTableSummaryItem::kxColumn() const
{
    return qobject_cast<TkxGridDBColumn*>(Column());
}

TkxGridDBBandedTableSummaryItem::TkxGridDBBandedTableSummaryItem(QObject* owner)
    : tk::GridDBBandedTableSummaryItem(owner)
{}

TkxGridDBBandedColumn* TkxGridDBBandedTableSummaryItem::kxColumn() const
{
    return qobject_cast<TkxGridDBBandedColumn*>(Column());
}

TkxGridBand::TkxGridBand(QObject* owner) : tk::GridBand(owner) {}

TkxGridBands::TkxGridBands(QObject* owner) : tk::GridBands(owner) {}

tk::GridBandClass TkxGridBands::bandClass() const
{
    return tk::GridBandClass::of<TkxGridBand>();
}

TkxGridChartSeries::TkxGridChartSeries(QObject* owner) : tk::GridChartSeries(owner) {}
TkxGridDBChartSeries::TkxGridDBChartSeries(QObject* owner) : tk::GridDBChartSeries(owner) {}
