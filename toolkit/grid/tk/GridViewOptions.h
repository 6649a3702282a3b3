/*
 * Holds the per-view option sets as QObjects whose values are exposed as Qt properties. Every set
 * derives from GridOptions and raises Changed() when a setter stores a value, so whoever holds a
 * set can connect one signal to react to any of its options. Boolean options come from a macro
 * whose setter emits only on a real change. The integer options in the table and card sets emit on
 * every call.
 */
#pragma once

// The option sets of the grid's views: data, behaviour, selection,
// customization and view options.

#include <QObject>

namespace tk {

// Expands to a public getter, a public setter and a private bool member initialised to `def`. The
// setter compares first, so calling it with the current value stores nothing and emits no
// Changed(). The expansion ends in a private section, so any declaration written after a use of
// the macro is private unless an access specifier follows.
#define TK_GRID_BOOL_OPTION(Name, member, def)                                                     \
public:                                                                                            \
    bool Name() const                                                                              \
    {                                                                                              \
        return member;                                                                             \
    }                                                                                              \
    void Set##Name(bool v)                                                                         \
    {                                                                                              \
        if (member != v) {                                                                         \
            member = v;                                                                            \
            emit Changed();                                                                        \
        }                                                                                          \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    bool member = def;

// Each option set belongs to its view (owned) and raises Changed().
class GridOptions : public QObject
{
    Q_OBJECT
public:
    explicit GridOptions(QObject* owner = nullptr) : QObject(owner) {}
signals:
    // Raised by every setter in the derived sets. For bool options it is raised only when the
    // stored value flips; for int options it is raised after each store.
    void Changed();
};

// Defaults: editing, inserting, deleting and cancel-on-exit are on; appending is off.
class GridOptionsData : public GridOptions
{
    Q_OBJECT
    Q_PROPERTY(bool Editing READ Editing WRITE SetEditing)
    Q_PROPERTY(bool Inserting READ Inserting WRITE SetInserting)
    Q_PROPERTY(bool Deleting READ Deleting WRITE SetDeleting)
    Q_PROPERTY(bool Appending READ Appending WRITE SetAppending)
    Q_PROPERTY(bool CancelOnExit READ CancelOnExit WRITE SetCancelOnExit)
public:
    using GridOptions::GridOptions;
    TK_GRID_BOOL_OPTION(Editing, m_editing, true)
    TK_GRID_BOOL_OPTION(Inserting, m_inserting, true)
    TK_GRID_BOOL_OPTION(Deleting, m_deleting, true)
    TK_GRID_BOOL_OPTION(Appending, m_appending, false)
    TK_GRID_BOOL_OPTION(CancelOnExit, m_cancelOnExit, true)
};

// Defaults: only ImmediateEditor starts on; IncSearch, AlwaysShowEditor and FocusCellOnTab start
// off.
class GridOptionsBehavior : public GridOptions
{
    Q_OBJECT
    Q_PROPERTY(bool IncSearch READ IncSearch WRITE SetIncSearch)
    Q_PROPERTY(bool ImmediateEditor READ ImmediateEditor WRITE SetImmediateEditor)
    Q_PROPERTY(bool AlwaysShowEditor READ AlwaysShowEditor WRITE SetAlwaysShowEditor)
    Q_PROPERTY(bool FocusCellOnTab READ FocusCellOnTab WRITE SetFocusCellOnTab)
public:
    using GridOptions::GridOptions;
    TK_GRID_BOOL_OPTION(IncSearch, m_incSearch, false)
    TK_GRID_BOOL_OPTION(ImmediateEditor, m_immediateEditor, true)
    TK_GRID_BOOL_OPTION(AlwaysShowEditor, m_alwaysShowEditor, false)
    TK_GRID_BOOL_OPTION(FocusCellOnTab, m_focusCellOnTab, false)
};

// Defaults: CellSelect and InvertSelect start on; MultiSelect and HideSelection start off.
class GridOptionsSelection : public GridOptions
{
    Q_OBJECT
    Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE SetMultiSelect)
    Q_PROPERTY(bool CellSelect READ CellSelect WRITE SetCellSelect)
    Q_PROPERTY(bool InvertSelect READ InvertSelect WRITE SetInvertSelect)
    Q_PROPERTY(bool HideSelection READ HideSelection WRITE SetHideSelection)
public:
    using GridOptions::GridOptions;
    TK_GRID_BOOL_OPTION(MultiSelect, m_multiSelect, false)
    TK_GRID_BOOL_OPTION(CellSelect, m_cellSelect, true)
    TK_GRID_BOOL_OPTION(InvertSelect, m_invertSelect, true)
    TK_GRID_BOOL_OPTION(HideSelection, m_hideSelection, false)
};

// Every customization option starts on except ColumnHiding.
class GridOptionsCustomize : public GridOptions
{
    Q_OBJECT
    Q_PROPERTY(bool ColumnFiltering READ ColumnFiltering WRITE SetColumnFiltering)
    Q_PROPERTY(bool ColumnGrouping READ ColumnGrouping WRITE SetColumnGrouping)
    Q_PROPERTY(bool ColumnMoving READ ColumnMoving WRITE SetColumnMoving)
    Q_PROPERTY(bool ColumnSorting READ ColumnSorting WRITE SetColumnSorting)
    Q_PROPERTY(bool ColumnHorzSizing READ ColumnHorzSizing WRITE SetColumnHorzSizing)
    Q_PROPERTY(bool ColumnHiding READ ColumnHiding WRITE SetColumnHiding)
public:
    using GridOptions::GridOptions;
    TK_GRID_BOOL_OPTION(ColumnFiltering, m_filtering, true)
    TK_GRID_BOOL_OPTION(ColumnGrouping, m_grouping, true)
    TK_GRID_BOOL_OPTION(ColumnMoving, m_moving, true)
    TK_GRID_BOOL_OPTION(ColumnSorting, m_sorting, true)
    TK_GRID_BOOL_OPTION(ColumnHorzSizing, m_horzSizing, true)
    TK_GRID_BOOL_OPTION(ColumnHiding, m_hiding, false)
};

// Defaults: GroupByBox, FocusRect, Header and GridLines start on; Indicator, Footer and
// ColumnAutoWidth start off.
class GridTableOptionsView : public GridOptions
{
    Q_OBJECT
    Q_PROPERTY(bool GroupByBox READ GroupByBox WRITE SetGroupByBox)
    Q_PROPERTY(bool Indicator READ Indicator WRITE SetIndicator)
    Q_PROPERTY(bool FocusRect READ FocusRect WRITE SetFocusRect)
    Q_PROPERTY(bool Header READ Header WRITE SetHeader)
    Q_PROPERTY(bool Footer READ Footer WRITE SetFooter)
    Q_PROPERTY(bool GridLines READ GridLines WRITE SetGridLines)
    Q_PROPERTY(bool ColumnAutoWidth READ ColumnAutoWidth WRITE SetColumnAutoWidth)
    Q_PROPERTY(int IndicatorWidth READ IndicatorWidth WRITE SetIndicatorWidth)
public:
    using GridOptions::GridOptions;
    // Declared ahead of the macro uses so it stays in the public section.
    int IndicatorWidth() const { return m_indicatorWidth; }
    // Unlike the macro setters, this has no equality check: setting 12 when the width is already
    // 12 still emits Changed(). No range check is made, so zero or negative widths are stored as
    // given.
    void SetIndicatorWidth(int w)
    {
        m_indicatorWidth = w;
        emit Changed();
    }
    TK_GRID_BOOL_OPTION(GroupByBox, m_groupByBox, true)
    TK_GRID_BOOL_OPTION(Indicator, m_indicator, false)
    TK_GRID_BOOL_OPTION(FocusRect, m_focusRect, true)
    TK_GRID_BOOL_OPTION(Header, m_header, true)
    TK_GRID_BOOL_OPTION(Footer, m_footer, false)
    TK_GRID_BOOL_OPTION(GridLines, m_gridLines, true)
    TK_GRID_BOOL_OPTION(ColumnAutoWidth, m_autoWidth, false)
private:
    int m_indicatorWidth = 12;
};

class GridCardOptionsView : public GridOptions
{
    Q_OBJECT
    Q_PROPERTY(int CardWidth READ CardWidth WRITE SetCardWidth)
    Q_PROPERTY(int CaptionWidth READ CaptionWidth WRITE SetCaptionWidth)
public:
    using GridOptions::GridOptions;
    int CardWidth() const { return m_cardWidth; }
    // Emits Changed() on every call, even when `w` equals the stored width, and stores any int
    // without a range check.
    void SetCardWidth(int w)
    {
        m_cardWidth = w;
        emit Changed();
    }
    int CaptionWidth() const { return m_captionWidth; }
    // Same rule as SetCardWidth: no equality or range check, and Changed() on every call.
    void SetCaptionWidth(int w)
    {
        m_captionWidth = w;
        emit Changed();
    }

private:
    int m_cardWidth = 200;
    int m_captionWidth = 80;
};

#undef TK_GRID_BOOL_OPTION

} // namespace tk
