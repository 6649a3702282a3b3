/*
 * Defines the constructors and typed accessors of the grid family's option sets, items, summary
 * items, bands and series. The option set constructors switch off filtering and the recent-filter
 * list and, for the two column kinds, editor buttons. Every item built through the family
 * therefore starts with those values instead of the toolkit's. The item constructors only pass the
 * owner on; the access rules and flags come from the template bases.
 */
#include "kxGrid.h"

// ---- option sets ------------------------------------------------------------------

TkxGridColumnOptions::TkxGridColumnOptions(QObject* owner) : tk::GridColumnOptions(owner)
{
    // These setters run after the toolkit's constructor, so they replace its defaults.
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
    // ShowEditButtons is left alone, so card rows keep the toolkit's editor buttons.
    SetFiltering(false);
    SetFilteringMRUItemsList(false);
}

// ---- items ------------------------------------------------------------------------

TkxGridColumn::TkxGridColumn(QObject* owner) : TkxGridItem(owner) {}
// The DB items reach their binding class and date switch through TkxGridDBItem.
TkxGridDBColumn::TkxGridDBColumn(QObject* owner) : TkxGridDBItem(owner) {}
TkxGridBandedColumn::TkxGridBandedColumn(QObject* owner) : TkxGridItem(owner) {}
TkxGridDBBandedColumn::TkxGridDBBandedColumn(QObject* owner) : TkxGridDBItem(owner) {}
TkxGridCardViewRow::TkxGridCardViewRow(QObject* owner) : TkxGridItem(owner) {}
TkxGridDBCardViewRow::TkxGridDBCardViewRow(QObject* owner) : TkxGridDBItem(owner) {}

// ---- summary items, bands, series -------------------------------------------------

TkxGridTableSummaryItem::TkxGridTableSummaryItem(QObject* owner) : tk::GridTableSummaryItem(owner)
{}

TkxGridColumn* TkxGridTableSummaryItem::kxColumn() const
{
    // Returns null when no column is set or the column belongs to another class.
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
    // Each band this collection creates is a TkxGridBand.
    return tk::GridBandClass::of<TkxGridBand>();
}

TkxGridChartSeries::TkxGridChartSeries(QObject* owner) : tk::GridChartSeries(owner) {}
TkxGridDBChartSeries::TkxGridDBChartSeries(QObject* owner) : tk::GridDBChartSeries(owner) {}
