#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Answers the real modal dialogs a test sets off: each step waits for the
// next modal widget, records what it shows and acts on it. Steps run from a
// timer inside the dialog's own event loop, so the code under test sees real
// QMessageBox / QInputDialog answers.
namespace kxtest {

struct SeenDialog
{
    QString className;
    QString title;
    QString text;
    QStringList buttons;
    int icon = 0;          // QMessageBox::Icon for message boxes
    QString defaultButton; // text of the default button
    QString inputText;     // the input dialog's field
    QString selectedText;  // the selected part of the field
    int maxLength = -1;
};

// Describes the modal widget now showing.
SeenDialog describe(QWidget* dialog);

// Queues `action` to run on the next modal dialog; `seen` receives its description.
void onNextDialog(std::function<void(QWidget* dialog)> action, SeenDialog* seen = nullptr);

// Drops every queued action that has not run yet.
void cancelPending();

// Common actions.
void clickButton(QWidget* dialog, const QString& text); // by button text, mnemonics ignored
void pressKey(QWidget* dialog, int key);
void closeWindow(QWidget* dialog);
void setInputText(QWidget* dialog, const QString& text); // typed, any characters
// A file dialog (the widget-based QFileDialog): types `path` into its file
// name field and clicks its accept button ("Save" or "Open").
void chooseFile(QWidget* dialog, const QString& path);

// Runs the event loop until no modal dialog is pending or `ms` have passed.
bool waitForNoDialog(int ms = 5000);

} // namespace kxtest
