/*
 * Building blocks shared by the button and group-box controls. LookAndFeel holds a kind and a
 * native-style flag and emits Changed only when one of them really changes; CustomButton turns the
 * flat kinds into a flat push button. SizeConstraints pushes its four limits to its control on
 * every setter, a maximum of zero or less meaning no limit. CustomGroupBox owns constraints, a
 * look-and-feel, four edit styles and a FocusWithin watcher; it builds its palette from the
 * parent's, the main style and its own colour, and relays clicks, context menus and focus entering
 * or leaving its controls as signals.
 */
#include "tk/Buttons.h"

#include "tk/ButtonAccessible.h"
#include "tk/FocusWithin.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>

namespace tk {

LookAndFeel::LookAndFeel(QObject* owner) : QObject(owner) {}

void LookAndFeel::SetKind(LookAndFeelKind kind)
{
    // An equal value returns early, so listeners never re-apply for nothing.
    if (kind == m_kind)
        return;
    m_kind = kind;
    emit Changed();
}

void LookAndFeel::SetNativeStyle(bool native)
{
    if (native == m_native)
        return;
    m_native = native;
    emit Changed();
}

CustomButton::CustomButton(QWidget* parent)
    : QPushButton(parent), m_lookAndFeel(new tk::LookAndFeel(this))
{
    m_lookAndFeel->setObjectName(QStringLiteral("LookAndFeel"));
    // Off so that taking the focus does not make this button a dialog's default.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &CustomButton::OnClick);
    connect(m_lookAndFeel, &LookAndFeel::Changed, this, &CustomButton::applyLookAndFeel);
}

void CustomButton::setVisible(bool visible)
{
    const bool wasShown = !isHidden();
    QPushButton::setVisible(visible);
    // isHidden is compared before and after, so visibilityChanged runs only on a real switch:
    // calling setVisible(true) twice calls it once.
    if (wasShown != !isHidden())
        visibilityChanged();
}

void CustomButton::applyLookAndFeel()
{
    const auto k = m_lookAndFeel->Kind();
    // Only lfFlat and lfUltraFlat give a flat button; every other kind gives a raised one.
    setFlat(k == LookAndFeel::lfFlat || k == LookAndFeel::lfUltraFlat);
}

RadioButton::RadioButton(QWidget* parent)
    : QRadioButton(parent), m_lookAndFeel(new tk::LookAndFeel(this))
{
    m_lookAndFeel->setObjectName(QStringLiteral("LookAndFeel"));
    connect(this, &QRadioButton::clicked, this, &RadioButton::OnClick);
    // Runs on each construction; only the first registration installs the factory.
    answerClicksForAssistiveTechnology(staticMetaObject);
}

// Parented to the control, so it is destroyed with it.
SizeConstraints::SizeConstraints(QWidget* control) : QObject(control), m_control(control) {}

void SizeConstraints::SetMinWidth(int v)
{
    m_minW = v;
    apply();
}
void SizeConstraints::SetMinHeight(int v)
{
    m_minH = v;
    apply();
}
void SizeConstraints::SetMaxWidth(int v)
{
    m_maxW = v;
    apply();
}
void SizeConstraints::SetMaxHeight(int v)
{
    m_maxH = v;
    apply();
}

void SizeConstraints::apply()
{
    m_control->setMinimumSize(m_minW, m_minH);
    // A maximum of zero or less means no limit: SetMaxWidth(0) leaves the width unbounded.
    // Minimums are passed as they are.
    m_control->setMaximumSize(m_maxW > 0 ? m_maxW : QWIDGETSIZE_MAX,
                              m_maxH > 0 ? m_maxH : QWIDGETSIZE_MAX);
}

CustomGroupBox::CustomGroupBox(QWidget* parent)
    : QGroupBox(parent), m_constraints(new SizeConstraints(this)),
      m_lookAndFeel(new tk::LookAndFeel(this)), m_style(new EditStyle(this)),
      m_styleDisabled(new EditStyle(this)), m_styleFocused(new EditStyle(this)),
      m_styleHot(new EditStyle(this)), m_focus(new FocusWithin(this))
{
    m_constraints->setObjectName(QStringLiteral("Constraints"));
    m_lookAndFeel->setObjectName(QStringLiteral("LookAndFeel"));
    m_style->setObjectName(QStringLiteral("Style"));
    m_styleDisabled->setObjectName(QStringLiteral("StyleDisabled"));
    m_styleFocused->setObjectName(QStringLiteral("StyleFocused"));
    m_styleHot->setObjectName(QStringLiteral("StyleHot"));
    // Only the main style re-applies the colour; the disabled, focused and hot styles are not
    // watched here.
    connect(m_style, &CustomEditStyle::Changed, this, &CustomGroupBox::applyColor);
    // Focus entering or leaving the box's controls.
    connect(m_focus, &FocusWithin::entered, this, &CustomGroupBox::OnEnter);
    connect(m_focus, &FocusWithin::left, this, &CustomGroupBox::OnExit);
}

CustomGroupBox::~CustomGroupBox()
{
    // Runs in the box's own destructor, before QWidget's destructor deletes the children, while
    // the box is still whole.
    m_focus->stop();
}

void CustomGroupBox::SetAlignment(ControlEnum::CaptionAlignment a)
{
    // The requested alignment is kept as given; only its horizontal part reaches Qt, so
    // alBottomRight shows right-aligned at the top and unlisted kinds fall to the left.
    m_alignment = a;
    // Qt places the caption along the top only.
    switch (a) {
    case ControlEnum::alTopCenter:
    case ControlEnum::alBottomCenter:
    case ControlEnum::alCenterCenter:
        setAlignment(Qt::AlignHCenter);
        break;
    case ControlEnum::alTopRight:
    case ControlEnum::alBottomRight:
        setAlignment(Qt::AlignRight);
        break;
    default:
        setAlignment(Qt::AlignLeft);
        break;
    }
}

void CustomGroupBox::SetColor(tk::Color c)
{
    m_color = c;
    m_parentColor = false;
    applyColor();
}

void CustomGroupBox::SetParentColor(bool v)
{
    m_parentColor = v;
    applyColor();
}

void CustomGroupBox::applyColor()
{
    // Starts from the parent's palette (the application's without a parent). Window colour
    // priority: an assigned style colour, then the box's own colour unless parent colour is on,
    // else the parent's.
    QPalette pal = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    if (m_style->isAssigned(CustomEditStyle::svColor))
        pal.setColor(QPalette::Window, toQColor(m_style->Color(), pal));
    else if (!m_parentColor)
        pal.setColor(QPalette::Window, toQColor(m_color, pal));
    if (m_style->isAssigned(CustomEditStyle::svTextColor))
        pal.setColor(QPalette::WindowText, toQColor(m_style->TextColor(), pal));
    setPalette(pal);
    // Background filling is switched on only when the box has a window colour of its own.
    if (!m_parentColor || m_style->isAssigned(CustomEditStyle::svColor))
        setAutoFillBackground(true);
}

void CustomGroupBox::SetFont(const QFont& f)
{
    setFont(f);
    // An explicit font clears the parent-font flag; SetParentFont(false) leaves the current font
    // as it is.
    m_parentFont = false;
}

void CustomGroupBox::SetParentFont(bool v)
{
    m_parentFont = v;
    if (v)
        setFont(QFont());
}

void CustomGroupBox::SetBiDiMode(ControlEnum::BiDiMode m)
{
    m_biDiMode = m;
    // Only bdRightToLeft flips the layout; every other mode is left to right.
    setLayoutDirection(m == ControlEnum::bdRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

void CustomGroupBox::mouseReleaseEvent(QMouseEvent* e)
{
    QGroupBox::mouseReleaseEvent(e);
    // A left release outside the box is no click, so pressing and dragging out cancels it.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit OnClick();
}

void CustomGroupBox::contextMenuEvent(QContextMenuEvent* e)
{
    // OnContextPopup is emitted first with the local position; an assigned popup menu then
    // replaces the default handling.
    emit OnContextPopup(e->pos());
    if (m_popupMenu)
        m_popupMenu->popup(e->globalPos());
    else
        QGroupBox::contextMenuEvent(e);
}

} // namespace tk
