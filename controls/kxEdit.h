#pragma once

// Access flags, the access interfaces, the style overlay and the editor
// style with its colour rule, shared by every control of the library.

#include <tk/CustomEdit.h>
#include <tk/EditStyles.h>
#include <tk/EditViewData.h>

#include <QObject>
#include <QPixmap>
#include <QUuid>

#include <memory>
#include <type_traits>
#include <utility>

// ---- access flags -------------------------------------------------------------

// One byte per control, editor properties object and grid item; bits 5 to 7
// are stored and returned unchanged.
using TkxAccessFlags = quint8;
inline constexpr TkxAccessFlags afVisible = 0x01;
inline constexpr TkxAccessFlags afReadOnly = 0x02;
inline constexpr TkxAccessFlags afMandatory = 0x04;
inline constexpr TkxAccessFlags afShowReadOnlyA = 0x08;
inline constexpr TkxAccessFlags afShowReadOnlyB = 0x10;
inline constexpr TkxAccessFlags DefaultAccessFlags = afVisible;

// ---- interfaces ---------------------------------------------------------------
//
// The contract with an outside access manager, expressed as abstract classes
// in the component model's shape: each begins with the three standard
// operations (QueryInterface, _AddRef, _Release) and then the interface's own
// operations in the order given here, which is also their order in the
// virtual table. QueryInterface answers by identifier, so an object answers
// exactly the identifiers it implements (a control answers IkxAccessControl,
// never IkxAccessFlags). Reference counting is switched off: _AddRef and
// _Release return -1 and do nothing, so an interface pointer never keeps an
// object alive and releasing one never destroys it; the objects belong to
// their Qt owners. The destructors are protected: nobody deletes through an
// interface.

class IkxUnknown
{
public:
    // On success stores the interface pointer in *obj and returns true;
    // otherwise stores nullptr and returns false.
    virtual bool QueryInterface(const QUuid& iid, void** obj) = 0;
    virtual int _AddRef() = 0;
    virtual int _Release() = 0;

protected:
    ~IkxUnknown() = default;
};

class IkxAccessFlags : public IkxUnknown
{
public:
    static constexpr QUuid IID{0x770640B7, 0x67E8, 0x4FB9, 0x86, 0x8D, 0x72,
                               0x9E,       0x18,   0xA3,   0x83, 0x58};
    virtual void SetAccessFlags(TkxAccessFlags flags) = 0;
    virtual TkxAccessFlags GetAccessFlags() = 0;

protected:
    ~IkxAccessFlags() = default;
};

class IkxAccessControl : public IkxUnknown
{
public:
    static constexpr QUuid IID{0x107F748E, 0xC836, 0x463F, 0xBF, 0x94, 0xE9,
                               0xC1,       0x1D,   0xD4,   0x50, 0x79};
    virtual void SetAccessFlags(TkxAccessFlags flags) = 0;
    virtual TkxAccessFlags GetAccessFlags() = 0;
    // `style`: a TkxStyle, a tk::CellStyle or a tk::CustomEditStyle; not owned.
    virtual void SetMandatoryStyle(QObject* style) = 0;

protected:
    ~IkxAccessControl() = default;
};

class IkxButtonGlyph : public IkxUnknown
{
public:
    static constexpr QUuid IID{0xC96CDC1C, 0x8517, 0x4E0C, 0x94, 0x44, 0xC3,
                               0x3F,       0x52,   0x23,   0x3E, 0xAD};
    // The glyph stays owned by the provider.
    virtual const QPixmap* GetButtonGlyph() = 0;

protected:
    ~IkxButtonGlyph() = default;
};

// The interface `I` of `obj` (any object of the library: control,
// properties object, grid, view or item) when it answers I's identifier,
// else nullptr (also for nullptr).
template <class I> I* kxQueryInterface(QObject* obj);

// Answers QueryInterface for an object that implements the listed
// interfaces: `self` is the implementing object.
template <class... Is, class Self> bool kxAnswerInterface(Self* self, const QUuid& iid, void** obj)
{
    *obj = nullptr;
    ((iid == Is::IID && !*obj ? (void)(*obj = static_cast<Is*>(self)) : (void)0), ...);
    return *obj != nullptr;
}

// The flags of any object: GetAccessFlags when it answers IkxAccessFlags,
// DefaultAccessFlags otherwise (also for nullptr).
TkxAccessFlags QueryAccessFlags(QObject* obj);

// The visibility rule of the library's controls: a control whose flags lack
// afVisible is hidden and stays hidden whatever its owner does. Hides
// `control` unless it is hidden by request already; true when it did.
bool kxApplyVisibilityRule(QWidget* control, TkxAccessFlags flags);

// ---- names for assistive technology ------------------------------------------

// The text of the label that stands for `control` (a label anywhere in its
// window whose buddy is the control or a widget it hands its focus to), its
// mnemonic marks taken out; empty when no label stands for it.
QString kxLabelText(const QWidget* control);

// Every control of the library calls this once from its constructor. The
// control, and each widget it hands its focus to (a text field, a table),
// are then named for assistive technology by the control's label: a screen
// reader reads "Active DB" where it would read "text". A control without a
// label keeps its caption, which Qt reads already. The names are given each
// time the control is shown and soon after a part of it is first shown (a
// grid's new view). A name that the program gave the control itself goes to
// its parts instead of the label's; one it gave a part stays on that part.
void kxNameForAssistiveTechnology(QWidget* control);

// ---- TkxStyle -----------------------------------------------------------------

// A style overlay: colour, text colour and bold, each used only when
// assigned. Created and freed by its owner (a QObject parent or the caller).
class TkxStyle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quint32 Color READ Color WRITE SetColor)
    Q_PROPERTY(quint32 TextColor READ TextColor WRITE SetTextColor)
    Q_PROPERTY(bool Bold READ Bold WRITE SetBold)
public:
    enum AssignedValue : quint8
    {
        ksColor = 0x1,
        ksTextColor = 0x2,
        ksBold = 0x4
    };

    explicit TkxStyle(QObject* owner = nullptr);

    tk::Color Color() const { return m_color; }
    void SetColor(tk::Color value);
    tk::Color TextColor() const { return m_textColor; }
    void SetTextColor(tk::Color value);
    bool Bold() const { return m_bold; }
    void SetBold(bool value);
    quint8 AssignedValues() const { return m_assigned; }
    bool isAssigned(AssignedValue v) const { return (m_assigned & v) != 0; }

    // Takes over what `source` assigns (a tk::CellStyle, a tk::CustomEditStyle
    // or a TkxStyle, tested in that order); never clears a value.
    void MergeFrom(const QObject* source);
    // Writes the assigned values into `target`, of the same three kinds.
    void ApplyTo(QObject* target) const;

private:
    tk::Color m_color = tk::clWindow;
    tk::Color m_textColor = tk::clWindowText;
    bool m_bold = false;
    quint8 m_assigned = 0;
};

// ---- TkxEditStyle ---------------------------------------------------------------

// The text editors' style: adds the mandatory highlight and the read-only
// look to the toolkit style, through the read accessors only. Colours are not
// cached; each read applies the rule to the current state.
class TkxEditStyle : public tk::EditStyle
{
    Q_OBJECT
public:
    explicit TkxEditStyle(QObject* owner = nullptr);
    ~TkxEditStyle() override;

    tk::Color Color() const override;
    tk::Color TextColor() const override;
    tk::FontStyles TextStyle() const override;

    // Owned; starts with nothing assigned.
    TkxStyle* MandatoryStyle() const { return m_mandatoryStyle.get(); }
    bool Mandatory() const { return m_mandatory; }
    // Raises the change notification only when the value changes.
    void SetMandatory(bool value);
    bool ShowReadOnly() const { return m_showReadOnly; }
    void SetShowReadOnly(bool value);

    static constexpr tk::Color readOnlyTextColor = 0x808080;

private:
    std::unique_ptr<TkxStyle> m_mandatoryStyle;
    bool m_mandatory = false;
    bool m_showReadOnly = false;
};

// ---- TkxGlyphedButtonViewData -------------------------------------------------

// Makes the library's pictures (resources such as "CALENDARBMP") available.
void kxInitResources();

// A button glyph as an icon. The library's calendar picture comes with a
// drawing of its own for screens of double pixel density
// ("CALENDARBMP@2x"), so it stays sharp there; any other glyph is enlarged.
QIcon kxGlyphIcon(const QPixmap& glyph);

// Lays out a first drop-down button as an 18-pixel glyph button showing the
// properties' glyph when they answer IkxButtonGlyph.
class TkxGlyphedButtonViewData : public tk::CustomDropDownEditViewData
{
    Q_OBJECT
public:
    explicit TkxGlyphedButtonViewData(tk::CustomEdit* edit);
    static constexpr int glyphButtonWidth = 18;

protected:
    void layoutButton(int index, tk::EditButtonViewInfo& info) override;
};

// ---- shared editor behaviour --------------------------------------------------

template <class Base> class TkxFlagsFirst;

// Holds the flags of a library object. Only TkxFlagsFirst makes one, and it
// lists it before the toolkit base: bases are built in the order they are
// listed, so the flags are DefaultAccessFlags before the toolkit's
// construction of the object begins, whatever the class adds after. Where the
// store lies in memory is the compiler's choice (behind the toolkit part on
// this platform), so the flags are reached through m_accessFlags only, never
// through the object's address.
class TkxAccessFlagsStore
{
public:
    TkxAccessFlagsStore(const TkxAccessFlagsStore&) = delete;
    TkxAccessFlagsStore& operator=(const TkxAccessFlagsStore&) = delete;

protected:
    ~TkxAccessFlagsStore() = default;

    TkxAccessFlags m_accessFlags = DefaultAccessFlags;

private:
    TkxAccessFlagsStore() = default;
    template <class> friend class TkxFlagsFirst;
};

// The base of every flagged class of the library: the flags, then the
// toolkit class `Base`.
template <class Base> class TkxFlagsFirst : protected TkxAccessFlagsStore, public Base
{
    static_assert(std::is_base_of_v<QObject, Base>, "the toolkit base is a QObject");
    static_assert(!std::is_base_of_v<TkxAccessFlagsStore, Base>, "one flags byte per object");

protected:
    // Constrained, so that the class stays non-copyable to type traits.
    template <class... Args>
    requires std::is_constructible_v<Base, Args&&...>
    explicit TkxFlagsFirst(Args&&... args)
        : TkxAccessFlagsStore(), Base(std::forward<Args>(args)...)
    {}
};

// What the four library editors share over their toolkit base: the
// IkxAccessControl operations, the visibility rule, the modify permission,
// the cut fallback and the field state re-evaluated after the properties
// changed. `PaintsFieldState` is false for the check box, whose style is the
// toolkit's and whose field state and mandatory style do nothing.
template <class Base, bool PaintsFieldState>
class TkxAccessControlledEdit : public TkxFlagsFirst<Base>, public IkxAccessControl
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
        this->m_accessFlags = flags;
        kxApplyVisibilityRule(this, flags);
        UpdateFieldState();
    }
    TkxAccessFlags GetAccessFlags() override { return this->m_accessFlags; }
    void SetMandatoryStyle(QObject* style) override
    {
        if constexpr (PaintsFieldState) {
            kxEditStyle()->MandatoryStyle()->MergeFrom(style);
            UpdateFieldState();
            // The highlight may change without a change of Mandatory.
            this->update();
        } else {
            (void)style;
        }
    }

    // Re-evaluates the read-only look and the mandatory highlight from the
    // editor's own flags and its active properties' ReadOnly.
    void UpdateFieldState()
    {
        if constexpr (PaintsFieldState) {
            const TkxAccessFlags f = this->m_accessFlags;
            const bool showReadOnly = (f & (afShowReadOnlyB | afReadOnly | afShowReadOnlyA)) != 0 ||
                                      this->ActiveProperties()->ReadOnly();
            TkxEditStyle* s = kxEditStyle();
            s->SetShowReadOnly(showReadOnly);
            s->SetMandatory((f & afMandatory) != 0);
        }
    }

    // Always a TkxEditStyle for the text editors: their properties name it.
    TkxEditStyle* kxEditStyle() const { return qobject_cast<TkxEditStyle*>(this->editStyle()); }

    // The toolkit's answer and, in place, the active properties' flags, else
    // the editor's own flags.
    bool canModify() const override
    {
        if (!Base::canModify())
            return false;
        const TkxAccessFlags f =
            this->IsInplace() ? QueryAccessFlags(this->ActiveProperties()) : this->m_accessFlags;
        return !(f & afReadOnly);
    }

    // Without the modify permission a cut becomes a copy: the selection
    // reaches the clipboard and the value stays.
    void cutToClipboard() override
    {
        if (canModify())
            Base::cutToClipboard();
        else
            this->copyToClipboard();
    }

protected:
    TkxAccessControlledEdit(QWidget* parent, bool inPlace, tk::EditPropertiesClass propertiesClass)
        : TkxFlagsFirst<Base>(parent, inPlace, propertiesClass)
    {
        kxNameForAssistiveTechnology(this);
    }

    void visibilityChanged() override
    {
        if (kxApplyVisibilityRule(this, this->m_accessFlags))
            return;
        Base::visibilityChanged();
    }

    void propertiesChanged() override
    {
        Base::propertiesChanged();
        UpdateFieldState();
    }
};

// Registers every unit of the library: the form classes (TkxMaskEdit,
// TkxComboBox, TkxCheckBox, TkxButton, TkxRadioButton, TkxGroupBox) in the
// form-loading class registry and the editor properties classes under
// "kxCheckBox", "kxComboBox", "kxDateEdit" and "kxMaskEdit"; the properties
// classes are removed again at program end. Call once at start-up, before a
// form is loaded; calling again does nothing more.
void RegisterKxControls();
// Removes what RegisterKxControls registered.
void UnregisterKxControls();

// ---- template definitions -----------------------------------------------------

template <class I> I* kxQueryInterface(QObject* obj)
{
    // An object can answer only an interface it derives from; asking it
    // keeps the answer the object's own.
    auto* candidate = dynamic_cast<I*>(obj);
    void* result = nullptr;
    if (candidate && candidate->QueryInterface(I::IID, &result))
        return static_cast<I*>(result);
    return nullptr;
}

// ---- grid item binding and data controllers -----------------------------------
//
// The unit's part of the grid family (defined in kxEditGrid.cpp, library
// kx_grid): the type of the data-bound items' DataBinding and of the views'
// DataController. They add nothing to the grid toolkit's classes.

#include <tk/GridData.h>

class TkxGridItemDBDataBinding : public tk::GridItemDBDataBinding
{
    Q_OBJECT
public:
    explicit TkxGridItemDBDataBinding(tk::CustomGridItem* item);
};

class TkxGridDataController : public tk::DataController
{
    Q_OBJECT
public:
    explicit TkxGridDataController(QObject* owner = nullptr);
};

class TkxGridDBDataController : public tk::DBDataController
{
    Q_OBJECT
public:
    explicit TkxGridDBDataController(QObject* owner = nullptr);
};
