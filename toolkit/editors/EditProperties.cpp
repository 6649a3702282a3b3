/*
 * Holds each editor kind's settings as a name-to-QVariant table with defaults, plus a collection
 * of editor buttons, and reports changes through Changed signals. Each properties class adds its
 * own named settings in its constructor through defineSetting, so a subclass holds both its base's
 * settings and its own. Code reads and writes these settings by name through setting and
 * setSetting. Changes made between BeginUpdate and EndUpdate are gathered into one Changed at the
 * outermost EndUpdate, and button edits reach that same path through the EditButtons collection.
 * Each class also names the style, view-data and editor classes that go with it.
 */
#include "tk/EditProperties.h"

#include "tk/DateTimeFormat.h"
#include "tk/EditViewData.h"

#include <algorithm>
#include <numeric>

namespace tk {

EditButton::EditButton(QObject* owner) : QObject(owner) {}

// Each generated setter returns early when the value is unchanged, so Changed fires only on a real
// change. SetGlyph below is written by hand and emits every time.
#define TK_BUTTON_SETTER(Name, member, Type)                                                       \
    void EditButton::Set##Name(Type v)                                                             \
    {                                                                                              \
        if (member == v)                                                                           \
            return;                                                                                \
        member = v;                                                                                \
        emit Changed();                                                                            \
    }
TK_BUTTON_SETTER(Kind, m_kind, EditEnum::ButtonKind)
TK_BUTTON_SETTER(Width, m_width, int)
TK_BUTTON_SETTER(Caption, m_caption, const QString&)
TK_BUTTON_SETTER(Visible, m_visible, bool)
TK_BUTTON_SETTER(Enabled, m_enabled, bool)
TK_BUTTON_SETTER(Default, m_default, bool)
#undef TK_BUTTON_SETTER

void EditButton::SetGlyph(const QPixmap& g)
{
    m_glyph = g;
    emit Changed();
}

// Copies every field at once and emits Changed once, with no equality check, so it emits even when
// nothing differs.
void EditButton::Assign(const EditButton& source)
{
    m_kind = source.m_kind;
    m_width = source.m_width;
    m_caption = source.m_caption;
    m_glyph = source.m_glyph;
    m_visible = source.m_visible;
    m_enabled = source.m_enabled;
    m_default = source.m_default;
    emit Changed();
}

EditButtons::EditButtons(QObject* owner) : QObject(owner) {}

// Any out-of-range index, negative ones included, gives nullptr.
EditButton* EditButtons::Item(int index) const
{
    return index >= 0 && index < Count() ? m_buttons.at(index) : nullptr;
}

EditButton* EditButtons::Add()
{
    // The collection is the QObject parent, so it owns and later deletes the button. Each button's
    // Changed is forwarded as the collection's Changed.
    auto* b = new EditButton(this);
    // The name uses the count before appending, so the first button is button0, and numbering
    // starts again at button0 after Clear.
    b->setObjectName(QStringLiteral("button%1").arg(m_buttons.size()));
    connect(b, &EditButton::Changed, this, &EditButtons::Changed);
    m_buttons.append(b);
    emit Changed();
    return b;
}

void EditButtons::Clear()
{
    // The buttons are owned, so they are deleted and not just dropped from the list.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    emit Changed();
}

void EditButtons::Assign(const EditButtons& source)
{
    // Without this guard, Clear would delete the very buttons that are about to be copied.
    if (&source == this)
        return;
    // Signals stay blocked while the collection is rebuilt, so Clear, each Add and each button's
    // forwarded Changed emit nothing. A single Changed follows once all copies are made.
    QSignalBlocker block(this);
    Clear();
    for (auto* b : source.m_buttons)
        Add()->Assign(*b);
    block.unblock();
    emit Changed();
}

CustomEditProperties::CustomEditProperties(QObject* owner)
    : QObject(owner), m_buttons(new EditButtons(this))
{
    m_buttons->setObjectName(QStringLiteral("Buttons"));
    // A setting must be defined here or in a subclass constructor before setSetting can write it,
    // and the value given here is its default.
    defineSetting("ReadOnly", false);
    defineSetting("Alignment", QVariant::fromValue(EditEnum::taLeftJustify));
    defineSetting("AssignedValues", 0u);
    defineSetting("ImmediatePost", false);
    defineSetting("ValidateOnEnter", false);
    defineSetting("UseLeftAlignmentOnEditing", true);
    defineSetting("ImeMode", QVariant::fromValue(EditEnum::imDontCare));
    defineSetting("ImeName", QString());
    // Button changes go through changed(), so they too are held back between BeginUpdate and
    // EndUpdate.
    connect(m_buttons, &EditButtons::Changed, this, &CustomEditProperties::changed);
}

EditStyleClass CustomEditProperties::styleClass() const
{
    return EditStyleClass::of<EditStyle>();
}

EditViewDataClass CustomEditProperties::viewDataClass() const
{
    return EditViewDataClass::of<CustomEditViewData>();
}

void CustomEditProperties::Assign(const CustomEditProperties* source)
{
    // A null source, or this object itself, leaves everything unchanged.
    if (!source || source == this)
        return;
    BeginUpdate();
    // Only settings this object defines and the source also has are copied, and a difference only
    // marks the update as changed. Assigning buttons always emits the collection's Changed, which
    // lands in changed() while the update is open, so EndUpdate emits Changed even when no setting
    // differed.
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        auto s = source->m_values.constFind(it.key());
        if (s != source->m_values.constEnd() && *s != it.value()) {
            it.value() = *s;
            m_changedWhileUpdating = true;
        }
    }
    m_buttons->Assign(*source->m_buttons);
    EndUpdate();
}

void CustomEditProperties::BeginUpdate()
{
    ++m_updateCount;
}

void CustomEditProperties::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes negative.
    // Only the call that brings the count back to zero emits, and only if something changed. For
    // example, Begin, Begin, a change, End emits nothing, and the second End emits once.
    if (m_updateCount > 0 && --m_updateCount == 0 && m_changedWhileUpdating) {
        m_changedWhileUpdating = false;
        emit Changed();
    }
}

QVariant CustomEditProperties::setting(const char* name) const
{
    // A name that was never defined gives an invalid QVariant.
    return m_values.value(QByteArray(name));
}

void CustomEditProperties::setSetting(const char* name, const QVariant& value)
{
    auto it = m_values.find(QByteArray(name));
    // Writing an undefined name asserts in debug builds and is ignored otherwise, so setSetting
    // never creates a setting.
    Q_ASSERT_X(it != m_values.end(), "CustomEditProperties::setSetting", name);
    if (it == m_values.end())
        return;
    // The write is skipped only when both value and type match, so a value of another type still
    // counts as a change.
    if (it.value() == value && it.value().metaType() == value.metaType())
        return;
    it.value() = value;
    changed();
}

bool CustomEditProperties::hasSetting(const char* name) const
{
    return m_values.contains(QByteArray(name));
}

void CustomEditProperties::SetButtons(EditButtons* source)
{
    // A null source leaves the buttons as they are. Otherwise the source's buttons are copied into
    // the owned collection and the source collection itself is not adopted.
    if (source)
        m_buttons->Assign(*source);
}

QString CustomEditProperties::buttonName(int index) const
{
    const EditButton* b = m_buttons->Item(index);
    // An out-of-range index gives an empty name.
    return b ? b->Caption() : QString();
}

EditValueSource CustomEditProperties::GetEditValueSource(bool editFocused) const
{
    (void)editFocused;
    // The base class always edits the value, whether the editor is focused or not.
    return EditValueSource::Value;
}

void CustomEditProperties::defineSetting(const char* name, const QVariant& defaultValue)
{
    // insert replaces an existing entry, so defining a name a second time only resets its default.
    m_values.insert(QByteArray(name), defaultValue);
}

void CustomEditProperties::changed()
{
    // While an update is open, the signal waits for the outermost EndUpdate.
    if (m_updateCount > 0)
        m_changedWhileUpdating = true;
    else
        emit Changed();
}

CustomTextEditProperties::CustomTextEditProperties(QObject* owner) : CustomEditProperties(owner)
{
    defineSetting("AutoSelect", true);
    defineSetting("BeepOnError", false);
    defineSetting("CharCase", QVariant::fromValue(EditEnum::ecNormal));
    defineSetting("EchoMode", QVariant::fromValue(EditEnum::eemNormal));
    defineSetting("HideSelection", true);
    defineSetting("MaxLength", 0);
    defineSetting("OEMConvert", false);
    defineSetting("PasswordChar", QString());
    defineSetting("LookupItems", QStringList());
    defineSetting("LookupItemsSorted", false);
    defineSetting("IncrementalSearch", true);
}

CustomMaskEditProperties::CustomMaskEditProperties(QObject* owner) : CustomTextEditProperties(owner)
{
    defineSetting("EditMask", QString());
    defineSetting("MaskKind", QVariant::fromValue(EditEnum::emkStandard));
    defineSetting("IgnoreMaskBlank", false);
    defineSetting("CaseInsensitive", true);
    defineSetting("AlwaysShowBlanksAndLiterals", false);
}

CustomDropDownEditProperties::CustomDropDownEditProperties(QObject* owner)
    : CustomMaskEditProperties(owner)
{
    defineSetting("ImmediateDropDown", true);
    defineSetting("PopupAlignment", QVariant::fromValue(EditEnum::taLeftJustify));
    defineSetting("PostPopupValueOnTab", false);
    defineSetting("ButtonGlyph", QPixmap());
    // One drop-down button.
    const QSignalBlocker block(Buttons());
    // The blocker keeps this construction-time button from emitting Changed. The button marked
    // Default is the one buttonName reports as the popup button.
    Buttons()->Add()->SetDefault(true);
}

EditViewDataClass CustomDropDownEditProperties::viewDataClass() const
{
    return EditViewDataClass::of<CustomDropDownEditViewData>();
}

QString CustomDropDownEditProperties::buttonName(int index) const
{
    const EditButton* b = Buttons()->Item(index);
    // The Default button is named by popupButtonName(), which the combo-box and date properties
    // define again with their own text. Any other button falls back to its caption.
    if (b && b->Default())
        return popupButtonName();
    return CustomMaskEditProperties::buttonName(index);
}

QString CustomDropDownEditProperties::popupButtonName() const
{
    return tr("Open");
}

QString CustomComboBoxProperties::popupButtonName() const
{
    return tr("Open the list");
}

CustomComboBoxProperties::CustomComboBoxProperties(QObject* owner)
    : CustomDropDownEditProperties(owner)
{
    defineSetting("DropDownAutoWidth", true);
    defineSetting("DropDownListStyle", QVariant::fromValue(EditEnum::lsEditList));
    defineSetting("DropDownRows", 8);
    defineSetting("DropDownSizeable", false);
    defineSetting("DropDownWidth", 0);
    defineSetting("ImmediateUpdateText", false);
    defineSetting("ItemHeight", 0);
    defineSetting("Revertable", false);
    defineSetting("Sorted", false);
}

void CustomComboBoxProperties::Assign(const CustomEditProperties* source)
{
    if (!source || source == this)
        return;
    // The outer BeginUpdate nests around the base Assign, so that method's EndUpdate only lowers
    // the count. The single Changed comes from the EndUpdate at the end of this method.
    BeginUpdate();
    CustomDropDownEditProperties::Assign(source);
    // Items and their objects are copied only from another combo box, and changed() runs whenever
    // they are copied, even if they were equal.
    if (auto* c = qobject_cast<const CustomComboBoxProperties*>(source)) {
        m_items = c->m_items;
        m_objects = c->m_objects;
        changed();
    }
    EndUpdate();
}

void CustomComboBoxProperties::SetItems(const QStringList& items)
{
    m_items = items;
    // Every item gets an invalid QVariant as its object, which keeps m_objects the same length as
    // m_items; sortItems and ItemObject rely on that.
    m_objects = QList<QVariant>(items.size());
    sortItems();
    changed();
}

void CustomComboBoxProperties::AddItem(const QString& text, const QVariant& object)
{
    m_items.append(text);
    m_objects.append(object);
    // When Sorted is on, the new item is sorted into place at once and its object moves with it.
    sortItems();
    changed();
}

QVariant CustomComboBoxProperties::ItemObject(int index) const
{
    return index >= 0 && index < m_objects.size() ? m_objects.at(index) : QVariant();
}

void CustomComboBoxProperties::ClearItems()
{
    // Clearing an already empty list emits nothing.
    if (m_items.isEmpty())
        return;
    m_items.clear();
    m_objects.clear();
    changed();
}

void CustomComboBoxProperties::SetSorted(bool v)
{
    // The update wraps the setting change and the re-sort, so listeners get one Changed. Turning
    // Sorted off keeps the current order and does not restore insertion order.
    BeginUpdate();
    setSetting("Sorted", v);
    sortItems();
    changed();
    EndUpdate();
}

void CustomComboBoxProperties::sortItems()
{
    if (!Sorted() || m_items.size() < 2)
        return;
    // Indexes are sorted rather than strings, so items and their objects are reordered together.
    // The sort is stable and ignores case. For example, "b", "A", "a" gives index order 1, 2, 0,
    // and "A" stays ahead of "a".
    QList<int> order(m_items.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return QString::compare(m_items.at(a), m_items.at(b), Qt::CaseInsensitive) < 0;
    });
    QStringList items;
    QList<QVariant> objects;
    for (int i : order) {
        items.append(m_items.at(i));
        objects.append(m_objects.at(i));
    }
    m_items = items;
    m_objects = objects;
}

CustomDateEditProperties::CustomDateEditProperties(QObject* owner)
    : CustomDropDownEditProperties(owner)
{
    defineSetting("ArrowsForYear", true);
    defineSetting("DateButtons", QVariant::fromValue(EditEnum::DateButtons(EditEnum::btnClear |
                                                                           EditEnum::btnToday)));
    defineSetting("DateOnError", QVariant::fromValue(EditEnum::deNoChange));
    defineSetting("InputKind", QVariant::fromValue(EditEnum::ikStandard));
    defineSetting("Kind", QVariant::fromValue(EditEnum::ckDate));
    defineSetting("MaxDate", QDate());
    defineSetting("MinDate", QDate());
    defineSetting("SaveTime", true);
    defineSetting("ShowTime", true);
    defineSetting("WeekNumbers", false);
    defineSetting("YearsInMonthList", true);
}

QString CustomDateEditProperties::popupButtonName() const
{
    return tr("Open the calendar");
}

EditValueSource CustomDateEditProperties::GetEditValueSource(bool editFocused) const
{
    // When unfocused, the editor shows the provider's own display text if the provider has one.
    // When focused, or with no provider, it edits the value.
    const auto* p = defaultValuesProvider();
    return !editFocused && p && p->hasOwnDisplayText() ? EditValueSource::DisplayText
                                                       : EditValueSource::Value;
}

QString CustomDateEditProperties::displayText(const QDateTime& value) const
{
    // The time is included only when showsTime() says so.
    return dateTimeText(value, showsTime());
}

CustomCheckBoxProperties::CustomCheckBoxProperties(QObject* owner) : CustomEditProperties(owner)
{
    defineSetting("AllowGrayed", false);
    defineSetting("Caption", QString());
    defineSetting("DisplayChecked", QStringLiteral("True"));
    defineSetting("DisplayGrayed", QString());
    defineSetting("DisplayUnchecked", QStringLiteral("False"));
    defineSetting("FullFocusRect", false);
    defineSetting("Glyph", QPixmap());
    defineSetting("GlyphCount", 6);
    defineSetting("MultiLine", false);
    defineSetting("NullStyle", QVariant::fromValue(EditEnum::nssGrayedChecked));
    defineSetting("UseAlignmentWhenInplace", false);
    defineSetting("ValueChecked", true);
    defineSetting("ValueGrayed", QVariant());
    defineSetting("ValueUnchecked", false);
}

EditStyleClass CustomCheckBoxProperties::styleClass() const
{
    return EditStyleClass::of<CheckBoxStyle>();
}

EditRepositoryItem::EditRepositoryItem(CustomEditProperties* properties, QObject* owner)
    : QObject(owner), m_properties(properties)
{
    // Reparenting hands ownership of the properties to the item, so they are deleted with it. A
    // null properties pointer is not checked.
    m_properties->setParent(this);
}

} // namespace tk

#include "tk/CheckBox.h"
#include "tk/DropDownEdits.h"

namespace tk {

// The text and mask properties both use the mask editor, and the drop-down and combo-box
// properties both use the combo-box editor.
EditorClass CustomTextEditProperties::editorClass() const
{
    return EditorClass::of<CustomMaskEdit>();
}
EditorClass CustomMaskEditProperties::editorClass() const
{
    return EditorClass::of<CustomMaskEdit>();
}
EditorClass CustomDropDownEditProperties::editorClass() const
{
    return EditorClass::of<CustomComboBox>();
}
EditorClass CustomComboBoxProperties::editorClass() const
{
    return EditorClass::of<CustomComboBox>();
}
EditorClass CustomDateEditProperties::editorClass() const
{
    return EditorClass::of<CustomDateEdit>();
}
EditorClass CustomCheckBoxProperties::editorClass() const
{
    return EditorClass::of<CustomCheckBox>();
}

} // namespace tk
