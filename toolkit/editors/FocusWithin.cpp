#include "tk/FocusWithin.h"

#include <QApplication>
#include <QWidget>

namespace tk {

FocusWithin::FocusWithin(QWidget* control) : QObject(control), m_control(control)
{
    m_link = connect(qApp, &QApplication::focusChanged, this, [this] { check(); });
}

void FocusWithin::stop()
{
    disconnect(m_link);
    m_inside = false;
}

void FocusWithin::check()
{
    // The window's own record of its focus widget, not the application's:
    // the application's focus leaves for a message box, a popup or another
    // program while the window keeps its focus widget.
    const QWidget* focus = m_control->window()->focusWidget();
    const bool inside = focus && (focus == m_control || m_control->isAncestorOf(focus));
    if (inside == m_inside)
        return;
    m_inside = inside;
    if (inside)
        emit entered();
    else
        emit left();
}

} // namespace tk
