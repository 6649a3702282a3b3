#pragma once

#include "kxEdit.h"

#include <tk/CheckBox.h>

// The library's check box: access flags (no field-state styling: it keeps
// the toolkit's check box style) and the in-place mouse-up forwarding.

// Settings of the check box family. FullFocusRect, Glyph, GlyphCount and
// MultiLine are stored and returned unchanged; the platform draws its own
// mark. Owned by its editor or column.
class TkxCheckBoxProperties : public TkxFlagsFirst<tk::CustomCheckBoxProperties>,
                              public IkxAccessFlags
{
    Q_OBJECT
    Q_PROPERTY(tk::EditEnum::Alignment Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(bool AllowGrayed READ AllowGrayed WRITE SetAllowGrayed)
    Q_PROPERTY(uint AssignedValues READ AssignedValues WRITE SetAssignedValues)
    Q_PROPERTY(QString DisplayChecked READ DisplayChecked WRITE SetDisplayChecked)
    Q_PROPERTY(QString DisplayGrayed READ DisplayGrayed WRITE SetDisplayGrayed)
    Q_PROPERTY(QString DisplayUnchecked READ DisplayUnchecked WRITE SetDisplayUnchecked)
    Q_PROPERTY(bool FullFocusRect READ FullFocusRect WRITE SetFullFocusRect)
    Q_PROPERTY(QPixmap Glyph READ Glyph WRITE SetGlyph)
    Q_PROPERTY(int GlyphCount READ GlyphCount WRITE SetGlyphCount)
    Q_PROPERTY(bool ImmediatePost READ ImmediatePost WRITE SetImmediatePost)
    Q_PROPERTY(bool MultiLine READ MultiLine WRITE SetMultiLine)
    Q_PROPERTY(tk::EditEnum::NullStyle NullStyle READ NullStyle WRITE SetNullStyle)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QVariant ValueChecked READ ValueChecked WRITE SetValueChecked)
    Q_PROPERTY(QVariant ValueGrayed READ ValueGrayed WRITE SetValueGrayed)
    Q_PROPERTY(QVariant ValueUnchecked READ ValueUnchecked WRITE SetValueUnchecked)
public:
    explicit TkxCheckBoxProperties(QObject* owner = nullptr);

    tk::EditorClass editorClass() const override;
    void Assign(const tk::CustomEditProperties* source) override;

    bool QueryInterface(const QUuid& iid, void** obj) override;
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }
    void SetAccessFlags(TkxAccessFlags flags) override { m_accessFlags = flags; }
    TkxAccessFlags GetAccessFlags() override { return m_accessFlags; }
};

// The check box with access control. In place, a released mouse button goes
// to the parent's OnMouseUp handler when one is assigned (with the check
// box's own coordinates), and the check box does not handle it itself.
class TkxCustomCheckBox : public TkxAccessControlledEdit<tk::CustomCheckBox, false>
{
    Q_OBJECT
public:
    explicit TkxCustomCheckBox(QWidget* parent = nullptr, bool inPlace = false);

    TkxCheckBoxProperties* Properties() const;
    void SetProperties(TkxCheckBoxProperties* source);

protected:
    void mouseUp(QMouseEvent* event) override;
};

// The published check box that forms name as "TkxCheckBox".
class TkxCheckBox : public TkxCustomCheckBox
{
    Q_OBJECT
    Q_PROPERTY(TkxCheckBoxProperties* Properties READ Properties WRITE SetProperties)
    Q_PROPERTY(tk::CustomEditStyle* Style READ editStyle)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(tk::CustomCheckBox::CheckState State READ State WRITE SetState)
    Q_PROPERTY(QVariant EditValue READ EditValue WRITE SetEditValue)
public:
    explicit TkxCheckBox(QWidget* parent = nullptr, bool inPlace = false);
};

void RegisterKxCheckEdit();
void UnregisterKxCheckEdit();
