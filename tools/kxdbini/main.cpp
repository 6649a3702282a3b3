#include "DbIniFile.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // The application object tells the tool's folder, by the executable's
    // real path as the console finds its own; Qt sees only the program name.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    return kxdbini::run(argc, argv, stdin, stdout, stderr);
}
