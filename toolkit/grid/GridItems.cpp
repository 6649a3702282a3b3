/*
 * Implements grid items (columns, banded columns, card rows) with their options, styles, editor
 * properties, data bindings, table summaries, bands and chart series. Item setters report a change
 * kind through changed(), which reaches the owning view only while that view still lists the item.
 * Option and style objects emit Changed, which the item turns into a settings or look change.
 * Options and bindings are created lazily, of a type given by virtual class getters that
 * subclasses override, so DB items get a DB binding. Display text comes from a field's get-text
 * handler, else from editor properties, else from the value's type.
 */
#include "tk/GridItems.h"

#include "tk/DateTimeFormat.h"
#include "tk/Grid.h"
#include "tk/GridViews.h"
#include "tk/PropertiesRegistry.h"

#include <QDateTime>

#include <cmath>

namespace tk {

// ---- options ---------------------------------------------------------------------

GridItemOptions::GridItemOptions(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("Options"));
}

// Shared setter for the boolean option fields: Changed is emitted only when the value really
// differs, so setting the same value again causes no view update.
void GridItemOptions::set(bool& field, bool v)
{
    if (field == v)
        return;
    field = v;
    emit Changed();
}

void GridItemOptions::SetShowEditButtons(GridEnum::ShowEditButtons v)
{
    if (m_showEditButtons == v)
        return;
    m_showEditButtons = v;
    emit Changed();
}

GridColumnOptions::GridColumnOptions(QObject* owner) : GridItemOptions(owner) {}

void GridColumnOptions::SetSortByDisplayText(GridEnum::SortByDisplayText v)
{
    if (m_sortByDisplayText == v)
        return;
    m_sortByDisplayText = v;
    emit Changed();
}

GridBandedColumnOptions::GridBandedColumnOptions(QObject* owner) : GridColumnOptions(owner) {}
GridCardViewRowOptions::GridCardViewRowOptions(QObject* owner) : GridItemOptions(owner) {}

// ---- styles ----------------------------------------------------------------------

GridItemStyles::GridItemStyles(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("Styles"));
}

void GridItemStyles::SetContent(CellStyle* style)
{
    if (style == m_content)
        return;
    // The old style is unlinked first, so a style that is no longer assigned cannot keep raising
    // this object's Changed; a null style is allowed and only the change is announced.
    disconnect(m_link);
    m_content = style;
    if (style)
        m_link = connect(style, &CellStyle::Changed, this, &GridItemStyles::Changed);
    emit Changed();
}

// ---- CustomGridItem --------------------------------------------------------------

CustomGridItem::CustomGridItem(QObject* owner) : QObject(owner), m_styles(new GridItemStyles(this))
{
    // Any style change, including swapping the content style, becomes a look change of the item.
    connect(m_styles, &GridItemStyles::Changed, this, [this] { changed(Change::Look); });
}

CustomGridItem::~CustomGridItem()
{
    // Both repository connections are cut as soon as this destructor runs, before the QObject base
    // tears down its own connections.
    disconnect(m_repositoryLink);
    disconnect(m_repositoryGoneLink);
}

CustomGridView* CustomGridItem::GridView() const
{
    return qobject_cast<CustomGridView*>(parent());
}

int CustomGridItem::Index() const
{
    const CustomGridView* v = GridView();
    // Gives -1 when the parent is not a view or the view does not list this item.
    return v ? int(v->items().indexOf(const_cast<CustomGridItem*>(this))) : -1;
}

void CustomGridItem::changed(Change what)
{
    CustomGridView* v = GridView();
    // An item whose parent is not a view, or which the view does not list, sends nothing to the
    // view.
    if (!v || !v->items().contains(this))
        return;
    // Shown asks the view to redo its layout, Settings reports a changed setting, and Look reports
    // only a change of appearance.
    switch (what) {
    case Change::Shown:
        v->itemLayoutChanged();
        break;
    case Change::Settings:
        v->itemSettingsChanged();
        break;
    case Change::Look:
        v->itemLookChanged();
        break;
    }
}

void CustomGridItem::SetCaption(const QString& caption)
{
    m_caption = caption;
    // A change is reported even when the caption is the same.
    changed(Change::Settings);
}

void CustomGridItem::SetWidth(int width)
{
    // Width never drops below the minimum: with a minimum of 40, SetWidth(25) stores 40, and if 40
    // is already stored nothing is reported.
    width = std::max(width, m_minWidth);
    if (width == m_width)
        return;
    m_width = width;
    changed(Change::Settings);
}

void CustomGridItem::SetMinWidth(int width)
{
    // Negative minimums become 0, and a current width below the new minimum is raised to it; a
    // change is reported even when nothing moved.
    m_minWidth = std::max(0, width);
    if (m_width < m_minWidth)
        m_width = m_minWidth;
    changed(Change::Settings);
}

void CustomGridItem::SetVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    changed(Change::Shown);
}

void CustomGridItem::SetHidden(bool hidden)
{
    // Only the flag is stored; unlike SetVisible, the view hears nothing.
    m_hidden = hidden;
}

bool CustomGridItem::CanFocus() const
{
    return Options()->Focusing() && Visible();
}

bool CustomGridItem::CanEdit() const
{
    const auto* v = qobject_cast<const CustomGridTableView*>(GridView());
    // Editing needs all of these: a table view with editing on, the item's own editing option, a
    // focusable visible item, properties that are not read-only (or none at all), and a data
    // controller that can modify.
    if (!v || !v->OptionsData()->Editing() || !Options()->Editing() || !CanFocus())
        return false;
    const CustomEditProperties* p = GetProperties();
    if (p && p->ReadOnly())
        return false;
    return v->DataController()->CanModify();
}

bool CustomGridItem::CanSort() const
{
    const auto* v = qobject_cast<const CustomGridTableView*>(GridView());
    // Sorting, moving and horizontal sizing need column options, so a card view row, whose options
    // are not column options, always answers false, as does any item outside a table view.
    const auto* o = qobject_cast<const GridColumnOptions*>(Options());
    return v && o && v->OptionsCustomize()->ColumnSorting() && o->Sorting();
}

bool CustomGridItem::CanFilter() const
{
    const auto* v = qobject_cast<const CustomGridTableView*>(GridView());
    // Filtering reads the base options, so any item kind in a table view can allow it.
    return v && v->OptionsCustomize()->ColumnFiltering() && Options()->Filtering();
}

bool CustomGridItem::CanMove() const
{
    const auto* v = qobject_cast<const CustomGridTableView*>(GridView());
    const auto* o = qobject_cast<const GridColumnOptions*>(Options());
    return v && o && v->OptionsCustomize()->ColumnMoving() && o->Moving();
}

bool CustomGridItem::CanHorzSize() const
{
    const auto* v = qobject_cast<const CustomGridTableView*>(GridView());
    const auto* o = qobject_cast<const GridColumnOptions*>(Options());
    return v && o && v->OptionsCustomize()->ColumnHorzSizing() && o->HorzSizing();
}

QString CustomGridItem::PropertiesClassName() const
{
    return m_properties ? QString::fromLatin1(m_properties->metaObject()->className()) : QString();
}

void CustomGridItem::SetPropertiesClassName(const QString& className)
{
    // An empty name removes the properties; an unregistered name throws GridError and leaves the
    // current properties in place.
    if (className.isEmpty()) {
        setProperties(nullptr);
        return;
    }
    const EditPropertiesClass cls = EditPropertiesRegistry::instance().findByClassName(className);
    if (!cls.isValid())
        throw GridError(QStringLiteral("editor properties class \"%1\" is not registered")
                            .arg(className)
                            .toStdString());
    SetPropertiesClass(cls);
}

void CustomGridItem::SetPropertiesClass(EditPropertiesClass cls)
{
    // Asking for the class already in use keeps the existing properties object and its settings
    // instead of replacing them.
    if (m_properties && cls.isValid() && m_properties->metaObject() == cls.meta)
        return;
    setProperties(cls.isValid() ? cls.create(this) : nullptr);
}

void CustomGridItem::setProperties(CustomEditProperties* properties)
{
    // The item owns its own properties: the old object is deleted before the new one is attached,
    // and a settings change is reported either way.
    delete m_properties;
    m_properties = properties;
    if (properties) {
        properties->setObjectName(QStringLiteral("Properties"));
        connect(properties, &CustomEditProperties::Changed, this,
                [this] { PropertiesValueChanged(); });
    }
    PropertiesChanged();
}

void CustomGridItem::SetRepositoryItem(EditRepositoryItem* item)
{
    if (item == m_repositoryItem)
        return;
    disconnect(m_repositoryLink);
    disconnect(m_repositoryGoneLink);
    // A set repository item takes precedence over the item's own properties in GetProperties;
    // changes to its properties and its destruction both reach this item.
    m_repositoryItem = item;
    if (item) {
        m_repositoryLink = connect(item->Properties(), &CustomEditProperties::Changed, this,
                                   [this] { RepositoryItemPropertiesChanged(); });
        // Its end removes it; an item let go of earlier is nothing to us.
        m_repositoryGoneLink =
            connect(item, &QObject::destroyed, this, [this] { PropertiesChanged(); });
    }
    PropertiesChanged();
}

CustomEditProperties* CustomGridItem::GetProperties() const
{
    // The item's own properties stay allocated while a repository item is set and are used again
    // once it is cleared.
    return m_repositoryItem ? m_repositoryItem->Properties() : m_properties;
}

CustomEditProperties* CustomGridItem::propertiesForCell()
{
    CustomEditProperties* p = GetProperties();
    // Before properties are used for a cell, they get the item's DB binding as default values
    // provider; for items without a DB binding that provider is null.
    if (p)
        InitProperties(p);
    return p;
}

void CustomGridItem::InitProperties(CustomEditProperties* properties)
{
    properties->setDefaultValuesProvider(dbBinding());
}

void CustomGridItem::PropertiesChanged()
{
    changed(Change::Settings);
}

void CustomGridItem::PropertiesValueChanged()
{
    changed(Change::Look);
    const CustomGridView* v = GridView();
    // In a pattern view a properties edit only repaints; any other view, or an item with no view,
    // also gets a settings change.
    if (!v || !v->IsPattern())
        PropertiesChanged();
}

void CustomGridItem::RepositoryItemPropertiesChanged()
{
    changed(Change::Look);
    const CustomGridView* v = GridView();
    if (!v || !v->IsPattern())
        PropertiesChanged();
}

GridItemOptions* CustomGridItem::Options() const
{
    if (!m_options) {
        auto* self = const_cast<CustomGridItem*>(this);
        // Created on first call even through a const reference, of the type chosen by the virtual
        // optionsClass; the options are owned by the item and their Changed becomes a settings
        // change.
        m_options = optionsClass().create(self);
        connect(m_options, &GridItemOptions::Changed, self,
                [self] { self->changed(Change::Settings); });
    }
    return m_options;
}

GridItemDataBinding* CustomGridItem::DataBinding() const
{
    // Created lazily like Options; dataBindingClass picks the type, so dbBinding is non-null only
    // for the DB item classes.
    if (!m_dataBinding)
        m_dataBinding = dataBindingClass().create(const_cast<CustomGridItem*>(this));
    return m_dataBinding;
}

GridItemDBDataBinding* CustomGridItem::dbBinding() const
{
    return qobject_cast<GridItemDBDataBinding*>(DataBinding());
}

GridItemOptionsClass CustomGridItem::optionsClass() const
{
    return GridItemOptionsClass::of<GridItemOptions>();
}

GridDataBindingClass CustomGridItem::dataBindingClass() const
{
    return GridDataBindingClass::of<GridItemDataBinding>();
}

QVariant CustomGridItem::Value(int record) const
{
    const CustomGridView* v = GridView();
    return v ? v->DataController()->Value(record, this) : QVariant();
}

QString CustomGridItem::GetDisplayText(int record) const
{
    const QVariant value = Value(record);
    // A field with a get-text handler decides the text first; otherwise valueText formats the raw
    // value.
    if (const GridItemDBDataBinding* b = dbBinding()) {
        if (const DataField* f = b->Field(); f && f->hasGetText())
            return f->OnGetText()(value, true);
    }
    return valueText(value);
}

QString CustomGridItem::valueText(const QVariant& value) const
{
    if (value.isNull())
        return {};
    const CustomEditProperties* p = GetProperties();
    // Date editor properties format any value that converts to a valid date-time; a value that
    // does not falls back to its plain string.
    if (const auto* d = qobject_cast<const CustomDateEditProperties*>(p)) {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? d->displayText(dt) : value.toString();
    }
    if (const auto* c = qobject_cast<const CustomCheckBoxProperties*>(p)) {
        // A value matching neither the checked nor the unchecked value shows the grayed text.
        if (value == c->ValueChecked())
            return c->DisplayChecked();
        if (value == c->ValueUnchecked())
            return c->DisplayUnchecked();
        return c->DisplayGrayed();
    }
    // Without date or check box properties the type decides: dates use the shared date formats,
    // booleans become True or False, and anything else uses QVariant's string conversion.
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return dateTimeText(value.toDateTime());
    case QMetaType::QDate:
        return dateText(value.toDate());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return value.toString();
    }
}

// ---- item classes ----------------------------------------------------------------

GridColumn::GridColumn(QObject* owner) : CustomGridItem(owner) {}

GridColumnOptions* GridColumn::columnOptions() const
{
    return qobject_cast<GridColumnOptions*>(Options());
}

GridItemOptionsClass GridColumn::optionsClass() const
{
    return GridItemOptionsClass::of<GridColumnOptions>();
}

GridDBColumn::GridDBColumn(QObject* owner) : GridColumn(owner) {}

GridDataBindingClass GridDBColumn::dataBindingClass() const
{
    return GridDataBindingClass::of<GridItemDBDataBinding>();
}

GridBandedColumn::GridBandedColumn(QObject* owner) : GridColumn(owner) {}

GridItemOptionsClass GridBandedColumn::optionsClass() const
{
    return GridItemOptionsClass::of<GridBandedColumnOptions>();
}

void GridBandedColumn::SetBandIndex(int index)
{
    // Negative band indices become 0, and a change is reported every time.
    m_bandIndex = std::max(0, index);
    changed(Change::Settings);
}

GridDBBandedColumn::GridDBBandedColumn(QObject* owner) : GridBandedColumn(owner) {}

GridDataBindingClass GridDBBandedColumn::dataBindingClass() const
{
    return GridDataBindingClass::of<GridItemDBDataBinding>();
}

GridCardViewRow::GridCardViewRow(QObject* owner) : CustomGridItem(owner) {}

GridCardViewRowOptions* GridCardViewRow::rowOptions() const
{
    return qobject_cast<GridCardViewRowOptions*>(Options());
}

GridItemOptionsClass GridCardViewRow::optionsClass() const
{
    return GridItemOptionsClass::of<GridCardViewRowOptions>();
}

GridDBCardViewRow::GridDBCardViewRow(QObject* owner) : GridCardViewRow(owner) {}

GridDataBindingClass GridDBCardViewRow::dataBindingClass() const
{
    return GridDataBindingClass::of<GridItemDBDataBinding>();
}

// ---- summary items ---------------------------------------------------------------

GridTableSummaryItem::GridTableSummaryItem(QObject* owner) : QObject(owner) {}

QVariant GridTableSummaryItem::Value() const
{
    const GridColumn* c = m_column;
    const CustomGridView* v = c ? c->GridView() : nullptr;
    if (!v || m_kind == GridEnum::skNone)
        return {};
    const DataController* dc = v->DataController();
    // Recomputed over every row of the data controller on each call. Count gives the row count,
    // nulls included; the other kinds skip nulls. Example: values 4, null and 8 give Sum 12,
    // Average 6 (count 2), Min 4 and Max 8.
    const int rows = dc->RowCount();
    if (m_kind == GridEnum::skCount)
        return rows;
    double sum = 0;
    int count = 0;
    QVariant best;
    for (int row = 0; row < rows; ++row) {
        const QVariant x = dc->Value(dc->rowRecord(row), c);
        if (x.isNull())
            continue;
        ++count;
        if (m_kind == GridEnum::skMin || m_kind == GridEnum::skMax) {
            // The first non-null value is taken as it is; later ones replace it only when strictly
            // less (Min) or greater (Max), so a pair that cannot be ordered keeps the current
            // best.
            const auto cmp = best.isNull() ? QPartialOrdering::Less : QVariant::compare(x, best);
            if (best.isNull() || (m_kind == GridEnum::skMin ? cmp == QPartialOrdering::Less
                                                            : cmp == QPartialOrdering::Greater))
                best = x;
        } else {
            sum += x.toDouble();
        }
    }
    if (m_kind == GridEnum::skMin || m_kind == GridEnum::skMax)
        return best;
    if (m_kind == GridEnum::skAverage)
        return count ? QVariant(sum / count) : QVariant();
    // Sum, and any kind not handled above, is the total of the values converted to double.
    return sum;
}

QString GridTableSummaryItem::Text() const
{
    const QVariant v = Value();
    if (v.isNull())
        return {};
    // A non-empty format gets the value's string in its %1 place: "Total: %1" with 12 gives
    // "Total: 12".
    return m_format.isEmpty() ? v.toString() : m_format.arg(v.toString());
}

GridDBTableSummaryItem::GridDBTableSummaryItem(QObject* owner) : GridTableSummaryItem(owner) {}
GridDBBandedTableSummaryItem::GridDBBandedTableSummaryItem(QObject* owner)
    : GridDBTableSummaryItem(owner)
{}

// ---- bands -----------------------------------------------------------------------

GridBand::GridBand(QObject* owner) : QObject(owner) {}

void GridBand::SetCaption(const QString& c)
{
    // Changed is emitted even when the caption is the same; SetVisible does the same.
    m_caption = c;
    emit Changed();
}

void GridBand::SetVisible(bool v)
{
    m_visible = v;
    emit Changed();
}

int GridBand::Index() const
{
    const auto* bands = qobject_cast<const GridBands*>(parent());
    if (!bands)
        return -1;
    // Linear search through the owning collection; -1 when the parent is not a GridBands or does
    // not hold this band.
    for (int i = 0; i < bands->Count(); ++i)
        if (bands->Items(i) == this)
            return i;
    return -1;
}

GridBands::GridBands(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("Bands"));
}

GridBand* GridBands::Items(int index) const
{
    return index >= 0 && index < m_bands.size() ? m_bands.at(index) : nullptr;
}

GridBand* GridBands::Add()
{
    // The band type comes from the overridable bandClass; the new band is owned by and appended to
    // this collection, and its changes are relayed as the collection's Changed.
    GridBand* b = bandClass().create(this);
    m_bands.append(b);
    connect(b, &GridBand::Changed, this, &GridBands::Changed);
    emit Changed();
    return b;
}

GridBandClass GridBands::bandClass() const
{
    return GridBandClass::of<GridBand>();
}

// ---- chart series ----------------------------------------------------------------

GridChartSeries::GridChartSeries(QObject* owner) : QObject(owner) {}

void GridChartSeries::SetDisplayText(const QString& t)
{
    m_displayText = t;
    emit Changed();
}

void GridChartSeries::SetValues(const QVariantList& values)
{
    m_values = values;
    emit Changed();
}

QVariant GridChartSeries::value(int index) const
{
    // An index out of range gives a null value.
    return index >= 0 && index < m_values.size() ? m_values.at(index) : QVariant();
}

GridDBChartSeries::GridDBChartSeries(QObject* owner) : GridChartSeries(owner) {}

void GridDBChartSeries::SetFieldName(const QString& name)
{
    m_fieldName = name;
    emit Changed();
}

QVariant GridDBChartSeries::value(int index) const
{
    const auto* v = qobject_cast<const GridDBChartView*>(parent());
    // Reads the named field straight from the parent chart view's query at row index; a missing
    // view, query or field gives a null value.
    const db::Query* q = v ? v->dbDataController()->DataSet() : nullptr;
    const int col = q ? q->FieldIndex(m_fieldName) : -1;
    return col >= 0 ? q->value(index, col) : QVariant();
}

int GridDBChartSeries::valueCount() const
{
    const auto* v = qobject_cast<const GridDBChartView*>(parent());
    // The count is the record count of the data controller, whether or not the named field exists.
    return v ? v->dbDataController()->RecordCount() : 0;
}

} // namespace tk
