#pragma once

#include "tk/EditStyles.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace tk {

class CustomEdit;
class CustomEditViewData;
class CustomEditProperties;

// A class reference as the editor families name each other's classes: its
// meta-object (for names and tests) and a factory. Factories create objects
// owned by the given owner.
template <class Base, class... Args> struct ClassRef
{
    const QMetaObject* meta = nullptr;
    Base* (*create)(Args...) = nullptr;

    template <class T> static ClassRef of()
    {
        return {&T::staticMetaObject, [](Args... a) -> Base* { return new T(a...); }};
    }
    bool isValid() const { return meta != nullptr; }
    QString name() const { return meta ? QString::fromLatin1(meta->className()) : QString(); }
    friend bool operator==(const ClassRef& a, const ClassRef& b) { return a.meta == b.meta; }
};
// Editors are created with (parent, inPlace).
using EditorClass = ClassRef<CustomEdit, QWidget*, bool>;
using EditStyleClass = ClassRef<CustomEditStyle, QObject*>;
using EditViewDataClass = ClassRef<CustomEditViewData, CustomEdit*>;
using EditPropertiesClass = ClassRef<CustomEditProperties, QObject*>;

// The enumerations of the editors' settings, with the key names forms use.
class EditEnum
{
    Q_GADGET
public:
    enum Alignment
    {
        taLeftJustify,
        taRightJustify,
        taCenter
    };
    Q_ENUM(Alignment)
    enum CharCase
    {
        ecNormal,
        ecUpperCase,
        ecLowerCase
    };
    Q_ENUM(CharCase)
    enum EchoMode
    {
        eemNormal,
        eemPassword
    };
    Q_ENUM(EchoMode)
    enum MaskKind
    {
        emkStandard,
        emkRegExpr,
        emkRegExprEx
    };
    Q_ENUM(MaskKind)
    enum ImeMode
    {
        imDisable,
        imClose,
        imOpen,
        imDontCare
    };
    Q_ENUM(ImeMode)
    enum DropDownListStyle
    {
        lsEditList,
        lsEditFixedList,
        lsFixedList
    };
    Q_ENUM(DropDownListStyle)
    enum DateButton
    {
        btnClear = 0x1,
        btnNow = 0x2,
        btnToday = 0x4
    };
    Q_DECLARE_FLAGS(DateButtons, DateButton)
    Q_FLAG(DateButtons)
    enum DateOnError
    {
        deNoChange,
        deNull,
        deToday
    };
    Q_ENUM(DateOnError)
    enum InputKind
    {
        ikStandard,
        ikMask,
        ikRegExpr
    };
    Q_ENUM(InputKind)
    enum DateKind
    {
        ckDate,
        ckDateTime
    };
    Q_ENUM(DateKind)
    enum NullStyle
    {
        nssUnchecked,
        nssInactive,
        nssGrayedChecked
    };
    Q_ENUM(NullStyle)
    enum ButtonKind
    {
        bkDown,
        bkEllipsis,
        bkGlyph,
        bkText
    };
    Q_ENUM(ButtonKind)
};

// One button of an editor. Owned by its EditButtons.
class EditButton : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tk::EditEnum::ButtonKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QPixmap Glyph READ Glyph WRITE SetGlyph)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Default READ Default WRITE SetDefault)
public:
    explicit EditButton(QObject* owner = nullptr);

    EditEnum::ButtonKind Kind() const { return m_kind; }
    void SetKind(EditEnum::ButtonKind k);
    // 0: the layout's default width for the kind.
    int Width() const { return m_width; }
    void SetWidth(int w);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& c);
    QPixmap Glyph() const { return m_glyph; }
    void SetGlyph(const QPixmap& g);
    bool Visible() const { return m_visible; }
    void SetVisible(bool v);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool v);
    bool Default() const { return m_default; }
    void SetDefault(bool v);

    void Assign(const EditButton& source);

signals:
    void Changed();

private:
    EditEnum::ButtonKind m_kind = EditEnum::bkDown;
    int m_width = 0;
    QString m_caption;
    QPixmap m_glyph;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_default = false;
};

// The buttons of an editor's properties, in order. Owns its buttons.
class EditButtons : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Count READ Count)
public:
    explicit EditButtons(QObject* owner = nullptr);

    int Count() const { return int(m_buttons.size()); }
    EditButton* Item(int index) const;
    EditButton* Add();
    void Clear();
    void Assign(const EditButtons& source);

signals:
    void Changed();

private:
    QList<EditButton*> m_buttons; // owned (children)
};

// Where an editor's value comes from: the raw field value or the display text
// that the bound field supplies.
enum class EditValueSource
{
    Value,
    DisplayText
};

// What a data binding tells the properties about its bound field. Not owned.
class DefaultValuesProvider
{
public:
    virtual ~DefaultValuesProvider() = default;
    // The field has a display format or display-text handler of its own.
    virtual bool hasOwnDisplayText() const = 0;
};

// The settings of an editor family, shared by every editor that a grid
// column creates for its cells. Settings live in one table so that the copy
// operation (Assign) carries every setting that both classes know, and every
// change raises Changed(), the properties-changed notification that editors
// apply. Owned by its editor, column or repository item.
//
// Only settings are kept here; which of them a form can set is decided by
// the published (Q_PROPERTY) declarations of the library's classes.
class CustomEditProperties : public QObject
{
    Q_OBJECT
public:
    explicit CustomEditProperties(QObject* owner = nullptr);

    // Class queries of the family.
    virtual EditorClass editorClass() const = 0;
    virtual EditStyleClass styleClass() const;
    virtual EditViewDataClass viewDataClass() const;

    // The copy operation: takes over every setting both objects know, and the
    // buttons; one change notification.
    virtual void Assign(const CustomEditProperties* source);

    void BeginUpdate();
    void EndUpdate();

    QVariant setting(const char* name) const;
    void setSetting(const char* name, const QVariant& value);
    bool hasSetting(const char* name) const;

    bool ReadOnly() const { return setting("ReadOnly").toBool(); }
    void SetReadOnly(bool v) { setSetting("ReadOnly", v); }
    EditEnum::Alignment Alignment() const
    {
        return setting("Alignment").value<EditEnum::Alignment>();
    }
    void SetAlignment(EditEnum::Alignment v) { setSetting("Alignment", QVariant::fromValue(v)); }
    uint AssignedValues() const { return setting("AssignedValues").toUInt(); }
    void SetAssignedValues(uint v) { setSetting("AssignedValues", v); }
    bool ImmediatePost() const { return setting("ImmediatePost").toBool(); }
    void SetImmediatePost(bool v) { setSetting("ImmediatePost", v); }
    bool ValidateOnEnter() const { return setting("ValidateOnEnter").toBool(); }
    void SetValidateOnEnter(bool v) { setSetting("ValidateOnEnter", v); }
    bool UseLeftAlignmentOnEditing() const { return setting("UseLeftAlignmentOnEditing").toBool(); }
    void SetUseLeftAlignmentOnEditing(bool v) { setSetting("UseLeftAlignmentOnEditing", v); }
    // IME settings have no meaning here; they are stored and returned.
    EditEnum::ImeMode ImeMode() const { return setting("ImeMode").value<EditEnum::ImeMode>(); }
    void SetImeMode(EditEnum::ImeMode v) { setSetting("ImeMode", QVariant::fromValue(v)); }
    QString ImeName() const { return setting("ImeName").toString(); }
    void SetImeName(const QString& v) { setSetting("ImeName", v); }

    EditButtons* Buttons() const { return m_buttons; }
    void SetButtons(EditButtons* source);
    // The name assistive technology reads for button `index`: what pressing
    // it does. The plain answer is the button's caption.
    virtual QString buttonName(int index) const;

    // Where the editor's value comes from; the plain answer is the raw value.
    virtual EditValueSource GetEditValueSource(bool editFocused) const;
    const DefaultValuesProvider* defaultValuesProvider() const { return m_provider; }
    void setDefaultValuesProvider(const DefaultValuesProvider* provider) { m_provider = provider; }

signals:
    void Changed();
    void OnChange(QObject* sender);
    void OnEditValueChanged(QObject* sender);
    void OnValidate(QObject* sender, const QVariant& value);
    void OnButtonClick(QObject* sender, int buttonIndex);

protected:
    // Declares a setting of this class with its default value.
    void defineSetting(const char* name, const QVariant& defaultValue);
    void changed();

private:
    QHash<QByteArray, QVariant> m_values;
    EditButtons* m_buttons;                            // owned (child)
    const DefaultValuesProvider* m_provider = nullptr; // not owned
    int m_updateCount = 0;
    bool m_changedWhileUpdating = false;
};

// Text editors: typing settings.
class CustomTextEditProperties : public CustomEditProperties
{
    Q_OBJECT
public:
    explicit CustomTextEditProperties(QObject* owner = nullptr);

    EditorClass editorClass() const override;

    bool AutoSelect() const { return setting("AutoSelect").toBool(); }
    void SetAutoSelect(bool v) { setSetting("AutoSelect", v); }
    bool BeepOnError() const { return setting("BeepOnError").toBool(); }
    void SetBeepOnError(bool v) { setSetting("BeepOnError", v); }
    EditEnum::CharCase CharCase() const { return setting("CharCase").value<EditEnum::CharCase>(); }
    void SetCharCase(EditEnum::CharCase v) { setSetting("CharCase", QVariant::fromValue(v)); }
    EditEnum::EchoMode EchoMode() const { return setting("EchoMode").value<EditEnum::EchoMode>(); }
    void SetEchoMode(EditEnum::EchoMode v) { setSetting("EchoMode", QVariant::fromValue(v)); }
    bool HideSelection() const { return setting("HideSelection").toBool(); }
    void SetHideSelection(bool v) { setSetting("HideSelection", v); }
    int MaxLength() const { return setting("MaxLength").toInt(); }
    void SetMaxLength(int v) { setSetting("MaxLength", v); }
    // No OEM code page here: stored and returned.
    bool OEMConvert() const { return setting("OEMConvert").toBool(); }
    void SetOEMConvert(bool v) { setSetting("OEMConvert", v); }
    // The character shown for each typed one in password mode; Qt draws its
    // own bullet, so this is stored and returned.
    QString PasswordChar() const { return setting("PasswordChar").toString(); }
    void SetPasswordChar(const QString& v) { setSetting("PasswordChar", v); }
    QStringList LookupItems() const { return setting("LookupItems").toStringList(); }
    void SetLookupItems(const QStringList& v) { setSetting("LookupItems", v); }
    bool LookupItemsSorted() const { return setting("LookupItemsSorted").toBool(); }
    void SetLookupItemsSorted(bool v) { setSetting("LookupItemsSorted", v); }
    bool IncrementalSearch() const { return setting("IncrementalSearch").toBool(); }
    void SetIncrementalSearch(bool v) { setSetting("IncrementalSearch", v); }

signals:
    void OnNewLookupDisplayText(QObject* sender, const QString& text);
};

// Mask edits: an input mask (Qt's mask syntax for emkStandard, a regular
// expression for the other kinds).
class CustomMaskEditProperties : public CustomTextEditProperties
{
    Q_OBJECT
public:
    explicit CustomMaskEditProperties(QObject* owner = nullptr);

    EditorClass editorClass() const override;

    QString EditMask() const { return setting("EditMask").toString(); }
    void SetEditMask(const QString& v) { setSetting("EditMask", v); }
    EditEnum::MaskKind MaskKind() const { return setting("MaskKind").value<EditEnum::MaskKind>(); }
    void SetMaskKind(EditEnum::MaskKind v) { setSetting("MaskKind", QVariant::fromValue(v)); }
    bool IgnoreMaskBlank() const { return setting("IgnoreMaskBlank").toBool(); }
    void SetIgnoreMaskBlank(bool v) { setSetting("IgnoreMaskBlank", v); }
    bool CaseInsensitive() const { return setting("CaseInsensitive").toBool(); }
    void SetCaseInsensitive(bool v) { setSetting("CaseInsensitive", v); }
    bool AlwaysShowBlanksAndLiterals() const
    {
        return setting("AlwaysShowBlanksAndLiterals").toBool();
    }
    void SetAlwaysShowBlanksAndLiterals(bool v) { setSetting("AlwaysShowBlanksAndLiterals", v); }
};

// Drop-down editors: a text field, buttons and a popup.
class CustomDropDownEditProperties : public CustomMaskEditProperties
{
    Q_OBJECT
public:
    explicit CustomDropDownEditProperties(QObject* owner = nullptr);

    EditorClass editorClass() const override;

    EditViewDataClass viewDataClass() const override;
    // The default button is named for the popup it opens.
    QString buttonName(int index) const override;

    bool ImmediateDropDown() const { return setting("ImmediateDropDown").toBool(); }
    void SetImmediateDropDown(bool v) { setSetting("ImmediateDropDown", v); }
    EditEnum::Alignment PopupAlignment() const
    {
        return setting("PopupAlignment").value<EditEnum::Alignment>();
    }
    void SetPopupAlignment(EditEnum::Alignment v)
    {
        setSetting("PopupAlignment", QVariant::fromValue(v));
    }
    bool PostPopupValueOnTab() const { return setting("PostPopupValueOnTab").toBool(); }
    void SetPostPopupValueOnTab(bool v) { setSetting("PostPopupValueOnTab", v); }
    // Picture of the drop-down button; empty: the arrow.
    QPixmap ButtonGlyph() const { return setting("ButtonGlyph").value<QPixmap>(); }
    void SetButtonGlyph(const QPixmap& v) { setSetting("ButtonGlyph", v); }

signals:
    void OnCloseUp(QObject* sender);
    void OnInitPopup(QObject* sender);
    void OnPopup(QObject* sender);

protected:
    // What the default button does, for assistive technology ("Open the list").
    virtual QString popupButtonName() const;
};

// Combo boxes: a list of items, each with a text and an attached value.
class CustomComboBoxProperties : public CustomDropDownEditProperties
{
    Q_OBJECT
public:
    explicit CustomComboBoxProperties(QObject* owner = nullptr);

    EditorClass editorClass() const override;

    void Assign(const CustomEditProperties* source) override;

    // Item texts. Setting them drops the attached values.
    QStringList Items() const { return m_items; }
    void SetItems(const QStringList& items);
    int ItemCount() const { return int(m_items.size()); }
    // Appends an item with an attached value (kept as long as the item).
    void AddItem(const QString& text, const QVariant& object = {});
    QVariant ItemObject(int index) const;
    void ClearItems();

    bool DropDownAutoWidth() const { return setting("DropDownAutoWidth").toBool(); }
    void SetDropDownAutoWidth(bool v) { setSetting("DropDownAutoWidth", v); }
    EditEnum::DropDownListStyle DropDownListStyle() const
    {
        return setting("DropDownListStyle").value<EditEnum::DropDownListStyle>();
    }
    void SetDropDownListStyle(EditEnum::DropDownListStyle v)
    {
        setSetting("DropDownListStyle", QVariant::fromValue(v));
    }
    int DropDownRows() const { return setting("DropDownRows").toInt(); }
    void SetDropDownRows(int v) { setSetting("DropDownRows", v); }
    bool DropDownSizeable() const { return setting("DropDownSizeable").toBool(); }
    void SetDropDownSizeable(bool v) { setSetting("DropDownSizeable", v); }
    int DropDownWidth() const { return setting("DropDownWidth").toInt(); }
    void SetDropDownWidth(int v) { setSetting("DropDownWidth", v); }
    bool ImmediateUpdateText() const { return setting("ImmediateUpdateText").toBool(); }
    void SetImmediateUpdateText(bool v) { setSetting("ImmediateUpdateText", v); }
    int ItemHeight() const { return setting("ItemHeight").toInt(); }
    void SetItemHeight(int v) { setSetting("ItemHeight", v); }
    bool Revertable() const { return setting("Revertable").toBool(); }
    void SetRevertable(bool v) { setSetting("Revertable", v); }
    bool Sorted() const { return setting("Sorted").toBool(); }
    void SetSorted(bool v);

signals:
    void OnDrawItem(QObject* sender, int index);
    void OnMeasureItem(QObject* sender, int index, int& height);

protected:
    QString popupButtonName() const override;

private:
    void sortItems();

    QStringList m_items;
    QList<QVariant> m_objects;
};

// Date edits: a date (and time) with a calendar popup.
class CustomDateEditProperties : public CustomDropDownEditProperties
{
    Q_OBJECT
public:
    explicit CustomDateEditProperties(QObject* owner = nullptr);

    EditorClass editorClass() const override;

    // The display text only for an unfocused editor whose bound field
    // formats its own text; a focused editor edits the raw date.
    EditValueSource GetEditValueSource(bool editFocused) const override;

    bool ArrowsForYear() const { return setting("ArrowsForYear").toBool(); }
    void SetArrowsForYear(bool v) { setSetting("ArrowsForYear", v); }
    EditEnum::DateButtons DateButtons() const
    {
        return setting("DateButtons").value<EditEnum::DateButtons>();
    }
    void SetDateButtons(EditEnum::DateButtons v)
    {
        setSetting("DateButtons", QVariant::fromValue(v));
    }
    EditEnum::DateOnError DateOnError() const
    {
        return setting("DateOnError").value<EditEnum::DateOnError>();
    }
    void SetDateOnError(EditEnum::DateOnError v)
    {
        setSetting("DateOnError", QVariant::fromValue(v));
    }
    EditEnum::InputKind InputKind() const
    {
        return setting("InputKind").value<EditEnum::InputKind>();
    }
    void SetInputKind(EditEnum::InputKind v) { setSetting("InputKind", QVariant::fromValue(v)); }
    EditEnum::DateKind Kind() const { return setting("Kind").value<EditEnum::DateKind>(); }
    void SetKind(EditEnum::DateKind v) { setSetting("Kind", QVariant::fromValue(v)); }
    // An invalid date: no limit.
    QDate MaxDate() const { return setting("MaxDate").toDate(); }
    void SetMaxDate(const QDate& v) { setSetting("MaxDate", v); }
    QDate MinDate() const { return setting("MinDate").toDate(); }
    void SetMinDate(const QDate& v) { setSetting("MinDate", v); }
    // The value keeps its time of day only with SaveTime.
    bool SaveTime() const { return setting("SaveTime").toBool(); }
    void SetSaveTime(bool v) { setSetting("SaveTime", v); }
    // The text shows the time of day only with ShowTime.
    bool ShowTime() const { return setting("ShowTime").toBool(); }
    void SetShowTime(bool v) { setSetting("ShowTime", v); }
    bool WeekNumbers() const { return setting("WeekNumbers").toBool(); }
    void SetWeekNumbers(bool v) { setSetting("WeekNumbers", v); }
    bool YearsInMonthList() const { return setting("YearsInMonthList").toBool(); }
    void SetYearsInMonthList(bool v) { setSetting("YearsInMonthList", v); }

    // Whether the text shows the time of day under the current settings.
    bool showsTime() const { return ShowTime() || Kind() == EditEnum::ckDateTime; }
    // The text of a value under the current settings, in the user's locale.
    QString displayText(const QDateTime& value) const;

protected:
    QString popupButtonName() const override;
};

// Check boxes: the values and texts of the three states.
class CustomCheckBoxProperties : public CustomEditProperties
{
    Q_OBJECT
public:
    explicit CustomCheckBoxProperties(QObject* owner = nullptr);

    EditorClass editorClass() const override;

    EditStyleClass styleClass() const override;

    bool AllowGrayed() const { return setting("AllowGrayed").toBool(); }
    void SetAllowGrayed(bool v) { setSetting("AllowGrayed", v); }
    QString Caption() const { return setting("Caption").toString(); }
    void SetCaption(const QString& v) { setSetting("Caption", v); }
    QString DisplayChecked() const { return setting("DisplayChecked").toString(); }
    void SetDisplayChecked(const QString& v) { setSetting("DisplayChecked", v); }
    QString DisplayGrayed() const { return setting("DisplayGrayed").toString(); }
    void SetDisplayGrayed(const QString& v) { setSetting("DisplayGrayed", v); }
    QString DisplayUnchecked() const { return setting("DisplayUnchecked").toString(); }
    void SetDisplayUnchecked(const QString& v) { setSetting("DisplayUnchecked", v); }
    bool FullFocusRect() const { return setting("FullFocusRect").toBool(); }
    void SetFullFocusRect(bool v) { setSetting("FullFocusRect", v); }
    // A custom check mark picture; stored, the platform's mark is drawn.
    QPixmap Glyph() const { return setting("Glyph").value<QPixmap>(); }
    void SetGlyph(const QPixmap& v) { setSetting("Glyph", v); }
    int GlyphCount() const { return setting("GlyphCount").toInt(); }
    void SetGlyphCount(int v) { setSetting("GlyphCount", v); }
    bool MultiLine() const { return setting("MultiLine").toBool(); }
    void SetMultiLine(bool v) { setSetting("MultiLine", v); }
    EditEnum::NullStyle NullStyle() const
    {
        return setting("NullStyle").value<EditEnum::NullStyle>();
    }
    void SetNullStyle(EditEnum::NullStyle v) { setSetting("NullStyle", QVariant::fromValue(v)); }
    bool UseAlignmentWhenInplace() const { return setting("UseAlignmentWhenInplace").toBool(); }
    void SetUseAlignmentWhenInplace(bool v) { setSetting("UseAlignmentWhenInplace", v); }
    QVariant ValueChecked() const { return setting("ValueChecked"); }
    void SetValueChecked(const QVariant& v) { setSetting("ValueChecked", v); }
    QVariant ValueGrayed() const { return setting("ValueGrayed"); }
    void SetValueGrayed(const QVariant& v) { setSetting("ValueGrayed", v); }
    QVariant ValueUnchecked() const { return setting("ValueUnchecked"); }
    void SetValueUnchecked(const QVariant& v) { setSetting("ValueUnchecked", v); }
};

// A repository item: a named properties object that several editors share
// as their active properties. Owns its properties.
class EditRepositoryItem : public QObject
{
    Q_OBJECT
public:
    // Takes ownership of `properties`.
    EditRepositoryItem(CustomEditProperties* properties, QObject* owner = nullptr);
    CustomEditProperties* Properties() const { return m_properties; }

private:
    CustomEditProperties* m_properties; // owned (child)
};

} // namespace tk

Q_DECLARE_OPERATORS_FOR_FLAGS(tk::EditEnum::DateButtons)
