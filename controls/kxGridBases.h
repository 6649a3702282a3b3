#pragma once

// The template bases of the grid family: the private part of kxGrid.h, which
// includes it after the family's interfaces (include kxGrid.h, not this).
// Each adds one rule of the family to whichever toolkit class it is laid
// over: access-controlled items, the hint rule, select-all and the view
// events.

#include "kxDateEdit.h"
#include "kxEdit.h"

#include <tk/GridItems.h>
#include <tk/GridViews.h>

#include <QApplication>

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

// An item of the family over its toolkit class: the access rules and its
// option set `Options`.
template <class Base, class Options> class TkxGridItem : public TkxGridAccessItem<Base>
{
public:
    Options* kxOptions() const { return qobject_cast<Options*>(this->Options()); }
    tk::GridItemOptionsClass optionsClass() const override
    {
        return tk::GridItemOptionsClass::of<Options>();
    }

protected:
    explicit TkxGridItem(QObject* owner) : TkxGridAccessItem<Base>(owner) {}
};

// The data-bound items: the family's binding class and the date editor
// switch, re-evaluated each time the properties are handed out for a cell.
template <class Base, class Options> class TkxGridDBItem : public TkxGridItem<Base, Options>
{
public:
    TkxGridItemDBDataBinding* kxDataBinding() const
    {
        return qobject_cast<TkxGridItemDBDataBinding*>(this->DataBinding());
    }
    tk::GridDataBindingClass dataBindingClass() const override
    {
        return tk::GridDataBindingClass::of<TkxGridItemDBDataBinding>();
    }

protected:
    explicit TkxGridDBItem(QObject* owner) : TkxGridItem<Base, Options>(owner) {}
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

// ---- factories ---------------------------------------------------------------------
//
// Every part a view makes itself is the family's class: the controller
// `Ctl`, the data controller `DataCtl` and the items `Item`.

template <class Base, class Ctl, class DataCtl, class Item> class TkxGridViewParts : public Base
{
public:
    DataCtl* kxDataController() const { return qobject_cast<DataCtl*>(this->DataController()); }
    tk::GridControllerClass controllerClass() const override
    {
        return tk::GridControllerClass::of<Ctl>();
    }
    tk::DataControllerClass dataControllerClass() const override
    {
        return tk::DataControllerClass::of<DataCtl>();
    }
    tk::GridItemClass itemClass() const override { return tk::GridItemClass::of<Item>(); }

protected:
    explicit TkxGridViewParts(QObject* owner) : Base(owner) {}
};

// Table views add their summary items `Summary`.
template <class Base, class Ctl, class DataCtl, class Item, class Summary>
class TkxGridTableViewParts : public TkxGridViewParts<Base, Ctl, DataCtl, Item>
{
public:
    tk::GridSummaryItemClass summaryItemClass() const override
    {
        return tk::GridSummaryItemClass::of<Summary>();
    }

protected:
    explicit TkxGridTableViewParts(QObject* owner)
        : TkxGridViewParts<Base, Ctl, DataCtl, Item>(owner)
    {}
};

// Banded views add their bands collection `BandsT`.
template <class Base, class Ctl, class DataCtl, class Item, class Summary, class BandsT>
class TkxGridBandedViewParts : public TkxGridTableViewParts<Base, Ctl, DataCtl, Item, Summary>
{
public:
    BandsT* kxBands() const { return qobject_cast<BandsT*>(this->Bands()); }
    tk::GridBandsClass bandsClass() const override { return tk::GridBandsClass::of<BandsT>(); }

protected:
    explicit TkxGridBandedViewParts(QObject* owner)
        : TkxGridTableViewParts<Base, Ctl, DataCtl, Item, Summary>(owner)
    {}
};

// Chart views: their controller `Ctl` and series `Series`.
template <class Base, class Ctl, class Series> class TkxGridChartViewParts : public Base
{
public:
    tk::GridControllerClass controllerClass() const override
    {
        return tk::GridControllerClass::of<Ctl>();
    }
    tk::GridChartSeriesClass seriesClass() const override
    {
        return tk::GridChartSeriesClass::of<Series>();
    }

protected:
    explicit TkxGridChartViewParts(QObject* owner) : Base(owner) {}
};
