#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tk {

// The enter and exit processing of a windowed control: tells its control
// when the input focus moves into it or out of it inside its window, that
// is when the window's focus widget (the one that gets the focus back when
// the window is active again) enters or leaves the control. A message box
// or another application taking the focus moves nothing; neither does the
// control's own popup. Child of its control; says nothing once the control
// has begun to be destroyed (stop() it first thing in the destructor).
// GUI thread only.
class FocusWithin : public QObject
{
    Q_OBJECT
public:
    explicit FocusWithin(QWidget* control);

    // The window's focus widget is the control or inside it.
    bool isInside() const { return m_inside; }
    // No more notifications (the control is going).
    void stop();

signals:
    void entered();
    void left();

private:
    void check();

    QWidget* m_control; // not owned: the parent
    QMetaObject::Connection m_link;
    bool m_inside = false;
};

} // namespace tk
