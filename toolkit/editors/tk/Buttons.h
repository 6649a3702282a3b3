#pragma once

#include "tk/EditStyles.h"

#include <QGroupBox>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace tk {

class FocusWithin;

// The toolkit look of a control. The button draws flat for the flat kinds;
// the others are the platform's own look.
class LookAndFeel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(LookAndFeelKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(bool NativeStyle READ NativeStyle WRITE SetNativeStyle)
public:
    enum LookAndFeelKind
    {
        lfFlat,
        lfStandard,
        lfUltraFlat,
        lfOffice11
    };
    Q_ENUM(LookAndFeelKind)

    explicit LookAndFeel(QObject* owner = nullptr);
    LookAndFeelKind Kind() const { return m_kind; }
    void SetKind(LookAndFeelKind kind);
    bool NativeStyle() const { return m_native; }
    void SetNativeStyle(bool native);

signals:
    void Changed();

private:
    LookAndFeelKind m_kind = lfStandard;
    bool m_native = false;
};

// A push button. A change of its visibility runs visibilityChanged(), the
// hook a library button overrides. Owns its LookAndFeel.
class CustomButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CustomButton(QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    bool Default() const { return isDefault(); }
    void SetDefault(bool d) { setDefault(d); }
    // Escape presses a Cancel button of a dialog; stored (no dialog here uses it).
    bool Cancel() const { return m_cancel; }
    void SetCancel(bool c) { m_cancel = c; }
    // The result a modal dialog ends with; stored.
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int r) { m_modalResult = r; }
    QPixmap Glyph() const { return icon().pixmap(iconSize()); }
    void SetGlyph(const QPixmap& glyph) { setIcon(QIcon(glyph)); }
    tk::LookAndFeel* LookAndFeel() const { return m_lookAndFeel; }

    void setVisible(bool visible) override;

signals:
    void OnClick();

protected:
    virtual void visibilityChanged() {}

private:
    void applyLookAndFeel();

    tk::LookAndFeel* m_lookAndFeel; // owned (child)
    bool m_cancel = false;
    int m_modalResult = 0;
};

// A radio button with the toolkit's published settings. Radio buttons of
// one parent are mutually exclusive. Assistive technology selects it with a
// click, so OnClick hears of it (tk::answerClicksForAssistiveTechnology).
class RadioButton : public QRadioButton
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(tk::LookAndFeel* LookAndFeel READ LookAndFeel)
public:
    explicit RadioButton(QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
    tk::LookAndFeel* LookAndFeel() const { return m_lookAndFeel; }

signals:
    void OnClick();

private:
    tk::LookAndFeel* m_lookAndFeel; // owned (child)
};

// Size limits of a control; 0 means none.
class SizeConstraints : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int MinWidth READ MinWidth WRITE SetMinWidth)
    Q_PROPERTY(int MinHeight READ MinHeight WRITE SetMinHeight)
    Q_PROPERTY(int MaxWidth READ MaxWidth WRITE SetMaxWidth)
    Q_PROPERTY(int MaxHeight READ MaxHeight WRITE SetMaxHeight)
public:
    explicit SizeConstraints(QWidget* control);
    int MinWidth() const { return m_minW; }
    void SetMinWidth(int v);
    int MinHeight() const { return m_minH; }
    void SetMinHeight(int v);
    int MaxWidth() const { return m_maxW; }
    void SetMaxWidth(int v);
    int MaxHeight() const { return m_maxH; }
    void SetMaxHeight(int v);

private:
    void apply();
    QWidget* m_control; // not owned: the owner
    int m_minW = 0, m_minH = 0, m_maxW = 0, m_maxH = 0;
};

// Common enumerations of the controls' published settings.
class ControlEnum
{
    Q_GADGET
public:
    enum Align
    {
        alNone,
        alTop,
        alBottom,
        alLeft,
        alRight,
        alClient,
        alCustom
    };
    Q_ENUM(Align)
    enum Anchor
    {
        akLeft = 0x1,
        akTop = 0x2,
        akRight = 0x4,
        akBottom = 0x8
    };
    Q_DECLARE_FLAGS(Anchors, Anchor)
    Q_FLAG(Anchors)
    enum BiDiMode
    {
        bdLeftToRight,
        bdRightToLeft,
        bdRightToLeftNoAlign,
        bdRightToLeftReadingOnly
    };
    Q_ENUM(BiDiMode)
    enum DragKind
    {
        dkDrag,
        dkDock
    };
    Q_ENUM(DragKind)
    enum DragMode
    {
        dmManual,
        dmAutomatic
    };
    Q_ENUM(DragMode)
    enum CaptionAlignment
    {
        alTopLeft,
        alTopCenter,
        alTopRight,
        alBottomLeft,
        alBottomCenter,
        alBottomRight,
        alLeftTop,
        alLeftCenter,
        alLeftBottom,
        alRightTop,
        alRightCenter,
        alRightBottom,
        alCenterCenter
    };
    Q_ENUM(CaptionAlignment)
};

// A group box. Settings with a Qt notion take effect (caption, caption
// alignment along the top, colour, font, enabled, visible, tab stop, size
// constraints, reading direction, popup menu, background); the others
// (Align, Anchors, Ctl3D, drag and dock settings, CaptionBkColor, ShowHint,
// TabOrder, the Parent* switches but ParentBackground/ParentColor/ParentFont)
// are stored and returned. Owns its styles, LookAndFeel and constraints.
class CustomGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit CustomGroupBox(QWidget* parent = nullptr);
    ~CustomGroupBox() override;

    QString Caption() const { return title(); }
    void SetCaption(const QString& caption) { setTitle(caption); }
    ControlEnum::CaptionAlignment Alignment() const { return m_alignment; }
    void SetAlignment(ControlEnum::CaptionAlignment a);
    tk::Color Color() const { return m_color; }
    void SetColor(tk::Color c);
    bool ParentColor() const { return m_parentColor; }
    void SetParentColor(bool v);
    bool ParentBackground() const { return !autoFillBackground(); }
    void SetParentBackground(bool v) { setAutoFillBackground(!v); }
    QFont Font() const { return font(); }
    void SetFont(const QFont& f);
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool v);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool v) { setEnabled(v); }
    bool Visible() const { return !isHidden(); }
    void SetVisible(bool v) { setVisible(v); }
    bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
    void SetTabStop(bool v) { setFocusPolicy(v ? Qt::TabFocus : Qt::NoFocus); }
    ControlEnum::BiDiMode BiDiMode() const { return m_biDiMode; }
    void SetBiDiMode(ControlEnum::BiDiMode m);
    QMenu* PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(QMenu* menu) { m_popupMenu = menu; }
    SizeConstraints* Constraints() const { return m_constraints; }
    tk::LookAndFeel* LookAndFeel() const { return m_lookAndFeel; }
    CustomEditStyle* Style() const { return m_style; }
    CustomEditStyle* StyleDisabled() const { return m_styleDisabled; }
    CustomEditStyle* StyleFocused() const { return m_styleFocused; }
    CustomEditStyle* StyleHot() const { return m_styleHot; }

    // Stored and returned.
    ControlEnum::Align Align() const { return m_align; }
    void SetAlign(ControlEnum::Align a) { m_align = a; }
    ControlEnum::Anchors Anchors() const { return m_anchors; }
    void SetAnchors(ControlEnum::Anchors a) { m_anchors = a; }
    tk::Color CaptionBkColor() const { return m_captionBkColor; }
    void SetCaptionBkColor(tk::Color c) { m_captionBkColor = c; }
    bool Ctl3D() const { return m_ctl3D; }
    void SetCtl3D(bool v) { m_ctl3D = v; }
    bool ParentCtl3D() const { return m_parentCtl3D; }
    void SetParentCtl3D(bool v) { m_parentCtl3D = v; }
    bool ParentBiDiMode() const { return m_parentBiDiMode; }
    void SetParentBiDiMode(bool v) { m_parentBiDiMode = v; }
    bool ParentShowHint() const { return m_parentShowHint; }
    void SetParentShowHint(bool v) { m_parentShowHint = v; }
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool v) { m_showHint = v; }
    int DragCursor() const { return m_dragCursor; }
    void SetDragCursor(int c) { m_dragCursor = c; }
    ControlEnum::DragKind DragKind() const { return m_dragKind; }
    void SetDragKind(ControlEnum::DragKind k) { m_dragKind = k; }
    ControlEnum::DragMode DragMode() const { return m_dragMode; }
    void SetDragMode(ControlEnum::DragMode m) { m_dragMode = m; }
    int TabOrder() const { return m_tabOrder; }
    void SetTabOrder(int o) { m_tabOrder = o; }

signals:
    void OnClick();
    void OnContextPopup(const QPoint& pos);
    // The focus moved into or out of the box inside its window.
    void OnEnter();
    void OnExit();
    // There are no drag sources or dock sites here; never emitted.
    void OnDragDrop();
    void OnDragOver();
    void OnEndDock();
    void OnEndDrag();
    void OnStartDock();
    void OnStartDrag();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void applyColor();

    ControlEnum::CaptionAlignment m_alignment = ControlEnum::alTopLeft;
    tk::Color m_color = clBtnFace;
    bool m_parentColor = true;
    bool m_parentFont = true;
    ControlEnum::BiDiMode m_biDiMode = ControlEnum::bdLeftToRight;
    QPointer<QMenu> m_popupMenu;      // not owned
    SizeConstraints* m_constraints;   // owned (child)
    tk::LookAndFeel* m_lookAndFeel;   // owned (child)
    CustomEditStyle* m_style;         // owned (child)
    CustomEditStyle* m_styleDisabled; // owned (child)
    CustomEditStyle* m_styleFocused;  // owned (child)
    CustomEditStyle* m_styleHot;      // owned (child)
    FocusWithin* m_focus;             // owned (child)
    ControlEnum::Align m_align = ControlEnum::alNone;
    ControlEnum::Anchors m_anchors = ControlEnum::Anchors(ControlEnum::akLeft | ControlEnum::akTop);
    tk::Color m_captionBkColor = clBtnFace;
    bool m_ctl3D = true, m_parentCtl3D = true, m_parentBiDiMode = true, m_parentShowHint = true;
    bool m_showHint = false;
    int m_dragCursor = -12;
    ControlEnum::DragKind m_dragKind = ControlEnum::dkDrag;
    ControlEnum::DragMode m_dragMode = ControlEnum::dmManual;
    int m_tabOrder = -1;
};

} // namespace tk

Q_DECLARE_OPERATORS_FOR_FLAGS(tk::ControlEnum::Anchors)
