// wait over several entries: rounds of polls, at most K at once, one
// progress line for all, and each entry's outcome in the catalogue's order.
#include "Commands.h"
#include "Entries.h"
#include "Output.h"
#include "Reading.h"
#include "Waiting.h"

#include <tk/db/Connection.h>

#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <unistd.h>

namespace kxstatus {

namespace {

using Clock = std::chrono::steady_clock;

// What the main thread knows of one entry between rounds.
struct EntryWait
{
    // Set once a poll succeeds and finds no active sessions; a drained entry is left out of every
    // later round and out of the progress line's counts.
    bool drained = false;
    // Whole seconds since the wait began, measured at the end of the round that found the entry
    // empty and truncated (41.9 s gives 41).
    qint64 drainedAfter = 0;                   // seconds
    // Kept through later failed polls, so the final report can still name these sessions when the
    // latest poll failed.
    std::optional<std::vector<Session>> known; // the sessions of the last poll that succeeded
    // End time of the poll that filled `known`; the report compares it with `lastStart` to choose
    // between timed_out and unknown.
    Clock::time_point knownAt;
    // The latest poll, successful or not; only a successful one updates `known` and can mark the
    // entry drained.
    Poll last;
    Clock::time_point lastStart;
};

// One poll on a connection of its own, made and closed on the worker's
// thread.
Poll pollOn(const EntrySpec& spec, const Options& o)
{
    // Each call builds its own Database, so every worker thread polls on a connection nobody else
    // touches, and the connection is gone when the call returns.
    Database db(spec);
    db.setCollecting(true);
    // Set before connecting, so a server that stops answering makes this poll fail after
    // `pollTimeout` rather than stalling the whole round.
    db.dm().Conn->SetStatementTimeout(pollTimeout(o));
    const QString error = db.tryConnect();
    // A failed connect becomes a failed Poll with no sessions, and the entry keeps whatever
    // `known` it had.
    if (!error.isEmpty()) {
        Poll p;
        p.error = oneLine(error);
        return p;
    }
    return pollEntry(db, o);
}

// "3 databases, 17 sessions: Production 12, Test 5; last poll failed:
// Training; 41 s", cut to `width` characters (0: all of it).
QString progressLine(const std::vector<EntrySpec>& specs, const std::vector<EntryWait>& waits,
                     qint64 seconds, int width)
{
    int total = 0;
    QStringList counts;
    QStringList failed;
    for (size_t i = 0; i < specs.size(); ++i) {
        const EntryWait& w = waits[i];
        if (w.drained)
            continue;
        // An entry whose latest poll failed still shows its last known count, so it can be listed
        // both here and under "last poll failed".
        if (w.known && !w.known->empty()) {
            total += int(w.known->size());
            counts << QStringLiteral("%1 %2").arg(shown(specs[i].text)).arg(w.known->size());
        }
        if (!w.last.ok)
            failed << shown(specs[i].text);
    }
    // The database count includes drained entries, while the session total sums only entries still
    // waited for.
    const QString head = QStringLiteral("%1, %2").arg(
        plural(int(specs.size()), "database", "databases"), plural(total, "session", "sessions"));
    QString body = counts.isEmpty() ? QString() : QStringLiteral(": ") + counts.join(u", ");
    if (!failed.isEmpty())
        body += QStringLiteral("; last poll failed: ") + failed.join(u", ");
    const QString tail = QStringLiteral("; %1 s").arg(seconds);
    // Only the body is cut, and the result is one column short of `width`. With width 80, head 25
    // and tail 6, the body keeps 80-1-25-6-3 = 45 characters plus "...", 79 in all.
    if (width > 0 && head.size() + body.size() + tail.size() >= width)
        body = body.left(std::max<qsizetype>(0, width - 1 - head.size() - tail.size() - 3)) +
               QStringLiteral("...");
    return head + body + tail;
}

} // namespace

// Polls every undrained entry once per round, updates each EntryWait, shows progress, and stops
// when every entry is drained or the timeout passes; the return value comes from
// SeveralReport::finish, or from signalExit when a signal interrupts the pause.
int waitSeveral(const Options& o, const std::vector<EntrySpec>& specs)
{
    catchSignals();
    const bool terminal = isatty(STDERR_FILENO);
    // Seconds become milliseconds; -1 means no timeout was given, and the timedOut test below then
    // never fires.
    const qint64 timeoutMs = o.timeout ? qint64(std::llround(*o.timeout * 1000)) : -1;
    const auto interval = std::chrono::milliseconds(qint64(std::llround(o.interval * 1000)));
    const Clock::time_point start = Clock::now();
    const auto elapsedMs = [&] {
        return qint64(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    };
    std::vector<EntryWait> waits(specs.size());
    QString lastShown;

    for (;;) {
        // Indices into `specs` of the entries still waited for; slot k of the three vectors below
        // belongs to `round[k]`.
        std::vector<size_t> round;
        for (size_t i = 0; i < specs.size(); ++i)
            if (!waits[i].drained)
                round.push_back(i);
        std::vector<Poll> polls(round.size());
        std::vector<Clock::time_point> starts(round.size());
        std::vector<Clock::time_point> ends(round.size());
        // A signal during the round ends the program at once: polls only read.
        g_inPoll = 1;
        if (g_signal != 0)
            _exit(signalExit());
        // At most `o.parallel` polls run at once; each worker writes only its own slot k, and the
        // results are read after runInOrder returns.
        runInOrder(
            round.size(), o.parallel,
            [&](size_t k) {
                starts[k] = Clock::now();
                polls[k] = pollOn(specs[round[k]], o);
                ends[k] = Clock::now();
            },
            [](size_t) {});
        g_inPoll = 0;
        // Taken after the round, so the seconds reported include the time the polls took.
        const qint64 elapsed = elapsedMs();
        const qint64 seconds = elapsed / 1000;
        for (size_t k = 0; k < round.size(); ++k) {
            EntryWait& w = waits[round[k]];
            w.last = polls[k];
            w.lastStart = starts[k];
            // A failed poll changes only `last` and `lastStart`; `known` and `knownAt` keep the
            // last success.
            if (w.last.ok) {
                w.known = w.last.active;
                w.knownAt = ends[k];
                if (w.last.active.empty()) {
                    w.drained = true;
                    w.drainedAfter = seconds;
                }
            }
        }
        const bool allDrained =
            std::all_of(waits.begin(), waits.end(), [](const EntryWait& w) { return w.drained; });
        const bool timedOut = timeoutMs >= 0 && elapsed >= timeoutMs;
        if (!allDrained) {
            // One mark per entry: "-" for drained, the active count, or "!" for a failed poll.
            // Non-terminal output uses this string to skip lines that would say the same thing.
            QString state;
            for (const EntryWait& w : waits)
                state += w.drained ? QStringLiteral("-")
                                   : (w.last.ok ? QString::number(w.last.active.size())
                                                : QStringLiteral("!")) +
                                         QLatin1Char(',');
            // On a terminal the same line is rewritten every round: "\r" returns to the start and
            // "\x1b[K" erases what a longer earlier line left behind. g_progressOpen lets the
            // signal handler close the line.
            if (terminal) {
                printErr(QLatin1Char('\r') +
                         progressLine(specs, waits, seconds, terminalColumns()) +
                         QStringLiteral("\x1b[K"));
                g_progressOpen = 1;
            } else if (state != lastShown) {
                printErr(progressLine(specs, waits, seconds, 0) + QLatin1Char('\n'));
            }
            lastShown = state;
        }
        // All-drained is tested alongside the timeout, so a final round that empties every entry
        // reports success even when the deadline has also passed.
        if (allDrained || timedOut) {
            endProgress();
            SeveralReport report(o);
            QStringList drained, stillActive, unknown;
            for (size_t i = 0; i < specs.size(); ++i) {
                const EntryWait& w = waits[i];
                EntryOutcome outcome;
                const char* kind = "drained";
                QString line = shown(describe(specs[i])) + QStringLiteral(": ");
                std::optional<std::vector<Session>> sessions = w.known;
                if (w.drained) {
                    line += QStringLiteral("no sessions active after %1 s").arg(w.drainedAfter);
                    drained << specs[i].text;
                } else if (w.known && w.knownAt > w.lastStart - interval) {
                    kind = "timed_out";
                    outcome.code = ExitTimedOut;
                    QString error = QStringLiteral("timed out after %1 s: %2: %3")
                                        .arg(seconds)
                                        .arg(sessionsText(int(w.known->size())),
                                             sessionNames(*w.known).join(u", "));
                    if (!w.last.ok)
                        error += QStringLiteral(" (seen by the poll before the last one, which "
                                                "failed: %1)")
                                     .arg(w.last.error);
                    outcome.errors << error;
                    // The failed poll's words are the server's.
                    line += shown(error);
                    stillActive << specs[i].text;
                } else {
                    kind = "unknown";
                    outcome.code = ExitDatabase;
                    // Sessions from a success that is too old are not reported; the entry's JSON
                    // "sessions" becomes null.
                    sessions.reset();
                    const QString error =
                        QStringLiteral("timed out after %1 s without a poll that succeeded in the "
                                       "last %2 s, so the sessions still active are unknown; the "
                                       "last poll failed: %3")
                            .arg(seconds)
                            .arg(QString::number(o.interval), w.last.error);
                    outcome.errors << error;
                    line += shown(error);
                    unknown << specs[i].text;
                }
                QJsonObject object = entryJson(specs[i]);
                object.insert(QStringLiteral("outcome"), QLatin1String(kind));
                // Drained entries report when they drained; the others report the common end time.
                object.insert(QStringLiteral("seconds"), w.drained ? w.drainedAfter : seconds);
                object.insert(QStringLiteral("sessions"),
                              sessions ? QJsonValue(sessionsBrief(*sessions)) : QJsonValue());
                object.insert(QStringLiteral("ignored"),
                              QJsonArray::fromStringList(w.last.ignored));
                // Entries are reported in the catalogue's order, whatever order their polls
                // finished in.
                report.entry(specs[i], outcome, line, object, true);
                for (const QString& e : outcome.errors)
                    printError(QStringLiteral("%1: %2").arg(describe(specs[i]), e));
            }
            QStringList parts;
            if (!drained.isEmpty())
                parts << QStringLiteral("drained: %1").arg(entryNames(drained));
            if (!stillActive.isEmpty())
                parts << QStringLiteral("sessions still active: %1").arg(entryNames(stillActive));
            if (!unknown.isEmpty())
                parts << QStringLiteral("state unknown: %1").arg(entryNames(unknown));
            return report.finish(QStringLiteral("%1 after %2 s; %3")
                                     .arg(plural(int(specs.size()), "database", "databases"))
                                     .arg(seconds)
                                     .arg(parts.join(QStringLiteral("; "))));
        }
        // Sleeps one interval, or only what is left before the timeout. The floor of 1 ms keeps a
        // zero interval from spinning.
        qint64 wait = std::chrono::duration_cast<std::chrono::milliseconds>(interval).count();
        if (timeoutMs >= 0)
            wait = std::min(wait, timeoutMs - elapsed);
        // pause returns false when a signal arrived; the open progress line is ended before
        // exiting with the signal's code.
        if (!pause(std::max<qint64>(wait, 1))) {
            endProgress();
            return signalExit();
        }
    }
}

} // namespace kxstatus
