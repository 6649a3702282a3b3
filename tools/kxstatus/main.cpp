// kxstatus: the application status on the command line. See "kxstatus --help".
#include "Commands.h"
#include "Output.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    kxstatus::setupOutput();
    // No display: the data module reports its errors on standard error.
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return kxstatus::finishOutput(kxstatus::run(args));
}
