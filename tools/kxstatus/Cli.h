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
    // wait ended by a signal: 128 and its number, as the shells report it.
    ExitInterrupted = 130, // SIGINT
    ExitTerminated = 143,  // SIGTERM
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
    double interval = 5;           // seconds, at least 1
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

} // namespace kxstatus
