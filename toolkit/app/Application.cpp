#include "tk/Application.h"

#include "tk/Dialogs.h"

#include <QCoreApplication>

namespace tk {

namespace {
QString& titleStore()
{
    static QString title;
    return title;
}
QString& dirOverride()
{
    static QString dir;
    return dir;
}
} // namespace

QString Application::Title() { return titleStore(); }

void Application::SetTitle(const QString& title) { titleStore() = title; }

QString Application::ReportText(const QString& text)
{
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

void Application::ShowException(const std::exception& e) { ShowExceptionText(exceptionText(e)); }

void Application::ShowExceptionText(const QString& text)
{
    showMessageBox(Title(), ReportText(text), MsgDlgType::mtError, {MsgDlgBtn::mbOK});
}

QString Application::ExecutableDir()
{
    if (!dirOverride().isEmpty())
        return dirOverride();
    return QCoreApplication::applicationDirPath();
}

void Application::SetExecutableDirForTesting(const QString& dir) { dirOverride() = dir; }

QString exceptionText(const std::exception& e)
{
    if (auto* err = dynamic_cast<const Error*>(&e))
        return err->message();
    return QString::fromUtf8(e.what());
}

void guard(const std::function<void()>& handler)
{
    try {
        handler();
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

} // namespace tk
