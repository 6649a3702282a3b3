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
    QString iniPath;  // --ini; empty: DB.ini beside the executable
    QStringList dbs;  // --db, in the order given
    bool all = false; // --all: every entry of the catalogue
    int parallel = 8; // --parallel: entries worked on at once
    bool json = false;
    // set
    QString statusName;
    std::optional<QString> user;
    bool yes = false;
    bool dryRun = false;
    // wait
    std::optional<double> timeout; // seconds; none: no limit
    double interval = 5;           // seconds, at least 1
    QStringList ignore;
    // Hidden, for the shell's completion: the entries' numbers and display
    // texts, each ended by a NUL byte.
    bool completeEntries = false;

    // Several entries are worked on only when asked for: --all, or --db more
    // than once. Their output is then a block (or JSON object) per entry.
    bool several() const { return all || dbs.size() > 1; }
};

// Most entries worked on at once.
constexpr int kMaxParallel = 64;

// The command line without the program name. Throws Failure (ExitUsage).
Options parseArguments(const QStringList& args);

// The code of a status name of set: normal 0, demand 11, terminate 12,
// demand-except 21, terminate-except 22 (the console's buttons in the Full
// scope, the only one it writes). Throws Failure (ExitUsage) for another name.
std::uint8_t statusCode(const QString& name);

// Help of one command, or of the program for an empty name.
QString helpText(const QString& command);

// The worse of two entries' exit codes, ranked 2 (connection or database
// error, and any other failure) above 4 (a write not confirmed) above 3
// (wait timed out) above 0.
int worseExit(int a, int b);

} // namespace kxstatus
