/*
 * Keeps the main window in a shared pointer and shows errors in a message box titled with the
 * application title. guard runs a handler and reports whatever it throws. When guards nest, only
 * the outermost one reports; an inner guard parks the first escaped exception in the outer frame,
 * where rethrowNestedError or the outer guard picks it up. EventLoopScope hides the current frame
 * while a modal loop runs, so guards entered inside that loop report on their own.
 */
#include "tk/Application.h"

#include "tk/Dialogs.h"

#include <QPointer>
#include <QWidget>

#include <exception>

namespace tk {

namespace {
// A QPointer clears itself when its widget is destroyed, so MainForm returns null rather than a
// dangling pointer once the main window is gone.
QPointer<QWidget>& mainFormStore()
{
    static QPointer<QWidget> form;
    return form;
}
} // namespace

QWidget* Application::MainForm()
{
    return mainFormStore();
}

void Application::SetMainForm(QWidget* window)
{
    mainFormStore() = window;
}

void Application::ShowException(const std::exception& e)
{
    ShowExceptionText(exceptionText(e));
}

void Application::ShowExceptionText(const QString& text)
{
    showMessageBox(Title(), ReportText(text), MsgDlgType::mtError, {MsgDlgBtn::mbOK});
}

namespace {

struct GuardFrame
{
    std::exception_ptr pending;
};

GuardFrame*& currentFrame()
{
    static GuardFrame* frame = nullptr;
    return frame;
}

// Showing the box runs widget code that may itself throw. That is swallowed because the guard's
// frame is already cleared, so there is nowhere left to send it.
void report(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        try {
            Application::ShowException(e);
        } catch (...) {
        }
    } catch (...) {
        try {
            Application::ShowExceptionText(QStringLiteral("Unknown error"));
        } catch (...) {
        }
    }
}

} // namespace

void guard(const std::function<void()>& handler)
{
    // Nested guard: the exception is not reported here but parked in the outer frame, and only the
    // first one is kept when several handlers fail.
    if (GuardFrame* outer = currentFrame()) {
        try {
            handler();
        } catch (...) {
            if (!outer->pending)
                outer->pending = std::current_exception();
        }
        return;
    }
    // The frame lives on this stack and is published through currentFrame only while the handler
    // runs. It is cleared before reporting, so a handler run from within the message box starts
    // its own outermost guard.
    GuardFrame frame;
    currentFrame() = &frame;
    std::exception_ptr error;
    try {
        handler();
    } catch (...) {
        error = std::current_exception();
    }
    currentFrame() = nullptr;
    // An exception thrown directly by the handler takes precedence over one parked by a nested
    // guard.
    if (!error)
        error = frame.pending;
    if (error)
        report(error);
}

// Lets code inside an outer guard turn a failure parked by a nested guard back into an exception
// on its own stack. The slot is cleared first so the outer guard does not report the same error
// again.
void rethrowNestedError()
{
    if (GuardFrame* frame = currentFrame(); frame && frame->pending) {
        std::exception_ptr e = frame->pending;
        frame->pending = nullptr;
        std::rethrow_exception(e);
    }
}

// Saves the current frame and hides it. Guards run inside a modal event loop then act as outermost
// and report at once, instead of parking errors in a frame whose owner is blocked in exec.
EventLoopScope::EventLoopScope() : m_saved(currentFrame())
{
    currentFrame() = nullptr;
}

// Puts the saved frame back when the scope ends, including when exec throws.
EventLoopScope::~EventLoopScope()
{
    currentFrame() = static_cast<GuardFrame*>(m_saved);
}

} // namespace tk
