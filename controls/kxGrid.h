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
    static constexpr QUuid IID{0x3D14143C, 0x5322, 0x43B3, 0x8E, 0xFA, 0xCA,
                               0x4D,       0xC7,   0x99,   0x66, 0x68};
    virtual tk::NotifyEvent GetOnFocusedRecordNotify() = 0;
    // An empty handler switches the notification off.
    virtual void SetOnFocusedRecordNotify(tk::NotifyEvent handler) = 0;

protected:
    ~IkxGridViewEvents() = default;
};

class IkxGridEvents : public IkxUnknown
{
public:
    static constexpr QUuid IID{0xD1AFB474, 0x64B2, 0x4DE4, 0xBA, 0x9B, 0x03,
                               0x40,       0x65,   0x5F,   0xB0, 0xE5};
    virtual tk::NotifyEvent GetOnGridEnter() = 0;
    virtual tk::NotifyEvent GetOnGridExit() = 0;
    virtual void SetOnGridEnter(tk::NotifyEvent handler) = 0;
    virtual void SetOnGridExit(tk::NotifyEvent handler) = 0;

protected:
    ~IkxGridEvents() = default;
};

// The interface `I` of a grid object (grid, view or item) when it answers
// I's identifier, else nullptr.
template <class I> I* kxGridQueryInterface(QObject* obj)
{
    IkxUnknown* unknown = nullptr;
    if (auto* v = dynamic_cast<IkxGridViewEvents*>(obj))
        unknown = v;
    else if (auto* g = dynamic_cast<IkxGridEvents*>(obj))
        unknown = g;
    else if (auto* c = dynamic_cast<IkxAccessControl*>(obj))
        unknown = c;
    void* result = nullptr;
    if (unknown && unknown->QueryInterface(I::IID, &result))
        return static_cast<I*>(result);
    return nullptr;
}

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
    explicit TkxGridBandedColumnOptions(QObject* owner = nullptr);
};

// Card rows keep the toolkit's editor buttons.
class TkxGridCardViewRowOptions : public tk::GridCardViewRowOptions
{
    Q_OBJECT
    Q_PROPERTY(bool Filtering READ Filtering WRITE SetFiltering)
    Q_PROPERTY(bool FilteringMRUItemsList READ FilteringMRUItemsList WRITE SetFilteringMRUItemsList)
public:
    explicit TkxGridCardViewRowOptions(QObject* owner = nullptr);
};

// ---- access-controlled items ------------------------------------------------------

// What the six items add to their toolkit base: access flags, the visibility
// and editing rules, the flags handed to the editor properties, and the
// mandatory content style. The flags are DefaultAccessFlags before the
// toolkit's construction begins.
template <class Base> class TkxGridAccessItem : public TkxFlagsFirst<Base>, public IkxAccessControl
{
public:
    bool QueryInterface(const QUuid& iid, void** obj) override
    {
        return kxAnswerInterface<IkxAccessControl>(this, iid, obj);
    }
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }

    void SetAccessFlags(TkxAccessFlags flags) override
    {
        // The own setter still sees the old flags here.
        if (!(flags & afVisible))
            SetVisible(false);
        this->m_accessFlags = flags;
        PushAccessFlags();
        UpdateContentStyle();
    }
    TkxAccessFlags GetAccessFlags() override { return this->m_accessFlags; }
    // Only a TkxStyle means anything to a grid item.
    void SetMandatoryStyle(QObject* style) override
    {
        auto* s = qobject_cast<TkxStyle*>(style);
        if (!s)
            return;
        if (!m_ownContentStyle) {
            m_ownContentStyle = new tk::CellStyle(this);
            m_ownContentStyle->setObjectName(QStringLiteral("OwnContentStyle"));
        }
        s->ApplyTo(m_ownContentStyle);
        UpdateContentStyle();
    }

    bool Visible() const override { return Base::Visible() && (this->m_accessFlags & afVisible); }
    void SetVisible(bool visible) override
    {
        const bool allowed = this->m_accessFlags & afVisible;
        Base::SetVisible(visible && allowed);
        if (!allowed)
            Base::SetHidden(true);
    }
    bool Hidden() const override { return Base::Hidden() || !(this->m_accessFlags & afVisible); }
    void SetHidden(bool hidden) override
    {
        Base::SetHidden(hidden || !(this->m_accessFlags & afVisible));
    }
    bool CanEdit() const override { return Base::CanEdit() && !(this->m_accessFlags & afReadOnly); }

    bool PropertiesNotifying() const { return m_propertiesNotifying; }
    // Owned by the item; nullptr until the first SetMandatoryStyle.
    tk::CellStyle* OwnContentStyle() const { return m_ownContentStyle; }

    // Hands the flags to the current properties object when it takes them.
    void PushAccessFlags()
    {
        if (auto* flags = kxQueryInterface<IkxAccessFlags>(this->GetProperties()))
            flags->SetAccessFlags(this->m_accessFlags);
    }
    void UpdateContentStyle()
    {
        if (!m_ownContentStyle)
            return;
        tk::GridItemStyles* styles = this->Styles();
        if (this->m_accessFlags & afMandatory)
            styles->SetContent(m_ownContentStyle);
        else if (styles->Content() == m_ownContentStyle)
            styles->SetContent(nullptr);
    }

protected:
    explicit TkxGridAccessItem(QObject* owner) : TkxFlagsFirst<Base>(owner)
    {
        SetAccessFlags(DefaultAccessFlags);
    }

    void PropertiesChanged() override
    {
        Base::PropertiesChanged();
        if (!m_propertiesNotifying)
            PushAccessFlags();
    }
    void PropertiesValueChanged() override
    {
        notifying([this] { Base::PropertiesValueChanged(); });
    }
    void RepositoryItemPropertiesChanged() override
    {
        notifying([this] { Base::RepositoryItemPropertiesChanged(); });
    }

private:
    template <class F> void notifying(F&& f)
    {
        m_propertiesNotifying = true;
        try {
            f();
        } catch (...) {
            m_propertiesNotifying = false;
            throw;
        }
        m_propertiesNotifying = false;
    }

    bool m_propertiesNotifying = false;
    tk::CellStyle* m_ownContentStyle = nullptr; // owned (child)
};

// The data-bound items: the date editor switch, re-evaluated each time the
// properties are handed out for a cell.
template <class Base> class TkxGridDBAccessItem : public TkxGridAccessItem<Base>
{
public:
    tk::GridDataBindingClass dataBindingClass() const override;

protected:
    explicit TkxGridDBAccessItem(QObject* owner) : TkxGridAccessItem<Base>(owner) {}
    void InitProperties(tk::CustomEditProperties* properties) override
    {
        Base::InitProperties(properties);
        if (auto* date = qobject_cast<TkxDateEditProperties*>(properties)) {
            const tk::GridItemDBDataBinding* binding = this->dbBinding();
            const tk::DataField* field = binding ? binding->Field() : nullptr;
            date->SetUseFocusedState(!field || !field->hasGetText());
        }
    }
};

class TkxGridColumn : public TkxGridAccessItem<tk::GridColumn>
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Hidden READ Hidden WRITE SetHidden)
    Q_PROPERTY(TkxGridColumnOptions* Options READ kxOptions)
public:
    explicit TkxGridColumn(QObject* owner = nullptr);
    TkxGridColumnOptions* kxOptions() const;
    tk::GridItemOptionsClass optionsClass() const override;
};

class TkxGridDBColumn : public TkxGridDBAccessItem<tk::GridDBColumn>
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Hidden READ Hidden WRITE SetHidden)
    Q_PROPERTY(TkxGridColumnOptions* Options READ kxOptions)
    Q_PROPERTY(TkxGridItemDBDataBinding* DataBinding READ kxDataBinding)
public:
    explicit TkxGridDBColumn(QObject* owner = nullptr);
    TkxGridColumnOptions* kxOptions() const;
    TkxGridItemDBDataBinding* kxDataBinding() const;
    tk::GridItemOptionsClass optionsClass() const override;
};

class TkxGridBandedColumn : public TkxGridAccessItem<tk::GridBandedColumn>
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Hidden READ Hidden WRITE SetHidden)
    Q_PROPERTY(TkxGridBandedColumnOptions* Options READ kxOptions)
public:
    explicit TkxGridBandedColumn(QObject* owner = nullptr);
    TkxGridBandedColumnOptions* kxOptions() const;
    tk::GridItemOptionsClass optionsClass() const override;
};

class TkxGridDBBandedColumn : public TkxGridDBAccessItem<tk::GridDBBandedColumn>
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Hidden READ Hidden WRITE SetHidden)
    Q_PROPERTY(TkxGridBandedColumnOptions* Options READ kxOptions)
    Q_PROPERTY(TkxGridItemDBDataBinding* DataBinding READ kxDataBinding)
public:
    explicit TkxGridDBBandedColumn(QObject* owner = nullptr);
    TkxGridBandedColumnOptions* kxOptions() const;
    TkxGridItemDBDataBinding* kxDataBinding() const;
    tk::GridItemOptionsClass optionsClass() const override;
};

class TkxGridCardViewRow : public TkxGridAccessItem<tk::GridCardViewRow>
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Hidden READ Hidden WRITE SetHidden)
    Q_PROPERTY(TkxGridCardViewRowOptions* Options READ kxOptions)
public:
    explicit TkxGridCardViewRow(QObject* owner = nullptr);
    TkxGridCardViewRowOptions* kxOptions() const;
    tk::GridItemOptionsClass optionsClass() const override;
};

class TkxGridDBCardViewRow : public TkxGridDBAccessItem<tk::GridDBCardViewRow>
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Hidden READ Hidden WRITE SetHidden)
    Q_PROPERTY(TkxGridCardViewRowOptions* Options READ kxOptions)
    Q_PROPERTY(TkxGridItemDBDataBinding* DataBinding READ kxDataBinding)
public:
    explicit TkxGridDBCardViewRow(QObject* owner = nullptr);
    TkxGridCardViewRowOptions* kxOptions() const;
    TkxGridItemDBDataBinding* kxDataBinding() const;
    tk::GridItemOptionsClass optionsClass() const override;
};

template <class Base> tk::GridDataBindingClass TkxGridDBAccessItem<Base>::dataBindingClass() const
{
    return tk::GridDataBindingClass::of<TkxGridItemDBDataBinding>();
}

// ---- summary items, bands, series -------------------------------------------------

class TkxGridTableSummaryItem : public tk::GridTableSummaryItem
{
    Q_OBJECT
    Q_PROPERTY(TkxGridColumn* Column READ kxColumn WRITE SetKxColumn)
public:
    explicit TkxGridTableSummaryItem(QObject* owner = nullptr);
    TkxGridColumn* kxColumn() const;
    void SetKxColumn(TkxGridColumn* column) { SetColumn(column); }
};

class TkxGridDBTableSummaryItem : public tk::GridDBTableSummaryItem
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDBColumn* Column READ kxColumn WRITE SetKxColumn)
public:
    explicit TkxGridDBTableSummaryItem(QObject* owner = nullptr);
    TkxGridDBColumn* kxColumn() const;
    void SetKxColumn(TkxGridDBColumn* column) { SetColumn(column); }
};

class TkxGridDBBandedTableSummaryItem : public tk::GridDBBandedTableSummaryItem
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDBBandedColumn* Column READ kxColumn WRITE SetKxColumn)
public:
    explicit TkxGridDBBandedTableSummaryItem(QObject* owner = nullptr);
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

// Hints for cells and headers only while the application is active (one of
// its windows has the input focus) and the base allows them.
template <class Base> class TkxHintController : public Base
{
public:
    bool CanShowHint(const QPoint& globalPos) const override
    {
        return QApplication::activeWindow() != nullptr && Base::CanShowHint(globalPos);
    }

protected:
    explicit TkxHintController(QObject* owner) : Base(owner) {}
};

// Select-all calls OnSelectAll (with the controller) first.
template <class Base> class TkxSelectAllController : public TkxHintController<Base>
{
public:
    const tk::NotifyEvent& OnSelectAll() const { return m_onSelectAll; }
    void SetOnSelectAll(tk::NotifyEvent handler) { m_onSelectAll = std::move(handler); }
    void SelectAll() override
    {
        if (m_onSelectAll)
            m_onSelectAll(this);
        Base::SelectAll();
    }

protected:
    explicit TkxSelectAllController(QObject* owner) : TkxHintController<Base>(owner) {}

private:
    tk::NotifyEvent m_onSelectAll;
};

class TkxGridTableController : public TkxSelectAllController<tk::GridTableController>
{
    Q_OBJECT
public:
    explicit TkxGridTableController(QObject* owner = nullptr);
};

class TkxGridBandedTableController : public TkxSelectAllController<tk::GridBandedTableController>
{
    Q_OBJECT
public:
    explicit TkxGridBandedTableController(QObject* owner = nullptr);
};

class TkxGridCardViewController : public TkxHintController<tk::GridCardViewController>
{
    Q_OBJECT
public:
    explicit TkxGridCardViewController(QObject* owner = nullptr);
};

class TkxGridChartController : public TkxHintController<tk::GridChartController>
{
    Q_OBJECT
public:
    explicit TkxGridChartController(QObject* owner = nullptr);
};

// ---- views ------------------------------------------------------------------------

// OnFocusedRecordNotify after the base's focused-record handling and, with
// `SearchAnchor`, the selection anchor moved to the row the incremental
// search found.
template <class Base, bool SearchAnchor>
class TkxGridEventsView : public Base, public IkxGridViewEvents
{
public:
    bool QueryInterface(const QUuid& iid, void** obj) override
    {
        return kxAnswerInterface<IkxGridViewEvents>(this, iid, obj);
    }
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }
    tk::NotifyEvent GetOnFocusedRecordNotify() override { return m_onFocusedRecordNotify; }
    void SetOnFocusedRecordNotify(tk::NotifyEvent handler) override
    {
        m_onFocusedRecordNotify = std::move(handler);
    }

    void DataControllerUpdate(const tk::GridUpdateInfo& info) override
    {
        Base::DataControllerUpdate(info);
        if constexpr (SearchAnchor) {
            if (this->IsDestroying() || !info.isSearchChanged())
                return;
            tk::DataController* dc = this->DataController();
            if (!dc->IsIncSearching() || dc->FocusedRowIndex() == -1)
                return;
            dc->SetSelectionAnchor(dc->FocusedRowIndex());
        }
    }
    void FocusedRecordChanged(int prevRecord, int focusedRecord) override
    {
        Base::FocusedRecordChanged(prevRecord, focusedRecord);
        if (m_onFocusedRecordNotify)
            m_onFocusedRecordNotify(this);
    }

protected:
    explicit TkxGridEventsView(QObject* owner) : Base(owner) {}

private:
    tk::NotifyEvent m_onFocusedRecordNotify;
};

class TkxGridTableView : public tk::GridTableView
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDataController* DataController READ kxDataController)
public:
    explicit TkxGridTableView(QObject* owner = nullptr);
    TkxGridDataController* kxDataController() const;
    tk::GridControllerClass controllerClass() const override;
    tk::DataControllerClass dataControllerClass() const override;
    tk::GridItemClass itemClass() const override;
    tk::GridSummaryItemClass summaryItemClass() const override;
};

class TkxGridDBTableView : public TkxGridEventsView<tk::GridDBTableView, true>
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDBDataController* DataController READ kxDataController)
public:
    explicit TkxGridDBTableView(QObject* owner = nullptr);
    TkxGridDBDataController* kxDataController() const;
    tk::GridControllerClass controllerClass() const override;
    tk::DataControllerClass dataControllerClass() const override;
    tk::GridItemClass itemClass() const override;
    tk::GridSummaryItemClass summaryItemClass() const override;
};

class TkxGridBandedTableView : public tk::GridBandedTableView
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDataController* DataController READ kxDataController)
    Q_PROPERTY(TkxGridBands* Bands READ kxBands)
public:
    explicit TkxGridBandedTableView(QObject* owner = nullptr);
    TkxGridDataController* kxDataController() const;
    TkxGridBands* kxBands() const;
    tk::GridControllerClass controllerClass() const override;
    tk::DataControllerClass dataControllerClass() const override;
    tk::GridItemClass itemClass() const override;
    tk::GridSummaryItemClass summaryItemClass() const override;
    tk::GridBandsClass bandsClass() const override;
};

class TkxGridDBBandedTableView : public TkxGridEventsView<tk::GridDBBandedTableView, true>
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDBDataController* DataController READ kxDataController)
    Q_PROPERTY(TkxGridBands* Bands READ kxBands)
public:
    explicit TkxGridDBBandedTableView(QObject* owner = nullptr);
    TkxGridDBDataController* kxDataController() const;
    TkxGridBands* kxBands() const;
    tk::GridControllerClass controllerClass() const override;
    tk::DataControllerClass dataControllerClass() const override;
    tk::GridItemClass itemClass() const override;
    tk::GridSummaryItemClass summaryItemClass() const override;
    tk::GridBandsClass bandsClass() const override;
};

class TkxGridCardView : public tk::GridCardView
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDataController* DataController READ kxDataController)
public:
    explicit TkxGridCardView(QObject* owner = nullptr);
    TkxGridDataController* kxDataController() const;
    tk::GridControllerClass controllerClass() const override;
    tk::DataControllerClass dataControllerClass() const override;
    tk::GridItemClass itemClass() const override;
};

// Reports focused-record changes but keeps the selection anchor where it is.
class TkxGridDBCardView : public TkxGridEventsView<tk::GridDBCardView, false>
{
    Q_OBJECT
    Q_PROPERTY(TkxGridDBDataController* DataController READ kxDataController)
public:
    explicit TkxGridDBCardView(QObject* owner = nullptr);
    TkxGridDBDataController* kxDataController() const;
    tk::GridControllerClass controllerClass() const override;
    tk::DataControllerClass dataControllerClass() const override;
    tk::GridItemClass itemClass() const override;
};

class TkxGridChartView : public tk::GridChartView
{
    Q_OBJECT
public:
    explicit TkxGridChartView(QObject* owner = nullptr);
    tk::GridControllerClass controllerClass() const override;
    tk::GridChartSeriesClass seriesClass() const override;
};

class TkxGridDBChartView : public tk::GridDBChartView
{
    Q_OBJECT
public:
    explicit TkxGridDBChartView(QObject* owner = nullptr);
    tk::GridControllerClass controllerClass() const override;
    tk::GridChartSeriesClass seriesClass() const override;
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
