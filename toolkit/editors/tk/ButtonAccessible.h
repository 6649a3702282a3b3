#pragma once

#include <QMetaObject>

#include <QString>

class QAbstractButton;

namespace tk {

// A caption as it reads: "&&" is one "&", a single "&" only marks the mnemonic.
QString withoutMnemonics(const QString& text);

// A click that does not come from the mouse (the button's shortcut,
// assistive technology) does what a click of the mouse does: the button is
// pressed as a click presses it and its clicked() handlers run at once.
// Like the mouse it does nothing while the button is disabled or hidden, or
// while a modal dialog blocks the button's window. True when it clicked.
bool clickAsUser(QAbstractButton* button);

// Assistive technology sees the buttons of class `cls` (and of its
// subclasses) as Qt sees its own: their caption as the name, a tick box or
// radio button that shows whether it is pressed, the shortcut as the key
// binding. But the action it offers is a real click through clickAsUser(),
// which runs the button's handlers: Qt's own "Toggle" action only flips the
// state, so a handler on clicked() would never hear of it. The click runs
// after the request has been answered, so that a dialog the handler opens
// does not hold up the assistive technology that asked. For buttons whose
// handlers hang on clicked(). Calling it again for a class does nothing more.
void answerClicksForAssistiveTechnology(const QMetaObject& cls);

} // namespace tk
