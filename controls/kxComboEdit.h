/*
 * Declares the combo box family: a properties class that implements IkxAccessFlags, an editor
 * built on TkxAccessControlledEdit with field-state painting on, and a published subclass for
 * forms. The properties keep their flags byte in the TkxFlagsFirst store, which is set before the
 * toolkit constructs the object. The editor takes IkxAccessControl, the visibility rule, the
 * modify permission and the read-only and mandatory styling from the shared template. The
 * published class exposes Properties, Style, Text and EditValue as Qt properties so a form can
 * load them. The register pair adds or removes the properties class by name.
 */
#pragma once

#include "kxEdit.h"

#include <tk/DropDownEdits.h>

// The library's combo box: access flags and field-state styling over the
// toolkit's combo box, 15 drop-down rows.

// Settings of the combo box family. ImeMode, ImeName and OEMConvert have no
// meaning here and are stored and returned unchanged, as are HideSelection,
// ImmediateUpdateText, Revertable and PostPopupValueOnTab. Items keep an
// attached value each (AddItem / ItemObject). Owned by its editor or column.
class TkxComboBoxProperties : public TkxFlagsFirst<tk::CustomComboBoxProperties>,
                              public IkxAccessFlags
{
    Q_OBJECT
    Q_PROPERTY(tk::EditEnum::Alignment Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(uint AssignedValues READ AssignedValues WRITE SetAssignedValues)
    Q_PROPERTY(bool AutoSelect READ AutoSelect WRITE SetAutoSelect)
    Q_PROPERTY(bool BeepOnError READ BeepOnError WRITE SetBeepOnError)
    Q_PROPERTY(QPixmap ButtonGlyph READ ButtonGlyph WRITE SetButtonGlyph)
    Q_PROPERTY(tk::EditButtons* Buttons READ Buttons WRITE SetButtons)
    Q_PROPERTY(bool CaseInsensitive READ CaseInsensitive WRITE SetCaseInsensitive)
    Q_PROPERTY(tk::EditEnum::CharCase CharCase READ CharCase WRITE SetCharCase)
    Q_PROPERTY(bool DropDownAutoWidth READ DropDownAutoWidth WRITE SetDropDownAutoWidth)
    Q_PROPERTY(tk::EditEnum::DropDownListStyle DropDownListStyle READ DropDownListStyle WRITE
                   SetDropDownListStyle)
    Q_PROPERTY(int DropDownRows READ DropDownRows WRITE SetDropDownRows)
    Q_PROPERTY(bool DropDownSizeable READ DropDownSizeable WRITE SetDropDownSizeable)
    Q_PROPERTY(int DropDownWidth READ DropDownWidth WRITE SetDropDownWidth)
    Q_PROPERTY(QString EditMask READ EditMask WRITE SetEditMask)
    Q_PROPERTY(bool HideSelection READ HideSelection WRITE SetHideSelection)
    Q_PROPERTY(bool IgnoreMaskBlank READ IgnoreMaskBlank WRITE SetIgnoreMaskBlank)
    Q_PROPERTY(tk::EditEnum::ImeMode ImeMode READ ImeMode WRITE SetImeMode)
    Q_PROPERTY(QString ImeName READ ImeName WRITE SetImeName)
    Q_PROPERTY(bool ImmediateDropDown READ ImmediateDropDown WRITE SetImmediateDropDown)
    Q_PROPERTY(bool ImmediatePost READ ImmediatePost WRITE SetImmediatePost)
    Q_PROPERTY(bool ImmediateUpdateText READ ImmediateUpdateText WRITE SetImmediateUpdateText)
    Q_PROPERTY(int ItemHeight READ ItemHeight WRITE SetItemHeight)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(tk::EditEnum::MaskKind MaskKind READ MaskKind WRITE SetMaskKind)
    Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength)
    Q_PROPERTY(bool OEMConvert READ OEMConvert WRITE SetOEMConvert)
    Q_PROPERTY(tk::EditEnum::Alignment PopupAlignment READ PopupAlignment WRITE SetPopupAlignment)
    Q_PROPERTY(bool PostPopupValueOnTab READ PostPopupValueOnTab WRITE SetPostPopupValueOnTab)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool Revertable READ Revertable WRITE SetRevertable)
    Q_PROPERTY(bool Sorted READ Sorted WRITE SetSorted)
    Q_PROPERTY(bool UseLeftAlignmentOnEditing READ UseLeftAlignmentOnEditing WRITE
                   SetUseLeftAlignmentOnEditing)
    Q_PROPERTY(bool ValidateOnEnter READ ValidateOnEnter WRITE SetValidateOnEnter)
public:
    // The owner becomes the QObject parent through TkxFlagsFirst; the flags byte is already
    // DefaultAccessFlags at this point.
    explicit TkxComboBoxProperties(QObject* owner = nullptr);

    tk::EditorClass editorClass() const override;
    // The style class the toolkit creates for an editor using these properties;
    // TkxAccessControlledEdit::kxEditStyle casts the editor's style to TkxEditStyle, and its
    // field-state code relies on that cast succeeding.
    tk::EditStyleClass styleClass() const override;
    void Assign(const tk::CustomEditProperties* source) override;

    // kxQueryInterface casts with dynamic_cast before it asks, so IkxAccessFlags is the only
    // library interface this class can be reached through.
    bool QueryInterface(const QUuid& iid, void** obj) override;
    // The object is never counted: it lives as long as its Qt owner, whatever interface pointers
    // are held.
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }
    // Only stores the byte, with no visibility or styling update; an in-place editor reads these
    // flags through QueryAccessFlags when canModify decides.
    void SetAccessFlags(TkxAccessFlags flags) override { m_accessFlags = flags; }
    TkxAccessFlags GetAccessFlags() override { return m_accessFlags; }

    // A class constant, readable without an instance.
    static constexpr int defaultDropDownRows = 15;
};

// The combo box with access control. Code reads and sets the chosen item
// with ItemIndex / SetItemIndex (not published).
class TkxCustomComboBox : public TkxAccessControlledEdit<tk::CustomComboBox, true>
{
    Q_OBJECT
public:
    // inPlace decides which flags canModify consults: the active properties' flags when in place,
    // the editor's own flags otherwise.
    explicit TkxCustomComboBox(QWidget* parent = nullptr, bool inPlace = false);

    // A typed view of the editor's properties object, for code that needs the combo settings and
    // access flags together.
    TkxComboBoxProperties* Properties() const;
    void SetProperties(TkxComboBoxProperties* source);
};

// The published combo box that forms name as "TkxComboBox".
class TkxComboBox : public TkxCustomComboBox
{
    Q_OBJECT
    Q_PROPERTY(TkxComboBoxProperties* Properties READ Properties WRITE SetProperties)
    Q_PROPERTY(tk::CustomEditStyle* Style READ editStyle)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QVariant EditValue READ EditValue WRITE SetEditValue)
public:
    // Adds only the published Qt properties; all behaviour comes from TkxCustomComboBox.
    explicit TkxComboBox(QWidget* parent = nullptr, bool inPlace = false);
};

// Registers the combo properties class with the toolkit registry, under the name "kxComboBox" that
// RegisterKxControls lists.
void RegisterKxComboEdit();
// Undoes RegisterKxComboEdit; call it only after that registration.
void UnregisterKxComboEdit();
