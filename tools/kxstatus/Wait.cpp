// wait: polls the sessions until none is active but the ignored logins'.
#include "Commands.h"
#include "Database.h"
#include "kxUtils.h"

#include <QElapsedTimer>
#include <QThread>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace kxstatus {

namespace {

int terminalColumns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

QString sessionsText(int count)
{
    return QStringLiteral("%1 %2 still active")
        .arg(count)
        .arg(QLatin1String(count == 1 ? "session" : "sessions"));
}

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

int cmdWait(const Options& o)
{
    Database db(o);
    db.connect();
    const bool terminal = isatty(STDOUT_FILENO);
    // -1: no limit.
    const qint64 timeoutMs = o.timeout ? qint64(std::llround(*o.timeout * 1000)) : -1;
    const auto intervalMs = std::max<qint64>(1, qint64(std::llround(o.interval * 1000)));
    QElapsedTimer clock;
    clock.start();
    QString lastShown;
    bool progressOpen = false;
    const auto endProgress = [&] {
        if (progressOpen)
            printOut(QStringLiteral("\n"));
        progressOpen = false;
    };

    // Errors wait until the progress line has ended, so they stand on a line of their own.
    db.setCollecting(true);
    for (;;) {
        const QStringList ignored = ignoredLogins(db, o);
        if (db.failed()) {
            endProgress();
            printError(db.collected());
            return ExitDatabase;
        }
        std::vector<Session> sessions;
        try {
            sessions = db.readSessions();
        } catch (const std::exception&) {
            endProgress();
            throw;
        }
        QStringList active;
        for (const Session& s : sessions) {
            if (!ignored.contains(s.user, Qt::CaseInsensitive))
                active << s.user + QLatin1Char('@') + s.host;
        }
        const qint64 elapsed = clock.elapsed();
        const qint64 seconds = elapsed / 1000;
        if (active.isEmpty()) {
            endProgress();
            const QString spared = ignored.isEmpty() ? QString()
                                                     : QStringLiteral(" but those of ") +
                                                           ignored.join(QStringLiteral(", "));
            printOut(QStringLiteral("no sessions active%1 after %2 s\n")
                         .arg(spared, QString::number(seconds)));
            return ExitOk;
        }
        if (terminal) {
            // One line, rewritten in place and kept short of the last column
            // so that it never wraps.
            printOut(QLatin1Char('\r') + progressLine(active, seconds, terminalColumns()) +
                     QStringLiteral("\x1b[K"));
            progressOpen = true;
        } else if (active.join(QLatin1Char(',')) != lastShown) {
            printOut(progressLine(active, seconds, 0) + QLatin1Char('\n'));
        }
        lastShown = active.join(QLatin1Char(','));
        if (timeoutMs >= 0 && elapsed >= timeoutMs) {
            endProgress();
            printError(QStringLiteral("timed out after %1 s: %2")
                           .arg(seconds)
                           .arg(sessionsText(int(active.size())) + QStringLiteral(": ") +
                                active.join(QStringLiteral(", "))));
            return ExitTimedOut;
        }
        qint64 pause = intervalMs;
        if (timeoutMs >= 0)
            pause = std::min(pause, timeoutMs - elapsed);
        QThread::msleep(static_cast<unsigned long>(std::max<qint64>(pause, 1)));
    }
}

} // namespace kxstatus
