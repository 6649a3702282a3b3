#pragma once

// The grid's items (columns, banded columns, card rows), their option sets
// and styles, and the parts that hang off items: summary items, bands and
// chart series.

#include "tk/EditProperties.h"
#include "tk/EditStyles.h"
#include "tk/GridData.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>

namespace tk {

class CustomGridItem;
class CustomGridView;
class GridItemOptions;

using GridItemClass = ClassRef<CustomGridItem, QObject*>;
using GridItemOptionsClass = ClassRef<GridItemOptions, QObject*>;
using GridDataBindingClass = ClassRef<GridItemDataBinding, CustomGridItem*>;

// The enumerations of the grid's settings, with the key names forms use.
class GridEnum
{
    Q_GADGET
public:
    enum ShowEditButtons
    {
        isebDefault,
        isebNever,
        isebAlways
    };
    Q_ENUM(ShowEditButtons)
    enum SortByDisplayText
    {
        isbtDefault,
        isbtOn,
        isbtOff
    };
    Q_ENUM(SortByDisplayText)
    enum SummaryKind
    {
        skNone,
        skSum,
        skMin,
        skMax,
        skCount,
        skAverage
    };
    Q_ENUM(SummaryKind)
};

// What every item may do. Owned by its item; created by the item's factory.
class GridItemOptions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Editing READ Editing WRITE SetEditing)
    Q_PROPERTY(bool Filtering READ Filtering WRITE SetFiltering)
    Q_PROPERTY(bool FilteringMRUItemsList READ FilteringMRUItemsList WRITE SetFilteringMRUItemsList)
    Q_PROPERTY(bool Focusing READ Focusing WRITE SetFocusing)
    Q_PROPERTY(bool IncSearch READ IncSearch WRITE SetIncSearch)
    Q_PROPERTY(
        tk::GridEnum::ShowEditButtons ShowEditButtons READ ShowEditButtons WRITE SetShowEditButtons)
public:
    explicit GridItemOptions(QObject* owner = nullptr);

    bool Editing() const { return m_editing; }
    void SetEditing(bool v) { set(m_editing, v); }
    bool Filtering() const { return m_filtering; }
    void SetFiltering(bool v) { set(m_filtering, v); }
    bool FilteringMRUItemsList() const { return m_filteringMRU; }
    void SetFilteringMRUItemsList(bool v) { set(m_filteringMRU, v); }
    bool Focusing() const { return m_focusing; }
    void SetFocusing(bool v) { set(m_focusing, v); }
    bool IncSearch() const { return m_incSearch; }
    void SetIncSearch(bool v) { set(m_incSearch, v); }
    GridEnum::ShowEditButtons ShowEditButtons() const { return m_showEditButtons; }
    void SetShowEditButtons(GridEnum::ShowEditButtons v);

signals:
    void Changed();

protected:
    void set(bool& field, bool v);

private:
    bool m_editing = true;
    bool m_filtering = true;
    bool m_filteringMRU = true;
    bool m_focusing = true;
    bool m_incSearch = true;
    GridEnum::ShowEditButtons m_showEditButtons = GridEnum::isebDefault;
};

class GridColumnOptions : public GridItemOptions
{
    Q_OBJECT
    Q_PROPERTY(bool CellMerging READ CellMerging WRITE SetCellMerging)
    Q_PROPERTY(bool Grouping READ Grouping WRITE SetGrouping)
    Q_PROPERTY(bool HorzSizing READ HorzSizing WRITE SetHorzSizing)
    Q_PROPERTY(bool Moving READ Moving WRITE SetMoving)
    Q_PROPERTY(bool Sorting READ Sorting WRITE SetSorting)
    Q_PROPERTY(tk::GridEnum::SortByDisplayText SortByDisplayText READ SortByDisplayText WRITE
                   SetSortByDisplayText)
public:
    explicit GridColumnOptions(QObject* owner = nullptr);

    bool CellMerging() const { return m_cellMerging; }
    void SetCellMerging(bool v) { set(m_cellMerging, v); }
    bool Grouping() const { return m_grouping; }
    void SetGrouping(bool v) { set(m_grouping, v); }
    bool HorzSizing() const { return m_horzSizing; }
    void SetHorzSizing(bool v) { set(m_horzSizing, v); }
    bool Moving() const { return m_moving; }
    void SetMoving(bool v) { set(m_moving, v); }
    bool Sorting() const { return m_sorting; }
    void SetSorting(bool v) { set(m_sorting, v); }
    GridEnum::SortByDisplayText SortByDisplayText() const { return m_sortByDisplayText; }
    void SetSortByDisplayText(GridEnum::SortByDisplayText v);

private:
    bool m_cellMerging = false;
    bool m_grouping = true;
    bool m_horzSizing = true;
    bool m_moving = true;
    bool m_sorting = true;
    GridEnum::SortByDisplayText m_sortByDisplayText = GridEnum::isbtDefault;
};

class GridBandedColumnOptions : public GridColumnOptions
{
    Q_OBJECT
    Q_PROPERTY(bool VertSizing READ VertSizing WRITE SetVertSizing)
public:
    explicit GridBandedColumnOptions(QObject* owner = nullptr);
    bool VertSizing() const { return m_vertSizing; }
    void SetVertSizing(bool v) { set(m_vertSizing, v); }

private:
    bool m_vertSizing = true;
};

class GridCardViewRowOptions : public GridItemOptions
{
    Q_OBJECT
    Q_PROPERTY(bool Moving READ Moving WRITE SetMoving)
    Q_PROPERTY(bool ShowCaption READ ShowCaption WRITE SetShowCaption)
public:
    explicit GridCardViewRowOptions(QObject* owner = nullptr);
    bool Moving() const { return m_moving; }
    void SetMoving(bool v) { set(m_moving, v); }
    bool ShowCaption() const { return m_showCaption; }
    void SetShowCaption(bool v) { set(m_showCaption, v); }

private:
    bool m_moving = true;
    bool m_showCaption = true;
};

// The styles of an item: Content paints its data cells. The style objects
// are not owned (they belong to whoever made them); a destroyed one reads as
// none.
class GridItemStyles : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tk::CellStyle* Content READ Content WRITE SetContent)
public:
    explicit GridItemStyles(QObject* owner = nullptr);
    CellStyle* Content() const { return m_content; }
    void SetContent(CellStyle* style);

signals:
    void Changed();

private:
    QPointer<CellStyle> m_content;
    QMetaObject::Connection m_link;
};

// An item of a view: one kind of value of every record (a column, a card
// row), with its caption, visibility, options, styles, data binding and the
// editor properties that paint and edit its cells. The properties object is
// owned; a repository item is shared and not owned. Created by its view's
// factory or by a form, owned by its view.
//
// Parts that depend on the class (options, data binding) come from virtual
// class queries and are created on first use, so derived classes decide them.
class CustomGridItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int MinWidth READ MinWidth WRITE SetMinWidth)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Hidden READ Hidden WRITE SetHidden)
    Q_PROPERTY(QString PropertiesClassName READ PropertiesClassName WRITE SetPropertiesClassName)
    Q_PROPERTY(tk::CustomEditProperties* Properties READ Properties)
    Q_PROPERTY(tk::EditRepositoryItem* RepositoryItem READ RepositoryItem WRITE SetRepositoryItem)
    Q_PROPERTY(tk::GridItemStyles* Styles READ Styles)
    Q_PROPERTY(tk::GridItemOptions* Options READ Options)
    Q_PROPERTY(tk::GridItemDataBinding* DataBinding READ DataBinding)
public:
    explicit CustomGridItem(QObject* owner = nullptr);
    ~CustomGridItem() override;

    // The view the item belongs to (its owner), else nullptr.
    CustomGridView* GridView() const;
    int Index() const;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    int Width() const { return m_width; }
    void SetWidth(int width);
    int MinWidth() const { return m_minWidth; }
    void SetMinWidth(int width);

    // The base's visibility; derived items may add their own rules.
    virtual bool Visible() const { return m_visible; }
    virtual void SetVisible(bool visible);
    // Keeps the item out of the customization list.
    virtual bool Hidden() const { return m_hidden; }
    virtual void SetHidden(bool hidden);
    // Shown in the view: Visible and its view shows it.
    bool ActuallyVisible() const { return Visible(); }

    // The base's can-edit decision: view and item options, focusability and
    // data state.
    virtual bool CanEdit() const;
    bool CanFocus() const;
    bool CanSort() const;
    bool CanFilter() const;
    bool CanMove() const;
    bool CanHorzSize() const;

    QString PropertiesClassName() const;
    // Replaces the properties object by one of the registered class of that
    // name; an unknown name is a GridError. Empty: no properties.
    void SetPropertiesClassName(const QString& className);
    void SetPropertiesClass(EditPropertiesClass cls);
    // The item's own properties object (owned), else nullptr.
    CustomEditProperties* Properties() const { return m_properties; }
    EditRepositoryItem* RepositoryItem() const { return m_repositoryItem; }
    void SetRepositoryItem(EditRepositoryItem* item);
    // The properties that paint and edit the cells: the repository item's
    // when one is set, else the own ones; nullptr for plain text.
    CustomEditProperties* GetProperties() const;
    // GetProperties() prepared for painting or editing a cell.
    CustomEditProperties* propertiesForCell();

    GridItemStyles* Styles() const { return m_styles; }
    GridItemOptions* Options() const;
    GridItemDataBinding* DataBinding() const;
    // The data binding when it is a field binding, else nullptr.
    GridItemDBDataBinding* dbBinding() const;

    // The cell's value and text for a record.
    QVariant Value(int record) const;
    virtual QString GetDisplayText(int record) const;
    // The text of `value` as the properties show it.
    QString valueText(const QVariant& value) const;

    // Class queries.
    virtual GridItemOptionsClass optionsClass() const;
    virtual GridDataBindingClass dataBindingClass() const;

protected:
    // The after-properties-change processing: runs when the properties
    // object has been replaced and at the end of the two change notifications.
    virtual void PropertiesChanged();
    // The item's own properties reported a change of their settings.
    virtual void PropertiesValueChanged();
    // The repository item's properties reported a change.
    virtual void RepositoryItemPropertiesChanged();
    // Prepares a properties object before use: connects it to the bound
    // field's default values.
    virtual void InitProperties(CustomEditProperties* properties);
    // What changed of the item, for its view: whether it is shown (the
    // view's columns change), a setting that the view applies (caption,
    // width, options, properties), or only how its cells look.
    enum class Change
    {
        Shown,
        Settings,
        Look
    };
    void changed(Change what);

private:
    void setProperties(CustomEditProperties* properties);

    QString m_caption;
    int m_width = 64;
    int m_minWidth = 20;
    bool m_visible = true;
    bool m_hidden = false;
    CustomEditProperties* m_properties = nullptr;  // owned (child)
    QPointer<EditRepositoryItem> m_repositoryItem; // not owned
    QMetaObject::Connection m_repositoryLink;
    QMetaObject::Connection m_repositoryGoneLink;
    GridItemStyles* m_styles;                             // owned (child)
    mutable GridItemOptions* m_options = nullptr;         // owned (child), made on first use
    mutable GridItemDataBinding* m_dataBinding = nullptr; // owned (child), made on first use
};

// Columns of the table views.
class GridColumn : public CustomGridItem
{
    Q_OBJECT
public:
    explicit GridColumn(QObject* owner = nullptr);
    GridColumnOptions* columnOptions() const;
    GridItemOptionsClass optionsClass() const override;
};

class GridDBColumn : public GridColumn
{
    Q_OBJECT
public:
    explicit GridDBColumn(QObject* owner = nullptr);
    GridDataBindingClass dataBindingClass() const override;
};

// Columns of the banded views: placed in a band.
class GridBandedColumn : public GridColumn
{
    Q_OBJECT
    Q_PROPERTY(int BandIndex READ BandIndex WRITE SetBandIndex)
public:
    explicit GridBandedColumn(QObject* owner = nullptr);
    GridItemOptionsClass optionsClass() const override;
    int BandIndex() const { return m_bandIndex; }
    void SetBandIndex(int index);

private:
    int m_bandIndex = 0;
};

class GridDBBandedColumn : public GridBandedColumn
{
    Q_OBJECT
public:
    explicit GridDBBandedColumn(QObject* owner = nullptr);
    GridDataBindingClass dataBindingClass() const override;
};

// Rows of the card views: a caption and the record's value.
class GridCardViewRow : public CustomGridItem
{
    Q_OBJECT
public:
    explicit GridCardViewRow(QObject* owner = nullptr);
    GridCardViewRowOptions* rowOptions() const;
    GridItemOptionsClass optionsClass() const override;
};

class GridDBCardViewRow : public GridCardViewRow
{
    Q_OBJECT
public:
    explicit GridDBCardViewRow(QObject* owner = nullptr);
    GridDataBindingClass dataBindingClass() const override;
};

// A summary over one column of a table view. Owned by its view.
class GridTableSummaryItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tk::GridColumn* Column READ Column WRITE SetColumn)
    Q_PROPERTY(tk::GridEnum::SummaryKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(QString Format READ Format WRITE SetFormat)
public:
    explicit GridTableSummaryItem(QObject* owner = nullptr);
    // Not owned; cleared when the column is destroyed.
    GridColumn* Column() const { return m_column; }
    void SetColumn(GridColumn* column) { m_column = column; }
    GridEnum::SummaryKind Kind() const { return m_kind; }
    void SetKind(GridEnum::SummaryKind kind) { m_kind = kind; }
    QString Format() const { return m_format; }
    void SetFormat(const QString& format) { m_format = format; }

    // Computed over the view's rows (null for skNone or no rows to use).
    QVariant Value() const;
    QString Text() const;

private:
    QPointer<GridColumn> m_column;
    GridEnum::SummaryKind m_kind = GridEnum::skNone;
    QString m_format;
};

class GridDBTableSummaryItem : public GridTableSummaryItem
{
    Q_OBJECT
public:
    explicit GridDBTableSummaryItem(QObject* owner = nullptr);
};

class GridDBBandedTableSummaryItem : public GridDBTableSummaryItem
{
    Q_OBJECT
public:
    explicit GridDBBandedTableSummaryItem(QObject* owner = nullptr);
};

using GridSummaryItemClass = ClassRef<GridTableSummaryItem, QObject*>;

// A band of a banded view: a caption over the columns placed in it.
class GridBand : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
public:
    explicit GridBand(QObject* owner = nullptr);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& c);
    bool Visible() const { return m_visible; }
    void SetVisible(bool v);
    int Index() const;

signals:
    void Changed();

private:
    QString m_caption;
    bool m_visible = true;
};

using GridBandClass = ClassRef<GridBand, QObject*>;

// The bands of a banded view, in order; creates its bands through its factory.
// Owns its bands; owned by its view.
class GridBands : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Count READ Count)
public:
    explicit GridBands(QObject* owner = nullptr);
    int Count() const { return int(m_bands.size()); }
    GridBand* Items(int index) const;
    GridBand* Add();
    virtual GridBandClass bandClass() const;

signals:
    void Changed();

private:
    QList<GridBand*> m_bands;
};

using GridBandsClass = ClassRef<GridBands, QObject*>;

// A series of a chart view: one bar per category. Plain series hold their
// values; data-bound series read a field of the view's query.
class GridChartSeries : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString DisplayText READ DisplayText WRITE SetDisplayText)
    Q_PROPERTY(QVariantList Values READ Values WRITE SetValues)
public:
    explicit GridChartSeries(QObject* owner = nullptr);
    QString DisplayText() const { return m_displayText; }
    void SetDisplayText(const QString& t);
    QVariantList Values() const { return m_values; }
    void SetValues(const QVariantList& values);
    // The value of category `index` (null when none).
    virtual QVariant value(int index) const;
    virtual int valueCount() const { return int(m_values.size()); }

signals:
    void Changed();

private:
    QString m_displayText;
    QVariantList m_values;
};

class GridDBChartSeries : public GridChartSeries
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ FieldName WRITE SetFieldName)
public:
    explicit GridDBChartSeries(QObject* owner = nullptr);
    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString& name);
    QVariant value(int index) const override;
    int valueCount() const override;

private:
    QString m_fieldName;
};

using GridChartSeriesClass = ClassRef<GridChartSeries, QObject*>;

} // namespace tk
