/*
 * Swaps the toolkit's grid view classes in the shared view registry for the library's own, and
 * registers the library's grid form classes and the grid control itself. RegisterKxGrid does its
 * work at most once per process and arranges for UnregisterKxGrid to run at shutdown.
 * UnregisterKxGrid removes the library's views and form classes only while the registration flag
 * is set, then clears it, so any later call does nothing.
 */
#include "kxGrid.h"

#include <tk/ClassRegistry.h>

#include <QCoreApplication>

#include <cstdlib>

namespace {

// Stays true after UnregisterKxGrid, so registering again in the same process does nothing.
bool g_initialised = false; // once per process
// Cleared by UnregisterKxGrid, so that a manual call and the shutdown routine cannot both undo the
// registrations.
bool g_registered = false;

// The registry's class token for T, shortening the calls below.
template <class T> tk::GridViewClass view()
{
    return tk::GridViewClass::of<T>();
}

void registerForms()
{
    tk::registerGridFormClass<TkxGridLevel>();
    tk::registerGridFormClass<TkxGridColumn>();
    tk::registerGridFormClass<TkxGridDBColumn>();
    tk::registerGridFormClass<TkxGridBandedColumn>();
    tk::registerGridFormClass<TkxGridDBBandedColumn>();
    tk::registerGridFormClass<TkxGridCardViewRow>();
    tk::registerGridFormClass<TkxGridDBCardViewRow>();
    tk::registerGridFormClass<TkxGridChartSeries>();
    tk::registerGridFormClass<TkxGridDBChartSeries>();
}

void unregisterForms()
{
    tk::unregisterGridFormClass<TkxGridLevel>();
    tk::unregisterGridFormClass<TkxGridColumn>();
    tk::unregisterGridFormClass<TkxGridDBColumn>();
    tk::unregisterGridFormClass<TkxGridBandedColumn>();
    tk::unregisterGridFormClass<TkxGridDBBandedColumn>();
    tk::unregisterGridFormClass<TkxGridCardViewRow>();
    tk::unregisterGridFormClass<TkxGridDBCardViewRow>();
    tk::unregisterGridFormClass<TkxGridChartSeries>();
    tk::unregisterGridFormClass<TkxGridDBChartSeries>();
}

} // namespace

void RegisterKxGrid()
{
    if (g_initialised)
        return;
    g_initialised = true;
    g_registered = true;
    auto& views = tk::GridViewRegistry::instance();
    // The toolkit's eight view classes leave the registry first, so the library's views registered
    // next take their place.
    views.Unregister(view<tk::GridDBTableView>());
    views.Unregister(view<tk::GridBandedTableView>());
    views.Unregister(view<tk::GridCardView>());
    views.Unregister(view<tk::GridDBBandedTableView>());
    views.Unregister(view<tk::GridDBCardView>());
    views.Unregister(view<tk::GridTableView>());
    views.Unregister(view<tk::GridChartView>());
    views.Unregister(view<tk::GridDBChartView>());

    // Each view class is registered under the caption given with it.
    views.Register(view<TkxGridTableView>(), QStringLiteral("Table"));
    views.Register(view<TkxGridBandedTableView>(), QStringLiteral("Banded Table"));
    views.Register(view<TkxGridCardView>(), QStringLiteral("Card View"));
    views.Register(view<TkxGridChartView>(), QStringLiteral("Chart View"));
    views.Register(view<TkxGridDBTableView>(), QStringLiteral("DB Table"));
    views.Register(view<TkxGridDBBandedTableView>(), QStringLiteral("DB Banded Table"));
    views.Register(view<TkxGridDBCardView>(), QStringLiteral("DB Card View"));
    views.Register(view<TkxGridDBChartView>(), QStringLiteral("DB Chart View"));

    // Form classes for levels, columns, card rows and chart series, in both plain and DB-bound
    // forms.
    registerForms();
    // The control itself, as the other controls of the library are.
    tk::registerGridFormClass<TkxGrid>();
    // Program end is the application object's end, or the process's when
    // there is none yet.
    if (QCoreApplication::instance())
        qAddPostRoutine(&UnregisterKxGrid);
    else
        std::atexit(&UnregisterKxGrid);
}

void UnregisterKxGrid()
{
    // Returns at once when nothing is registered, whether it never was or has already been undone.
    if (!g_registered)
        return;
    g_registered = false;
    auto& views = tk::GridViewRegistry::instance();
    views.Unregister(view<TkxGridTableView>());
    views.Unregister(view<TkxGridBandedTableView>());
    views.Unregister(view<TkxGridCardView>());
    views.Unregister(view<TkxGridChartView>());
    views.Unregister(view<TkxGridDBTableView>());
    views.Unregister(view<TkxGridDBBandedTableView>());
    views.Unregister(view<TkxGridDBCardView>());
    views.Unregister(view<TkxGridDBChartView>());
    unregisterForms();
    tk::unregisterGridFormClass<TkxGrid>();
}
