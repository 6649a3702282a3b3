// kxstatus: the application status on the command line. See "kxstatus --help".
#include "Commands.h"
#include "Output.h"
#include "kxDatMod.h"

#include <tk/Journal.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    kxstatus::setupOutput();
    // No display: the data module reports its errors on standard error.
    QCoreApplication app(argc, argv);
    // Before any worker thread: the program and user the records name.
    TDM::PrepareRecords();
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const int code = kxstatus::run(args);
    // The records of the writes leave before the program does; a journal
    // that takes nothing costs at most this wait.
    tk::journal::flush(2000);
    return kxstatus::finishOutput(code);
}
