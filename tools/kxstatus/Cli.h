#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kxstatus {

// Exit codes, as the help and the manual page list them.
enum Exit
{
    ExitOk = 0,
    ExitUsage = 1,
    ExitDatabase = 2,     // connection or database error, a failed check
    ExitTimedOut = 3,     // wait gave up with sessions still active
    ExitNotConfirmed = 4, // what set read back is not what it wrote
};

// An error that ends the run: printed as one line on standard error.
struct Failure
{
    QString message;
    int code = ExitDatabase;
};

struct Options
{
    QString command; // status, set, sessions, wait, check; empty with --help alone
    bool help = false;
    QString iniPath; // --ini; empty: DB.ini beside the executable
    std::optional<QString> db;
    bool json = false;
    // set
    QString statusName;
    std::optional<QString> user;
    bool yes = false;
    // wait
    std::optional<double> timeout; // seconds; none: no limit
    double interval = 5;
    QStringList ignore;
    // check
    bool all = false;
};

// The command line without the program name. Throws Failure (ExitUsage).
Options parseArguments(const QStringList& args);

// The code of a status name of set: normal 0, demand 11, terminate 12,
// demand-except 21, terminate-except 22 (the console's buttons in the Full
// scope, the only one it writes). Throws Failure (ExitUsage) for another name.
std::uint8_t statusCode(const QString& name);

// Help of one command, or of the program for an empty name.
QString helpText(const QString& command);

// Output: UTF-8 text as the terminal expects it, flushed at once, so that
// progress and prompts appear in order.
void printOut(const QString& text);
void printErr(const QString& text);
// "kxstatus: TEXT" on one line of standard error (line breaks of driver
// messages become "; ").
void printError(const QString& text);
QString oneLine(const QString& text);

} // namespace kxstatus
