#pragma once
// What wait's two forms (one entry, several) share: one poll of an entry's
// sessions, the signals that end a wait and the progress line's helpers.

#include "Cli.h"
#include "Database.h"

#include <QJsonArray>
#include <QStringList>

#include <csignal>
#include <vector>

namespace kxstatus {

// One look at the sessions; the data module connects again when the last
// look lost the link.
struct Poll
{
    bool ok = false;
    std::vector<Session> active; // not ignored
    QStringList ignored;         // the logins not waited for
    QString error;               // when not ok, one line
};
// Never throws; reports nothing (the database collects its errors).
Poll pollEntry(Database& db, const Options& o);

// "anna@PC-ANNA", as shown.
QStringList sessionNames(const std::vector<Session>& sessions);
// [{"user": ..., "host": ...}]
QJsonArray sessionsBrief(const std::vector<Session>& sessions);
// "3 sessions still active"
QString sessionsText(int count);

// Seconds a poll may wait for the server: longer counts as a failed poll,
// and the next one tries again rather than the wait hanging on one reply.
int pollTimeout(const Options& o);

// The signal that asked wait to end (0: none), whether a poll is running
// (the handler then ends the program at once: a poll only reads) and
// whether a progress line is open (the handler ends it).
extern volatile sig_atomic_t g_signal;
extern volatile sig_atomic_t g_inPoll;
extern volatile sig_atomic_t g_progressOpen;
void catchSignals();
// Sleeps `ms`, or less when a signal comes; false when one came.
bool pause(qint64 ms);
// 130 or 143 for the signal that came.
int signalExit();

int terminalColumns();

// Ends an open progress line.
void endProgress();

int waitSeveral(const Options& o, const std::vector<EntrySpec>& specs);

} // namespace kxstatus
