#pragma once

#include "tk/Error.h"

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace tk {

// The application object: the title that the task bar and the standard error
// report show, and the executable's folder, from which the catalogue is read.
// One per process, set up by the entry point before any window exists.
class Application
{
public:
    static QString Title();
    static void SetTitle(const QString& title);

    // The standard error report: a modal box with the error icon, titled with
    // the application title, the text with a full stop appended when its last
    // character sorts after ".", and one OK button.
    static void ShowException(const std::exception& e);
    static void ShowExceptionText(const QString& text);
    static QString ReportText(const QString& text);

    // The application's main window, which owns every dialog the program
    // shows (also while another window is active); not owned. The first window
    // that asks becomes it; it stops being it when destroyed. Widget part only.
    static QWidget* MainForm();
    static void SetMainForm(QWidget* window);

    // Folder of the running executable; the working directory plays no part.
    static QString ExecutableDir();
    // Tests only: makes ExecutableDir() answer `dir` (empty text restores the real one).
    static void SetExecutableDirForTesting(const QString& dir);
};

// Runs a window handler so that no exception ever reaches Qt: an escaping error
// ends the handler and is shown by the standard error report.
//
// A handler that another handler sets off synchronously (a selection made in
// code fires the chooser's change handler) belongs to the outer one: its error
// is kept, the Qt code that emitted the signal returns normally, and
// rethrowNestedError() raises it again in the outer handler right after the
// call that fired it, as if it had propagated. An error kept and never raised
// again is reported when the outer handler ends. Modal dialogs open an
// EventLoopScope, inside which handlers are outermost again.
void guard(const std::function<void()>& handler);
void rethrowNestedError();

class EventLoopScope
{
public:
    EventLoopScope();
    ~EventLoopScope();
    EventLoopScope(const EventLoopScope&) = delete;
    EventLoopScope& operator=(const EventLoopScope&) = delete;

private:
    void* m_saved;
};

} // namespace tk
