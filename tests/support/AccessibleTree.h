#pragma once

#include <QAccessible>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

// The window as assistive technology reads it, through Qt's accessibility
// interfaces (what the desktop's accessibility bus serves).
namespace kxtest {

QAccessibleInterface* accessibleOf(QObject* object);

// One line per node, indented by depth: role, name, value, description and
// the states that matter here. For logs and failure messages.
QString accessibleTree(QAccessibleInterface* root);

// The visible nodes under `root` that a user can act on (focus it, press it,
// edit it) and that have no name, one line each.
QStringList namelessControls(QAccessibleInterface* root);

// The accessible action that clicks a button ("Toggle" or "Press"), done
// as a screen reader's user does it; false when the node offers none.
bool doClickAction(QObject* button);

} // namespace kxtest
