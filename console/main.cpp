#include "kxMain.h"

#include <tk/Application.h>
#include <tk/Journal.h>

#include <QApplication>

int main(int argc, char** argv)
{
    // The console takes no command line: Qt sees only the program name.
    (void)argc;
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    tk::Application::SetTitle(QStringLiteral("KX / App status controller"));
    registerConsoleClasses();

    TfrmAppStatusControllerMain window;
    window.show();
    const int code = app.exec();
    // The record of a change made just before closing still reaches the
    // journal; a journal that takes nothing costs at most this wait.
    tk::journal::flush(2000);
    return code;
}
