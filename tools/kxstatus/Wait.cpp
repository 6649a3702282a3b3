// wait: polls the sessions until none is active but the ignored logins'.
#include "Commands.h"
#include "Database.h"
#include "Entries.h"
#include "Output.h"
#include "Reading.h"
#include "Waiting.h"
#include "kxUtils.h"

#include <tk/Error.h>
#include <tk/db/Connection.h>

#include <QElapsedTimer>
#include <QRegularExpression>

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kxstatus {

volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_inPoll = 0;
volatile sig_atomic_t g_progressOpen = 0;

namespace {

void onSignal(int signal)
{
    g_signal = signal;
    if (g_inPoll) {
        // A poll only reads, so nothing is lost by ending inside it rather
        // than after the server's reply, which may take its timeout.
        if (g_progressOpen) {
            const char end = '\n';
            [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, &end, 1);
        }
        _exit(128 + signal);
    }
}

} // namespace

void catchSignals()
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the pause between polls ends at the signal.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Sleeps `ms`, or less when a signal comes; false when one came.
bool pause(qint64 ms)
{
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &old);
    // Checked while blocked, then unblocked atomically for the sleep, so a
    // signal between the check and the sleep still wakes it.
    if (g_signal == 0) {
        const timespec time{time_t(ms / 1000), long(ms % 1000) * 1000000L};
        ppoll(nullptr, 0, &time, &old);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return g_signal == 0;
}

int terminalColumns()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

QString sessionsText(int count)
{
    return QStringLiteral("%1 %2 still active")
        .arg(count)
        .arg(QLatin1String(count == 1 ? "session" : "sessions"));
}

int signalExit()
{
    return g_signal == SIGINT ? ExitInterrupted : ExitTerminated;
}

void endProgress()
{
    if (g_progressOpen)
        printErr(QStringLiteral("\n"));
    g_progressOpen = 0;
}

int pollTimeout(const Options& o)
{
    return int(std::clamp(std::ceil(o.interval), 5.0, 30.0));
}

QStringList sessionNames(const std::vector<Session>& sessions)
{
    QStringList names;
    for (const Session& s : sessions)
        names << shown(s.user) + QLatin1Char('@') + shown(s.host);
    return names;
}

QJsonArray sessionsBrief(const std::vector<Session>& sessions)
{
    QJsonArray list;
    for (const Session& s : sessions)
        list.append(
            QJsonObject{{QStringLiteral("user"), s.user}, {QStringLiteral("host"), s.host}});
    return list;
}

namespace {

// "3 sessions still active: anna@PC-ANNA, ..., 41 s", as many sessions as fit
// in `width` characters (0: all of them).
QString progressLine(const QStringList& names, qint64 seconds, int width)
{
    const QString head = sessionsText(int(names.size())) + QStringLiteral(": ");
    const QString tail = QStringLiteral(", %1 s").arg(seconds);
    QString list;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString next = list.isEmpty() ? names[i] : list + QStringLiteral(", ") + names[i];
        const QString more = i + 1 < names.size() ? QStringLiteral(", ...") : QString();
        if (width > 0 && head.size() + next.size() + more.size() + tail.size() >= width) {
            list = list.isEmpty() ? QStringLiteral("...") : list + QStringLiteral(", ...");
            break;
        }
        list = next;
    }
    return head + list + tail;
}

// "last poll failed: ERROR; 3 sessions still active before it, 41 s", the
// error cut to fit in `width` characters (0: all of it).
QString failureLine(const QString& error, const std::optional<QStringList>& known, qint64 seconds,
                    int width)
{
    const QString head = QStringLiteral("last poll failed: ");
    QString tail =
        known ? QStringLiteral("; %1 before it").arg(sessionsText(int(known->size()))) : QString();
    tail += QStringLiteral(", %1 s").arg(seconds);
    QString text = error;
    if (width > 0) {
        // A line of its own is short: the server's words without the
        // driver's "[FreeTDS][SQL Server]" in front of them.
        static const QRegularExpression tags(QStringLiteral("^(\\[[^\\]]*\\])+"));
        text.remove(tags);
    }
    if (width > 0 && head.size() + text.size() + tail.size() >= width) {
        const qsizetype room = std::max<qsizetype>(0, width - 1 - head.size() - tail.size() - 3);
        text = text.left(room) + QStringLiteral("...");
    }
    return head + text + tail;
}

// The logins not waited for: those given, else the stored excepted user while
// the stored status spares one.
QStringList ignoredLogins(Database& db, const Options& o)
{
    if (!o.ignore.isEmpty())
        return o.ignore;
    const TStatusButton shown = StatusButtonOf(db.dm().GetAppStatus());
    if (shown != TStatusButton::DemandForTerminationExcl &&
        shown != TStatusButton::TerminateWithTimeoutExcl)
        return {};
    const QString user = db.dm().GetExceptedUser();
    return user.isEmpty() ? QStringList() : QStringList{user};
}

} // namespace

Poll pollEntry(Database& db, const Options& o)
{
    Poll p;
    db.clearFailed();
    try {
        p.ignored = ignoredLogins(db, o);
        if (!db.failed()) {
            for (Session& s : db.readSessions()) {
                if (!p.ignored.contains(s.user, Qt::CaseInsensitive))
                    p.active.push_back(std::move(s));
            }
            p.ok = true;
        }
    } catch (const std::exception& e) {
        p.error = tk::exceptionText(e);
    }
    if (!p.ok && p.error.isEmpty())
        p.error = db.collected();
    p.error = oneLine(p.error);
    if (!p.ok && p.error.isEmpty())
        p.error = QStringLiteral("the poll failed");
    return p;
}

namespace {

Poll pollOnce(Database& db, const Options& o)
{
    g_inPoll = 1;
    Poll p = pollEntry(db, o);
    g_inPoll = 0;
    return p;
}

QJsonObject waitJson(const EntrySpec& spec, const char* outcome, qint64 seconds,
                     const std::optional<std::vector<Session>>& sessions,
                     const QStringList& ignored)
{
    QJsonObject out = entryJson(spec);
    out.insert(QStringLiteral("outcome"), QLatin1String(outcome));
    out.insert(QStringLiteral("seconds"), seconds);
    out.insert(QStringLiteral("sessions"),
               sessions ? QJsonValue(sessionsBrief(*sessions)) : QJsonValue());
    out.insert(QStringLiteral("ignored"), QJsonArray::fromStringList(ignored));
    return out;
}

} // namespace

int cmdWait(const Options& o)
{
    const Catalogue catalogue(o);
    const std::vector<EntrySpec> specs = entrySpecs(catalogue, o);
    if (o.several())
        return waitSeveral(o, specs);
    Database db(specs.front());
    db.dm().Conn->SetStatementTimeout(pollTimeout(o));
    db.connect();
    catchSignals();
    const bool terminal = isatty(STDERR_FILENO);
    // -1: no limit.
    const qint64 timeoutMs = o.timeout ? qint64(std::llround(*o.timeout * 1000)) : -1;
    const auto intervalMs = qint64(std::llround(o.interval * 1000));
    QElapsedTimer clock;
    clock.start();
    QString lastShown;
    std::optional<std::vector<Session>> known; // the sessions of the last poll that succeeded
    qint64 knownAt = 0;                        // when it ended, in nanoseconds
    const auto interrupted = [&] {
        endProgress();
        return signalExit();
    };
    const auto finish = [&](int code, const char* outcome, qint64 seconds,
                            const std::optional<std::vector<Session>>& sessions,
                            const QStringList& ignored, const QString& error) {
        if (!error.isEmpty())
            printError(error);
        if (o.json) {
            QJsonObject out = waitJson(db.spec(), outcome, seconds, sessions, ignored);
            out.insert(QStringLiteral("ok"), code == ExitOk);
            if (!error.isEmpty())
                out.insert(QStringLiteral("error"), oneLine(error));
            printJson(out);
        }
        return code;
    };

    // The data module's errors are the polls' results, shown on the progress.
    db.setCollecting(true);
    for (;;) {
        const qint64 pollStart = clock.nsecsElapsed();
        const Poll poll = pollOnce(db, o);
        if (g_signal != 0)
            return interrupted();
        const qint64 elapsed = clock.elapsed();
        const qint64 seconds = elapsed / 1000;
        const QStringList names = sessionNames(poll.active);
        if (poll.ok) {
            known = poll.active;
            knownAt = clock.nsecsElapsed();
        }
        if (poll.ok && poll.active.empty()) {
            endProgress();
            if (!o.json) {
                const QString spared = poll.ignored.isEmpty() ? QString()
                                                              : QStringLiteral(" but those of ") +
                                                                    shown(poll.ignored.join(u", "));
                printOut(QStringLiteral("no sessions active%1 after %2 s\n")
                             .arg(spared, QString::number(seconds)));
            }
            return finish(ExitOk, "drained", seconds, poll.active, poll.ignored, QString());
        }
        const auto line = [&](int width) {
            return poll.ok ? progressLine(names, seconds, width)
                           : failureLine(poll.error,
                                         known ? std::optional<QStringList>(sessionNames(*known))
                                               : std::nullopt,
                                         seconds, width);
        };
        const QString state = poll.ok ? names.join(u',') : QStringLiteral("!") + poll.error;
        if (terminal) {
            // One line, rewritten in place and kept short of the last column
            // so that it never wraps.
            printErr(QLatin1Char('\r') + line(terminalColumns()) + QStringLiteral("\x1b[K"));
            g_progressOpen = 1;
        } else if (state != lastShown) {
            printErr(line(0) + QLatin1Char('\n'));
        }
        lastShown = state;

        if (timeoutMs >= 0 && elapsed >= timeoutMs) {
            endProgress();
            // A poll that succeeded within the interval before the last one
            // began (the last one itself, or the one before a last poll
            // brought forward by the timeout) tells the state; beyond that
            // it is unknown, and the caller must not act as if sessions
            // were still there.
            if (known && knownAt > pollStart - intervalMs * 1000000) {
                QString message = QStringLiteral("timed out after %1 s: %2: %3")
                                      .arg(seconds)
                                      .arg(sessionsText(int(known->size())),
                                           sessionNames(*known).join(QStringLiteral(", ")));
                if (!poll.ok)
                    message += QStringLiteral(" (seen by the poll before the last one, which "
                                              "failed: %1)")
                                   .arg(poll.error);
                return finish(ExitTimedOut, "timed_out", seconds, known, poll.ignored, message);
            }
            return finish(ExitDatabase, "unknown", seconds, std::nullopt, poll.ignored,
                          QStringLiteral("timed out after %1 s without a poll that succeeded in "
                                         "the last %2 s, so the sessions still active are "
                                         "unknown; the last poll failed: %3")
                              .arg(seconds)
                              .arg(QString::number(o.interval), poll.error));
        }
        qint64 wait = intervalMs;
        if (timeoutMs >= 0)
            wait = std::min(wait, timeoutMs - elapsed);
        if (!pause(std::max<qint64>(wait, 1)))
            return interrupted();
    }
}

} // namespace kxstatus
