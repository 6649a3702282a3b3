#pragma once

#include "kxEdit.h"

// The library's mask (text) edit: access flags and field-state styling over
// the toolkit's mask edit.

// Settings of the mask edit family. ImeMode, ImeName, OEMConvert and
// PasswordChar have no meaning on this platform and are stored and returned
// unchanged; HideSelection and AlwaysShowBlanksAndLiterals likewise. EditMask
// is Qt's input mask syntax for emkStandard, a regular expression otherwise.
// Owned by its editor or grid column.
class TkxMaskEditProperties : public TkxFlagsFirst<tk::CustomMaskEditProperties>,
                              public IkxAccessFlags
{
    Q_OBJECT
    Q_PROPERTY(tk::EditEnum::Alignment Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(bool AlwaysShowBlanksAndLiterals READ AlwaysShowBlanksAndLiterals WRITE
                   SetAlwaysShowBlanksAndLiterals)
    Q_PROPERTY(uint AssignedValues READ AssignedValues WRITE SetAssignedValues)
    Q_PROPERTY(bool AutoSelect READ AutoSelect WRITE SetAutoSelect)
    Q_PROPERTY(bool BeepOnError READ BeepOnError WRITE SetBeepOnError)
    Q_PROPERTY(tk::EditButtons* Buttons READ Buttons WRITE SetButtons)
    Q_PROPERTY(bool CaseInsensitive READ CaseInsensitive WRITE SetCaseInsensitive)
    Q_PROPERTY(tk::EditEnum::CharCase CharCase READ CharCase WRITE SetCharCase)
    Q_PROPERTY(tk::EditEnum::EchoMode EchoMode READ EchoMode WRITE SetEchoMode)
    Q_PROPERTY(QString EditMask READ EditMask WRITE SetEditMask)
    Q_PROPERTY(bool HideSelection READ HideSelection WRITE SetHideSelection)
    Q_PROPERTY(bool IgnoreMaskBlank READ IgnoreMaskBlank WRITE SetIgnoreMaskBlank)
    Q_PROPERTY(tk::EditEnum::ImeMode ImeMode READ ImeMode WRITE SetImeMode)
    Q_PROPERTY(QString ImeName READ ImeName WRITE SetImeName)
    Q_PROPERTY(QStringList LookupItems READ LookupItems WRITE SetLookupItems)
    Q_PROPERTY(bool LookupItemsSorted READ LookupItemsSorted WRITE SetLookupItemsSorted)
    Q_PROPERTY(tk::EditEnum::MaskKind MaskKind READ MaskKind WRITE SetMaskKind)
    Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength)
    Q_PROPERTY(bool OEMConvert READ OEMConvert WRITE SetOEMConvert)
    Q_PROPERTY(QString PasswordChar READ PasswordChar WRITE SetPasswordChar)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool UseLeftAlignmentOnEditing READ UseLeftAlignmentOnEditing WRITE
                   SetUseLeftAlignmentOnEditing)
    Q_PROPERTY(bool ValidateOnEnter READ ValidateOnEnter WRITE SetValidateOnEnter)
public:
    explicit TkxMaskEditProperties(QObject* owner = nullptr);

    tk::EditorClass editorClass() const override;
    tk::EditStyleClass styleClass() const override;
    // The toolkit's copy; the flags too when `source` is of this class.
    void Assign(const tk::CustomEditProperties* source) override;

    bool QueryInterface(const QUuid& iid, void** obj) override;
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }
    // Stores the flags; nothing is repainted or notified.
    void SetAccessFlags(TkxAccessFlags flags) override { m_accessFlags = flags; }
    TkxAccessFlags GetAccessFlags() override { return m_accessFlags; }
};

// The mask edit with access control. Owns its properties, style (a
// TkxEditStyle) and inner text field.
class TkxCustomMaskEdit : public TkxAccessControlledEdit<tk::CustomMaskEdit, true>
{
    Q_OBJECT
public:
    explicit TkxCustomMaskEdit(QWidget* parent = nullptr, bool inPlace = false);

    // The editor's own properties; writing copies `source` into them.
    TkxMaskEditProperties* Properties() const;
    void SetProperties(TkxMaskEditProperties* source);
};

// The published mask edit that forms name as "TkxMaskEdit".
class TkxMaskEdit : public TkxCustomMaskEdit
{
    Q_OBJECT
    Q_PROPERTY(TkxMaskEditProperties* Properties READ Properties WRITE SetProperties)
    Q_PROPERTY(tk::CustomEditStyle* Style READ editStyle)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QVariant EditValue READ EditValue WRITE SetEditValue)
public:
    explicit TkxMaskEdit(QWidget* parent = nullptr, bool inPlace = false);
};

// Registers TkxMaskEditProperties under "kxMaskEdit" (and removes it).
void RegisterKxMaskEdit();
void UnregisterKxMaskEdit();
