// The application object's parts that need no widgets: the title, the
// executable's folder and the text of an error. The data module and the
// command-line tools use them without a QApplication.
#include "tk/Application.h"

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

QString Application::Title()
{
    return titleStore();
}

void Application::SetTitle(const QString& title)
{
    titleStore() = title;
}

QString Application::ReportText(const QString& text)
{
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

QString Application::ExecutableDir()
{
    if (!dirOverride().isEmpty())
        return dirOverride();
    return QCoreApplication::applicationDirPath();
}

void Application::SetExecutableDirForTesting(const QString& dir)
{
    dirOverride() = dir;
}

QString exceptionText(const std::exception& e)
{
    if (auto* err = dynamic_cast<const Error*>(&e))
        return err->message();
    return QString::fromUtf8(e.what());
}

} // namespace tk
