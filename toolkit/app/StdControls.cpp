/*
 * Qt widgets and a timer used as the toolkit's standard controls, plus registerStandardClasses,
 * which enters them and several plain Qt classes into ClassRegistry under the names form files
 * use. Label can widen to fit its text and finds its focus control by object name once the window
 * exists. SpeedButton never takes focus and joins an exclusive group shared with siblings of the
 * same group index. Timer keeps its own enabled flag, so interval changes restart it only while
 * enabled.
 */
#include "tk/StdControls.h"

#include "tk/ButtonAccessible.h"
#include "tk/ClassRegistry.h"
#include "tk/DataSource.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

namespace tk {

Panel::Panel(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
}

Label::Label(QWidget* parent) : QLabel(parent) {}

void Label::SetText(const QString& text)
{
    setText(text);
    fitText();
}

void Label::SetAutoSize(bool on)
{
    m_autoSize = on;
    fitText();
}

// Once a buddy is resolved its actual name is returned; until then, the name still waiting to be
// resolved.
QString Label::FocusControlName() const
{
    return buddy() ? buddy()->objectName() : m_focusControlName;
}

void Label::SetFocusControlName(const QString& name)
{
    m_focusControlName = name;
    setBuddy(nullptr);
    resolveFocusControl();
}

// The named control may not exist yet while the form is loading, so the lookup is retried when the
// label is polished, which happens before it is first shown. The search covers the whole window,
// not only siblings.
void Label::resolveFocusControl()
{
    if (buddy() || m_focusControlName.isEmpty())
        return;
    if (auto* control = window()->findChild<QWidget*>(m_focusControlName))
        setBuddy(control);
}

bool Label::event(QEvent* event)
{
    if (event->type() == QEvent::Polish)
        resolveFocusControl();
    return QLabel::event(event);
}

void Label::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitText();
}

void Label::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fitText();
}

// needed is the text width plus the margin on both sides plus one: text 40 pixels wide with margin
// 2 gives 40+4+1 = 45. The label only grows, never shrinks. m_fitting stops the resize from
// re-entering through resizeEvent.
void Label::fitText()
{
    if (!m_autoSize || m_fitting)
        return;
    const int needed = fontMetrics().horizontalAdvance(text()) + 2 * margin() + 1;
    if (width() < needed) {
        m_fitting = true;
        resize(needed, height());
        m_fitting = false;
    }
}

SpeedButton::SpeedButton(QWidget* parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    answerClicksForAssistiveTechnology(staticMetaObject);
}

bool SpeedButton::event(QEvent* event)
{
    // Qt's own handling clicks a tenth of a second later, from a timer that
    // may fire inside a dialog opened meanwhile; the shortcut clicks now.
    if (event->type() == QEvent::Shortcut) {
        // A shortcut shared by several controls is ambiguous; it is consumed without clicking.
        if (!static_cast<QShortcutEvent*>(event)->isAmbiguous())
            clickAsUser(this);
        return true;
    }
    return QToolButton::event(event);
}

// Index 0 means no group and not checkable. Groups are found by the name speedButtonGroupN among
// the parent's direct children and created on first use. Buttons with the same index under one
// parent therefore share one exclusive group, while a button without a parent joins none.
void SpeedButton::SetGroupIndex(int index)
{
    if (index == m_groupIndex)
        return;
    if (auto* old = group())
        old->removeButton(this);
    m_groupIndex = index;
    setCheckable(index != 0);
    if (index == 0 || !parent())
        return;
    const QString name = QStringLiteral("speedButtonGroup%1").arg(index);
    auto* g = parent()->findChild<QButtonGroup*>(name, Qt::FindDirectChildrenOnly);
    if (!g) {
        g = new QButtonGroup(parent());
        g->setObjectName(name);
        g->setExclusive(true);
    }
    g->addButton(this);
}

// Pressing a button down makes it checkable even when its group index is 0.
void SpeedButton::SetDown(bool down)
{
    if (!isCheckable())
        setCheckable(true);
    setChecked(down);
}

Timer::Timer(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &Timer::OnTimer);
}

// While enabled, start restarts the countdown from zero, even when the interval is unchanged.
void Timer::SetInterval(int ms)
{
    m_timer.setInterval(ms);
    if (m_enabled)
        m_timer.start();
}

// A non-positive interval keeps the timer stopped but still records the enabled state, so a later
// SetInterval call can start it.
void Timer::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (enabled && m_timer.interval() > 0)
        m_timer.start();
    else
        m_timer.stop();
}

// The names must match the "class" values in form files exactly. TDataSource is registered with
// its own factory function instead of the template.
void registerStandardClasses()
{
    auto& r = ClassRegistry::instance();
    r.registerClass<Panel>(QStringLiteral("TPanel"));
    r.registerClass<Label>(QStringLiteral("TLabel"));
    r.registerClass<SpeedButton>(QStringLiteral("TSpeedButton"));
    r.registerClass<Timer>(QStringLiteral("TTimer"));
    r.registerClass<QComboBox>(QStringLiteral("TComboBox"));
    r.registerClass<QPushButton>(QStringLiteral("TButton"));
    r.registerClass<QGroupBox>(QStringLiteral("TGroupBox"));
    r.registerClass<QRadioButton>(QStringLiteral("TRadioButton"));
    r.registerClass<QLineEdit>(QStringLiteral("TEdit"));
    r.registerClass<QTableView>(QStringLiteral("TTableView"));
    r.registerClass(QStringLiteral("TDataSource"), &DataSource::create);
}

} // namespace tk
