#pragma once

#include "kxEdit.h"

#include <tk/DropDownEdits.h>

#include <memory>

// The library's date edit: access flags, field-state styling, the calendar
// glyph button and the focused-state switch over the toolkit's date edit.
// There is no published date edit class; grids use the properties.

// Settings of the date edit family; SaveTime and ShowTime start off.
// ImeMode, ImeName, ArrowsForYear, YearsInMonthList and InputKind are stored
// and returned unchanged. Owns CalendarGlyph once it has been asked for.
class TkxDateEditProperties : public TkxFlagsFirst<tk::CustomDateEditProperties>,
                              public IkxAccessFlags,
                              public IkxButtonGlyph
{
    Q_OBJECT
    Q_PROPERTY(tk::EditEnum::Alignment Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(bool ArrowsForYear READ ArrowsForYear WRITE SetArrowsForYear)
    Q_PROPERTY(uint AssignedValues READ AssignedValues WRITE SetAssignedValues)
    Q_PROPERTY(tk::EditButtons* Buttons READ Buttons WRITE SetButtons)
    Q_PROPERTY(tk::EditEnum::DateButtons DateButtons READ DateButtons WRITE SetDateButtons)
    Q_PROPERTY(tk::EditEnum::DateOnError DateOnError READ DateOnError WRITE SetDateOnError)
    Q_PROPERTY(tk::EditEnum::ImeMode ImeMode READ ImeMode WRITE SetImeMode)
    Q_PROPERTY(QString ImeName READ ImeName WRITE SetImeName)
    Q_PROPERTY(bool ImmediatePost READ ImmediatePost WRITE SetImmediatePost)
    Q_PROPERTY(tk::EditEnum::InputKind InputKind READ InputKind WRITE SetInputKind)
    Q_PROPERTY(tk::EditEnum::DateKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(QDate MaxDate READ MaxDate WRITE SetMaxDate)
    Q_PROPERTY(QDate MinDate READ MinDate WRITE SetMinDate)
    Q_PROPERTY(bool PostPopupValueOnTab READ PostPopupValueOnTab WRITE SetPostPopupValueOnTab)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool SaveTime READ SaveTime WRITE SetSaveTime)
    Q_PROPERTY(bool ShowTime READ ShowTime WRITE SetShowTime)
    Q_PROPERTY(bool UseLeftAlignmentOnEditing READ UseLeftAlignmentOnEditing WRITE
                   SetUseLeftAlignmentOnEditing)
    Q_PROPERTY(bool ValidateOnEnter READ ValidateOnEnter WRITE SetValidateOnEnter)
    Q_PROPERTY(bool YearsInMonthList READ YearsInMonthList WRITE SetYearsInMonthList)
public:
    explicit TkxDateEditProperties(QObject* owner = nullptr);
    ~TkxDateEditProperties() override;

    tk::EditorClass editorClass() const override;
    tk::EditStyleClass styleClass() const override;
    tk::EditViewDataClass viewDataClass() const override;
    // The toolkit's copy; from a TkxDateEditProperties also the flags,
    // UseFocusedState and, when the source has one, its glyph's picture.
    void Assign(const tk::CustomEditProperties* source) override;

    // Passes `editFocused` through only while UseFocusedState is on.
    tk::EditValueSource GetEditValueSource(bool editFocused) const override;
    bool UseFocusedState() const { return m_useFocusedState; }
    void SetUseFocusedState(bool value) { m_useFocusedState = value; }

    bool QueryInterface(const QUuid& iid, void** obj) override;
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }
    void SetAccessFlags(TkxAccessFlags flags) override { m_accessFlags = flags; }
    TkxAccessFlags GetAccessFlags() override { return m_accessFlags; }
    // CalendarGlyph, loaded from the resource "CALENDARBMP" on first request.
    const QPixmap* GetButtonGlyph() override;

    // nullptr until first asked for (or copied).
    const QPixmap* CalendarGlyph() const { return m_calendarGlyph.get(); }
    // How often any object loaded the picture from the resources.
    static int calendarGlyphLoads();

private:
    std::unique_ptr<QPixmap> m_calendarGlyph;
    bool m_useFocusedState = true;
};

// The date edit with access control.
class TkxCustomDateEdit : public TkxAccessControlledEdit<tk::CustomDateEdit, true>
{
    Q_OBJECT
public:
    explicit TkxCustomDateEdit(QWidget* parent = nullptr, bool inPlace = false);

    TkxDateEditProperties* Properties() const;
    void SetProperties(TkxDateEditProperties* source);
};

void RegisterKxDateEdit();
void UnregisterKxDateEdit();
