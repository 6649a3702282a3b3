/*
 * Gives assistive technology a click action on buttons of registered classes.
 * answerClicksForAssistiveTechnology records a class name in a function-local set shared with the
 * factory, and installs the factory when it adds the first name. Qt's accessibility layer then
 * calls factory when it needs an interface for an object; factory answers with a
 * ClickButtonAccessible only for registered class names whose object is a QAbstractButton. That
 * interface reports role, name, key binding and pressed or checked state, and runs its press or
 * toggle action through clickAsUser.
 */
#include "tk/ButtonAccessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QRadioButton>
#include <QSet>

namespace tk {

namespace {

class ClickButtonAccessible : public QAccessibleWidget
{
public:
    explicit ClickButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button) {}

    // Asked each time: a speed button becomes a toggle when it joins a group.
    QAccessible::Role role() const override
    {
        // Radio buttons are tested first: they are checkable too and would otherwise be reported
        // as check boxes.
        if (qobject_cast<QRadioButton*>(button()))
            return QAccessible::RadioButton;
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // An explicit accessible name wins over the caption; the caption is stripped of
            // mnemonic markers.
            if (!widget()->accessibleName().isEmpty())
                return widget()->accessibleName();
            return withoutMnemonics(button()->text());
        case QAccessible::Accelerator:
            return button()->shortcut().toString(QKeySequence::NativeText);
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled button offers no click action; the base widget's actions always follow.
        if (widget()->isEnabled())
            names << clickAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        // Any other action name is left to the base widget.
        if (name != clickAction())
            return QAccessibleWidget::doAction(name);
        // Queued: the request is answered before a handler's dialog opens.
        QMetaObject::invokeMethod(
            button(), [b = button()] { clickAsUser(b); }, Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == clickAction() && !button()->shortcut().isEmpty())
            return {button()->shortcut().toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    // Chosen at call time, so a button made checkable later offers toggle instead of press.
    QString clickAction() const { return button()->isCheckable() ? toggleAction() : pressAction(); }
};

QSet<QString>& answeredClasses()
{
    // One set for the program's life, filled by answerClicksForAssistiveTechnology and read by
    // factory.
    static QSet<QString> classes;
    return classes;
}

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // Null for an unregistered class lets another factory or Qt's default interface answer.
    if (!answeredClasses().contains(className))
        return nullptr;
    auto* button = qobject_cast<QAbstractButton*>(object);
    return button ? new ClickButtonAccessible(button) : nullptr;
}

} // namespace

QString withoutMnemonics(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // An ampersand is dropped and the character after it kept: "Save &As" gives "Save As", "a&&b"
    // gives "a&b". A trailing ampersand has no successor and is kept.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text.at(i);
    }
    return out;
}

bool clickAsUser(QAbstractButton* button)
{
    // False means nothing was clicked: the button is null, disabled or hidden.
    if (!button || !button->isEnabled() || !button->isVisible())
        return false;
    const QWidget* modal = QApplication::activeModalWidget();
    // While a modal window is open, only a button inside that same window may be clicked.
    if (modal && modal != button->window())
        return false;
    button->click();
    return true;
}

void answerClicksForAssistiveTechnology(const QMetaObject& cls)
{
    const QString name = QString::fromLatin1(cls.className());
    // Installed only while the set is still empty, so repeated registrations add no second
    // factory; a name already present is not added twice.
    if (answeredClasses().isEmpty())
        QAccessible::installFactory(&factory);
    answeredClasses().insert(name);
}

} // namespace tk
