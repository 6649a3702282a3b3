/*
 * Declares TkxGroupBox, a tk::CustomGroupBox whose Q_PROPERTY list exposes the toolkit box's
 * settings to Qt's meta-object system, so they can be read and written by name through
 * QObject::property and setProperty. Properties declared without WRITE, such as Constraints,
 * LookAndFeel and the four style objects, hand out sub-objects that are changed in place, not
 * replaced. Colors are carried as quint32 values, and enumerations as the toolkit's ControlEnum
 * types. The class adds nothing beyond its constructor, which is defined in kxGroupBox.cpp.
 */
#pragma once

#include <tk/Buttons.h>

// The library's group box: publishes the toolkit group box's settings (no
// access flags). See tk::CustomGroupBox for which settings take effect.
class TkxGroupBox : public tk::CustomGroupBox
{
    Q_OBJECT
    Q_PROPERTY(tk::ControlEnum::Align Align READ Align WRITE SetAlign)
    Q_PROPERTY(tk::ControlEnum::CaptionAlignment Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(tk::ControlEnum::Anchors Anchors READ Anchors WRITE SetAnchors)
    Q_PROPERTY(tk::ControlEnum::BiDiMode BiDiMode READ BiDiMode WRITE SetBiDiMode)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(quint32 CaptionBkColor READ CaptionBkColor WRITE SetCaptionBkColor)
    Q_PROPERTY(quint32 Color READ Color WRITE SetColor)
    Q_PROPERTY(tk::SizeConstraints* Constraints READ Constraints)
    Q_PROPERTY(bool Ctl3D READ Ctl3D WRITE SetCtl3D)
    Q_PROPERTY(int DragCursor READ DragCursor WRITE SetDragCursor)
    Q_PROPERTY(tk::ControlEnum::DragKind DragKind READ DragKind WRITE SetDragKind)
    Q_PROPERTY(tk::ControlEnum::DragMode DragMode READ DragMode WRITE SetDragMode)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QFont Font READ Font WRITE SetFont)
    Q_PROPERTY(tk::LookAndFeel* LookAndFeel READ LookAndFeel)
    Q_PROPERTY(bool ParentBackground READ ParentBackground WRITE SetParentBackground)
    Q_PROPERTY(bool ParentBiDiMode READ ParentBiDiMode WRITE SetParentBiDiMode)
    Q_PROPERTY(bool ParentColor READ ParentColor WRITE SetParentColor)
    Q_PROPERTY(bool ParentCtl3D READ ParentCtl3D WRITE SetParentCtl3D)
    Q_PROPERTY(bool ParentFont READ ParentFont WRITE SetParentFont)
    Q_PROPERTY(bool ParentShowHint READ ParentShowHint WRITE SetParentShowHint)
    Q_PROPERTY(QMenu* PopupMenu READ PopupMenu WRITE SetPopupMenu)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
    Q_PROPERTY(tk::CustomEditStyle* Style READ Style)
    Q_PROPERTY(tk::CustomEditStyle* StyleDisabled READ StyleDisabled)
    Q_PROPERTY(tk::CustomEditStyle* StyleFocused READ StyleFocused)
    Q_PROPERTY(tk::CustomEditStyle* StyleHot READ StyleHot)
    Q_PROPERTY(int TabOrder READ TabOrder WRITE SetTabOrder)
    Q_PROPERTY(bool TabStop READ TabStop WRITE SetTabStop)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
public:
    // Being explicit keeps a QWidget pointer from turning into a group box implicitly; with no
    // parent, the box is a top-level widget until it is reparented.
    explicit TkxGroupBox(QWidget* parent = nullptr);
};
