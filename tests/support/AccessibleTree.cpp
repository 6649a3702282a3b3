/*
 * Walks a Qt accessibility tree depth first in two ways: as indented text for logs, and as a list
 * of visible input controls that carry no name. It also clicks a button through its accessible
 * actions. Both walks stop at null or invalid nodes and below depth 40, and the nameless walk also
 * skips an invisible node together with everything under it. accessibleOf turns a QObject into the
 * root interface that the walks take.
 */
#include "AccessibleTree.h"

#include <QAccessibleActionInterface>
#include <QMetaEnum>
#include <QObject>

namespace kxtest {

namespace {

// Falls back to the role's number when the meta-enum has no key for the value.
QString roleName(QAccessible::Role role)
{
    const QMetaEnum e = QMetaEnum::fromType<QAccessible::Role>();
    const char* key = e.valueToKey(role);
    return key ? QString::fromLatin1(key) : QString::number(role);
}

// Flags are joined in a fixed order. A focusable, focused node gives "focusable,focused", and a
// node with none of these flags gives an empty string, which walk uses to leave out the brackets.
QString states(const QAccessible::State& s)
{
    QStringList out;
    if (s.focusable)
        out << "focusable";
    if (s.focused)
        out << "focused";
    if (s.checked)
        out << "checked";
    if (s.pressed)
        out << "pressed";
    if (s.disabled)
        out << "disabled";
    if (s.invisible)
        out << "invisible";
    return out.join(',');
}

void walk(QAccessibleInterface* node, int depth, QStringList& lines)
{
    // The depth limit bounds the recursion at 41 levels, so a tree that never ends cannot exhaust
    // the stack.
    if (!node || !node->isValid() || depth > 40)
        return;
    QString line = QString(depth * 2, QLatin1Char(' ')) + roleName(node->role()) + " \"" +
                   node->text(QAccessible::Name) + "\"";
    const QString value = node->text(QAccessible::Value);
    // The value is shown only when it adds something to the name, so a field whose value equals
    // its name is not printed twice.
    if (!value.isEmpty() && value != node->text(QAccessible::Name))
        line += " value=\"" + value + "\"";
    const QString description = node->text(QAccessible::Description);
    if (!description.isEmpty())
        line += " description=\"" + description + "\"";
    const QString st = states(node->state());
    if (!st.isEmpty())
        line += " [" + st + "]";
    lines << line;
    // Each level indents two more spaces: the root starts at column 0 and its children at column
    // 2.
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), depth + 1, lines);
}

// Roles of controls that take input of their own.
bool isControlRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::EditableText:
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
        return true;
    default:
        return false;
    }
}

void collectNameless(QAccessibleInterface* node, int depth, QStringList& out)
{
    // Returning on an invisible node also skips its whole subtree, so controls inside a hidden
    // container are never listed.
    if (!node || !node->isValid() || depth > 40 || node->state().invisible)
        return;
    // The name is trimmed, so a name made only of spaces counts as no name.
    if (isControlRole(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty()) {
        QObject* o = node->object();
        // Without an object behind the node, the line is the role followed by a single space.
        out << roleName(node->role()) + " " +
                   (o ? QString::fromLatin1(o->metaObject()->className()) + " \"" +
                            o->objectName() + "\""
                      : QString());
    }
    for (int i = 0; i < node->childCount(); ++i)
        collectNameless(node->child(i), depth + 1, out);
}

} // namespace

QAccessibleInterface* accessibleOf(QObject* object)
{
    // A null object gives a null root, which both walks treat as an empty tree.
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

QString accessibleTree(QAccessibleInterface* root)
{
    QStringList lines;
    walk(root, 0, lines);
    return lines.join('\n');
}

QStringList namelessControls(QAccessibleInterface* root)
{
    QStringList out;
    collectNameless(root, 0, out);
    return out;
}

bool doClickAction(QObject* button)
{
    QAccessibleInterface* node = accessibleOf(button);
    QAccessibleActionInterface* actions = node ? node->actionInterface() : nullptr;
    if (!actions)
        return false;
    // The first name in the node's own order that is toggle or press is done. Any other action,
    // such as set focus, is passed over.
    for (const QString& name : actions->actionNames()) {
        if (name == QAccessibleActionInterface::toggleAction() ||
            name == QAccessibleActionInterface::pressAction()) {
            actions->doAction(name);
            return true;
        }
    }
    return false;
}

} // namespace kxtest
