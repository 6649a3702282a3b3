#pragma once

// The grid's views: table, banded table, card and chart views, plain and
// data-bound.

#include "tk/FormLoader.h"
#include "tk/GridControllers.h"
#include "tk/GridData.h"
#include "tk/GridItems.h"
#include "tk/GridViewOptions.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace tk {

class Grid;
class CustomGridView;
class GridController;

using GridControllerClass = ClassRef<GridController, QObject*>;
using DataControllerClass = ClassRef<DataController, QObject*>;
using GridViewClass = ClassRef<CustomGridView, QObject*>;

// ---- views -----------------------------------------------------------------------

// A view: how a level shows its records. Owns its controller, data
// controller and items (all made by the view's factories on first use) and
// its site, the widget that shows it inside the grid. Created by code or a
// form; owned by its grid (or whoever creates it).
class CustomGridView : public QObject, public FormLoadable
{
    Q_OBJECT
    Q_PROPERTY(tk::DataController* DataController READ DataController)
public:
    explicit CustomGridView(QObject* owner = nullptr);
    ~CustomGridView() override;

    // The grid that shows the view, else nullptr.
    Grid* grid() const;

    GridController* Controller() const;
    tk::DataController* DataController() const;
    virtual GridControllerClass controllerClass() const = 0;
    virtual DataControllerClass dataControllerClass() const;

    // Items in view order.
    int ItemCount() const { return int(m_items.size()); }
    CustomGridItem* Items(int index) const;
    QList<CustomGridItem*> items() const { return m_items; }
    // A new item of the factory's class, appended.
    CustomGridItem* CreateItem();
    virtual GridItemClass itemClass() const;
    // Takes ownership; appends.
    void addItem(CustomGridItem* item);
    void moveItem(int from, int to);
    // The shown items in view order.
    const QList<CustomGridItem*>& visibleItems() const;

    bool IsLoading() const { return m_loading; }
    bool IsDestroying() const { return m_destroying; }
    // A master-detail pattern view (a template for cloned detail views).
    bool IsPattern() const { return m_pattern; }
    void setPattern(bool pattern) { m_pattern = pattern; }

    // The update notifications from the data controller, with their kind.
    virtual void DataControllerUpdate(const GridUpdateInfo& info);
    // The focused-record-change processing: hands a change record to the
    // grid, which processes it at once or at the end of an update.
    virtual void FocusedRecordChanged(int prevRecord, int focusedRecord);
    // The view's own part of the user's place (the selection, the first row
    // shown): added to a place being kept, put back from where it landed.
    virtual void savePlace(GridPlace& place) const;
    virtual void restorePlace(const GridPlaceRows& rows);
    // Raises OnFocusedRecordChanged (the grid runs it for a change record).
    void raiseFocusedRecordChanged(int prevRecord, int focusedRecord);

    // The widget that shows the view (created on first request, child of
    // `parent`, re-parented when asked again with another parent).
    QWidget* site(QWidget* parent = nullptr);
    QWidget* existingSite() const { return m_site; }

    // An item was added, removed, shown, hidden or moved.
    void itemLayoutChanged();
    // A setting of an item changed (caption, width, options, properties).
    void itemSettingsChanged();
    // An item's look changed (properties, style): repaint.
    void itemLookChanged();

    void formChildLoaded(QObject* child) override;
    void formLoading() override;
    void formLoaded() override;

signals:
    // The toolkit's event for a change of the focused record.
    void OnFocusedRecordChanged(QObject* sender, int prevFocusedRecord, int focusedRecord);
    // For sites. The shown items or the records changed: every row and
    // column may differ.
    void layoutUpdated();
    // A setting of the view or of an item changed; rows and columns stay.
    void optionsUpdated();
    // One record's values changed.
    void recordUpdated(int record);
    // Only the look changed (focus, selection, styles).
    void lookUpdated();

protected:
    virtual QWidget* createSite(QWidget* parent) = 0;
    void setLoading(bool loading) { m_loading = loading; }

private:
    friend class Grid;
    mutable GridController* m_controller = nullptr;         // owned, made on first use
    mutable tk::DataController* m_dataController = nullptr; // owned, made on first use
    QList<CustomGridItem*> m_items;                         // owned (children)
    mutable QList<CustomGridItem*> m_visibleItems;
    mutable bool m_visibleValid = false;
    QPointer<QWidget> m_site; // owned through its parent widget
    bool m_loading = false;
    bool m_destroying = false;
    bool m_pattern = false;
};

// The focused row of a view's data controller; -1 without a view.
inline int focusedRow(const CustomGridView* view)
{
    return view ? view->DataController()->FocusedRowIndex() : -1;
}

// The views that show records as rows or cards of items: data, behaviour,
// selection and customization options, and typing for the incremental search.
class CustomGridTableView : public CustomGridView
{
    Q_OBJECT
    Q_PROPERTY(tk::GridOptionsData* OptionsData READ OptionsData)
    Q_PROPERTY(tk::GridOptionsBehavior* OptionsBehavior READ OptionsBehavior)
    Q_PROPERTY(tk::GridOptionsSelection* OptionsSelection READ OptionsSelection)
    Q_PROPERTY(tk::GridOptionsCustomize* OptionsCustomize READ OptionsCustomize)
public:
    explicit CustomGridTableView(QObject* owner = nullptr);
    GridOptionsData* OptionsData() const { return m_optionsData; }
    GridOptionsBehavior* OptionsBehavior() const { return m_optionsBehavior; }
    GridOptionsSelection* OptionsSelection() const { return m_optionsSelection; }
    GridOptionsCustomize* OptionsCustomize() const { return m_optionsCustomize; }

    // The item the typed text searches: the focused item when it allows it,
    // else the first shown one that does.
    CustomGridItem* incSearchItem() const;
    CustomGridItem* FocusedItem() const { return m_focusedItem; }
    void SetFocusedItem(CustomGridItem* item) { m_focusedItem = item; }

    // Selection of rows (view order); sites keep it in step.
    QList<int> selectedRows() const;
    void selectRows(int from, int to, bool clearFirst);
    void selectAllRows();
    void clearSelection();
    bool isRowSelected(int row) const;
    // The selected rows, or the focused one when none is selected: the rows
    // the user means.
    QList<int> chosenRows() const;

    void savePlace(GridPlace& place) const override;
    void restorePlace(const GridPlaceRows& rows) override;

signals:
    void selectionUpdated();

private:
    GridOptionsData* m_optionsData;           // owned
    GridOptionsBehavior* m_optionsBehavior;   // owned
    GridOptionsSelection* m_optionsSelection; // owned
    GridOptionsCustomize* m_optionsCustomize; // owned
    QPointer<CustomGridItem> m_focusedItem;
    std::vector<bool> m_selected;
    int m_selectedCount = 0;
};

class GridTableView : public CustomGridTableView
{
    Q_OBJECT
    Q_PROPERTY(tk::GridTableOptionsView* OptionsView READ OptionsView)
public:
    explicit GridTableView(QObject* owner = nullptr);
    GridTableOptionsView* OptionsView() const { return m_optionsView; }

    GridControllerClass controllerClass() const override;
    GridItemClass itemClass() const override;
    virtual GridSummaryItemClass summaryItemClass() const;

    int ColumnCount() const { return ItemCount(); }
    GridColumn* Columns(int index) const;
    GridColumn* CreateColumn();

    // Footer summary items, owned.
    QList<GridTableSummaryItem*> summaryItems() const { return m_summaryItems; }
    GridTableSummaryItem* CreateSummaryItem();

    void formChildLoaded(QObject* child) override;
    void savePlace(GridPlace& place) const override;
    void restorePlace(const GridPlaceRows& rows) override;

protected:
    QWidget* createSite(QWidget* parent) override;

private:
    GridTableOptionsView* m_optionsView; // owned
    QList<GridTableSummaryItem*> m_summaryItems;
};

class GridDBTableView : public GridTableView
{
    Q_OBJECT
    Q_PROPERTY(tk::DBDataController* DataController READ dbDataController)
public:
    explicit GridDBTableView(QObject* owner = nullptr);
    DBDataController* dbDataController() const;
    DataControllerClass dataControllerClass() const override;
    GridItemClass itemClass() const override;
    GridSummaryItemClass summaryItemClass() const override;
};

class GridBandedTableView : public GridTableView
{
    Q_OBJECT
    Q_PROPERTY(tk::GridBands* Bands READ Bands)
public:
    explicit GridBandedTableView(QObject* owner = nullptr);
    GridBands* Bands() const;
    virtual GridBandsClass bandsClass() const;
    GridControllerClass controllerClass() const override;
    GridItemClass itemClass() const override;

protected:
    QWidget* createSite(QWidget* parent) override;

private:
    mutable GridBands* m_bands = nullptr; // owned, made on first use
};

class GridDBBandedTableView : public GridBandedTableView
{
    Q_OBJECT
    Q_PROPERTY(tk::DBDataController* DataController READ dbDataController)
public:
    explicit GridDBBandedTableView(QObject* owner = nullptr);
    DBDataController* dbDataController() const;
    DataControllerClass dataControllerClass() const override;
    GridItemClass itemClass() const override;
    GridSummaryItemClass summaryItemClass() const override;
};

class GridCardView : public CustomGridTableView
{
    Q_OBJECT
    Q_PROPERTY(tk::GridCardOptionsView* OptionsView READ OptionsView)
public:
    explicit GridCardView(QObject* owner = nullptr);
    GridCardOptionsView* OptionsView() const { return m_optionsView; }
    GridControllerClass controllerClass() const override;
    GridItemClass itemClass() const override;
    GridCardViewRow* CreateRow();

protected:
    QWidget* createSite(QWidget* parent) override;

private:
    GridCardOptionsView* m_optionsView; // owned
};

class GridDBCardView : public GridCardView
{
    Q_OBJECT
    Q_PROPERTY(tk::DBDataController* DataController READ dbDataController)
public:
    explicit GridDBCardView(QObject* owner = nullptr);
    DBDataController* dbDataController() const;
    DataControllerClass dataControllerClass() const override;
    GridItemClass itemClass() const override;
};

// A bar chart: one group of bars per category, one bar per series. Plain
// views name their categories; data-bound ones take one category per record
// from a field. Owns its series.
class GridChartView : public CustomGridView
{
    Q_OBJECT
    Q_PROPERTY(QStringList Categories READ Categories WRITE SetCategories)
public:
    explicit GridChartView(QObject* owner = nullptr);
    GridControllerClass controllerClass() const override;
    virtual GridChartSeriesClass seriesClass() const;

    QStringList Categories() const { return m_categories; }
    void SetCategories(const QStringList& c);
    virtual int categoryCount() const { return int(m_categories.size()); }
    virtual QString categoryText(int index) const;

    int SeriesCount() const { return int(m_series.size()); }
    GridChartSeries* Series(int index) const;
    GridChartSeries* CreateSeries();
    void addSeries(GridChartSeries* series);

    void formChildLoaded(QObject* child) override;

protected:
    QWidget* createSite(QWidget* parent) override;

private:
    QStringList m_categories;
    QList<GridChartSeries*> m_series;
};

class GridDBChartView : public GridChartView
{
    Q_OBJECT
    Q_PROPERTY(tk::DBDataController* DataController READ dbDataController)
    Q_PROPERTY(QString CategoriesFieldName READ CategoriesFieldName WRITE SetCategoriesFieldName)
public:
    explicit GridDBChartView(QObject* owner = nullptr);
    DBDataController* dbDataController() const;
    DataControllerClass dataControllerClass() const override;
    GridChartSeriesClass seriesClass() const override;
    QString CategoriesFieldName() const { return m_categoriesField; }
    void SetCategoriesFieldName(const QString& name);
    int categoryCount() const override;
    QString categoryText(int index) const override;

private:
    QString m_categoriesField;
};

} // namespace tk
