// The invariants, checked after every step, and the summary of the run.
#include "Soak.h"

#include "ConsoleFaults.h"
#include "kxDatMod.h"

#include <kxComboEdit.h>

#include <tk/StdControls.h>
#include <tk/db/Connection.h>
#include <tk/db/Query.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace soak {

namespace {

// Null matches only null, so a stored NULL against an expected 0 is a mismatch. Two non-null
// values are compared as integers, so a flag read back as 1.0 still equals an expected 1.
bool sameFlag(const QVariant& stored, const QVariant& expected)
{
    if (stored.isNull() || expected.isNull())
        return stored.isNull() == expected.isNull();
    return stored.toInt() == expected.toInt();
}

// Used in mismatch reports so that a NULL flag prints as the word rather than as an empty string.
QString flagText(const QVariant& v)
{
    return v.isNull() ? QStringLiteral("NULL") : v.toString();
}

} // namespace

// The event watch is removed before the fixture tears down the window. Its filter calls the soak's
// hooks, so no show, hide or timer event can reach them after this point. The answerer is stopped
// first so it no longer fires while the rest is torn down.
void Soak::TearDown()
{
    m_answerer.stop();
    m_watch.reset();
    for (auto& c : m_checkers)
        c.reset();
    for (auto& c : m_others)
        c.reset();
    ConsoleFixture::TearDown();
}

// Every violation is kept for the count in the summary, but only the first 200 are printed.
// Flushing after each one keeps the printed lines in step with the run's other output.
void Soak::violation(const QString& what)
{
    const QString line = QStringLiteral("VIOLATION seed %1 step %2 (%3): %4")
                             .arg(m_cfg.seed)
                             .arg(m_step)
                             .arg(QString::fromLatin1(name(m_plan.action)), what);
    if (m_violations.size() < 200) {
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        std::fflush(stderr);
    }
    m_violations << line;
}

void Soak::check(bool ok, const QString& what)
{
    // Passes are counted too: the summary reports the number of checks made, not only the
    // failures.
    ++m_checks;
    if (!ok)
        violation(what);
}

// Creates the soak's own link on first use and reconnects it whenever a fault has dropped it. If
// the connect fails, the returned link stays unconnected, which callers test for.
kx::test::OdbcConnection& Soak::checker(int db)
{
    auto& c = m_checkers[db];
    if (!c)
        c = std::make_unique<kx::test::OdbcConnection>();
    if (!c->isConnected())
        c->connect(m_server->connectionString(dbName(db), QStringLiteral("kx"),
                                              QStringLiteral("secret"),
                                              QStringLiteral("APP=soak-check;")));
    return *c;
}

// Tries twice. A query lost to an injected fault closes the link, and the next pass reconnects
// through `checker()`. This returns false when no connection can be made or both passes fail. The
// status and user in `out` are left as they were if their parameter rows are missing.
bool Soak::readStored(int db, DbState& out)
{
    // The comment keeps the console's fault patterns off these reads.
    static const QString params =
        QStringLiteral("/* soak check */ SELECT paramCode, paramValNum, paramValText FROM _Params "
                       "WHERE paramGroup=0 AND GETDATE() BETWEEN paramValidityFrom AND "
                       "paramValidityTo");
    static const QString flags =
        QStringLiteral("/* soak check */ SELECT pkgID, pkgChanging FROM _Packages");
    for (int attempt = 0; attempt < 2; ++attempt) {
        kx::test::OdbcConnection& c = checker(db);
        if (!c.isConnected())
            return false;
        const auto p = c.query(params);
        // The flags are queried only after the parameters succeed, so a failed pass never sends a
        // second query on a broken link.
        const auto f = p ? c.query(flags) : std::nullopt;
        if (!p || !f) {
            c.disconnect(); // dropped by a fault: once more on a fresh link
            continue;
        }
        // Parameter code 1 carries the status as a number and code 3 the excepted user as text;
        // all other codes are ignored.
        for (const kx::test::Row& r : *p) {
            if (r.value(0).toInt() == 1)
                out.status = r.value(1).toDouble();
            if (r.value(0).toInt() == 3)
                out.user = r.value(2).toString();
        }
        // The flags are rebuilt from scratch so that `out` holds exactly the stored packages.
        // `endStep` relies on this when it compares the counts.
        out.flags.clear();
        for (const kx::test::Row& r : *f)
            out.flags[r.value(0).toInt()] = r.value(1);
        return true;
    }
    return false;
}

// Lists the users of sessions active within the last 70 seconds, newest first. A failed query
// yields an empty list, which the caller compares like any other.
QStringList Soak::storedSessions(int db)
{
    QStringList users;
    const auto rows = checker(db).query(QStringLiteral(
        "/* soak check */ SELECT aseUser FROM dbo._AppSessions WHERE "
        "aseLastActivityTime > DATEADD(s,-70,GETDATE()) ORDER BY aseStartTime DESC"));
    if (rows)
        for (const kx::test::Row& r : *rows)
            users << r.value(0).toString();
    return users;
}

// Decides from the server's log which of this step's writes were committed. It then replays the
// committed ones onto the model in the order the server committed them.
void Soak::settleWrites()
{
    if (m_attempts.empty() && m_otherWrites.empty())
        return;
    // A commit whose reply came too late for the console is finished by the
    // server after its delay; its entry shows in the log only then.
    const auto entryOf = [](const QList<QJsonObject>& log, const QString& sql) {
        // The search runs from the end, so when the same SQL text was sent more than once, the
        // latest entry decides.
        for (qsizetype i = log.size() - 1; i >= 0; --i)
            if (log[i].value(QStringLiteral("text")).toString() == sql)
                return i;
        return qsizetype(-1);
    };
    struct Outcome
    {
        bool committed = false;
        qsizetype at = -1; // the commit's place in the log
        double commitMs = 0;
        bool pending = false;
    };
    // A write counts as committed only if its batch ran without error and the next transaction
    // entry on the same session is a successful `TM_COMMIT`. A clean batch with no transaction
    // entry after it yet is pending: its commit may still be held back by a delay.
    const auto outcome = [&](const QList<QJsonObject>& log, const QString& sql) {
        Outcome o;
        const qsizetype i = entryOf(log, sql);
        if (i < 0)
            return o; // never reached the server
        const QJsonObject& e = log[i];
        if (e.value(QStringLiteral("kind")).toString() != QLatin1String("batch") ||
            e.value(QStringLiteral("error")).toInt() != 0)
            return o; // failed, dropped or cancelled: it did not run
        const int session = e.value(QStringLiteral("session")).toInt();
        for (qsizetype j = i + 1; j < log.size(); ++j) {
            const QJsonObject& t = log[j];
            if (t.value(QStringLiteral("session")).toInt() != session ||
                t.value(QStringLiteral("kind")).toString() != QLatin1String("transaction"))
                continue;
            o.committed =
                t.value(QStringLiteral("text")).toString().startsWith(QLatin1String("TM_COMMIT")) &&
                t.value(QStringLiteral("error")).toInt() == 0;
            o.at = j;
            o.commitMs = t.value(QStringLiteral("round_trip_ms")).toDouble();
            return o;
        }
        o.pending = true;
        return o;
    };

    // The wait covers only writes the console reported as failed and whose outcome is still
    // pending. It polls the log every 50 ms while a delay is armed, giving up after about 4 s. A
    // write the console confirmed is never waited for.
    QList<QJsonObject> log = m_server->log();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        bool pending = false;
        for (const Attempt& a : m_attempts)
            pending = pending || (a.reportedFailure && outcome(log, a.sql).pending);
        if (!pending || !m_delayArmed || waited.elapsed() > 4000)
            break;
        QTest::qWait(50);
        log = m_server->log();
    }

    // Everything committed in this step, in the order the server committed it.
    std::vector<std::pair<qsizetype, std::function<void()>>> applied;
    for (const Attempt& a : m_attempts) {
        const Outcome o = outcome(log, a.sql);
        const QString what = a.kind == Attempt::Status ? QStringLiteral("status %1").arg(a.status)
                             : a.kind == Attempt::User
                                 ? QStringLiteral("excepted user \"%1\"").arg(a.user)
                                 : QStringLiteral("package flags cleared");
        // A write the console reported as done must have been committed by the server; anything
        // else is a lost write.
        if (!a.reportedFailure) {
            ++m_writesConfirmed;
            check(o.committed,
                  QStringLiteral("the console reported no error for the write of %1, but the "
                                 "server did not commit it")
                      .arg(what));
        } else {
            ++m_writesFailed;
            // A write reported as failed may still have committed, but only if its commit's reply
            // was late. That means either a delay was armed, or the commit's round trip reached
            // 90% of the statement timeout: with a timeout of 1 s, that is 900 ms or more.
            if (o.committed) {
                ++m_inDoubtCommitted;
                // Only a commit whose reply came after the console gave up
                // may succeed behind an error.
                check(m_delayArmed || o.commitMs >= m_cfg.statementTimeout * 1000.0 * 0.9,
                      QStringLiteral("the console reported an error for the write of %1, which "
                                     "the server committed at once")
                          .arg(what));
            }
        }
        if (!o.committed)
            continue;
        DbState* s = &m_db[a.db];
        // The lambda holds a pointer into the model and a copy of the attempt. Each value also
        // goes into the step's seen list, so a read of an intermediate value during the step still
        // passes.
        applied.emplace_back(o.at, [s, a] {
            if (a.kind == Attempt::Status) {
                s->status = a.status;
                s->statusSeen << a.status;
            } else if (a.kind == Attempt::User) {
                s->user = a.user;
                s->userSeen << a.user;
            } else {
                // Clearing sets every package the model knows to 0, including ones that held NULL.
                for (auto it = s->flags.begin(); it != s->flags.end(); ++it)
                    it.value() = 0;
            }
        });
    }
    for (const OtherWrite& w : m_otherWrites) {
        qsizetype at = entryOf(log, w.sql);
        // An other client's write with no log entry is ordered after every logged commit. Equal
        // positions keep their insertion order because the sort below is stable.
        if (at < 0)
            at = log.size(); // not in this step's log: after everything else
        DbState* s = &m_db[w.db];
        applied.emplace_back(at, [s, apply = w.apply] { apply(*s); });
    }
    std::stable_sort(applied.begin(), applied.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& a : applied)
        a.second();
}

// The order matters. Dialogs must be gone before the writes are settled. Writes are settled before
// the reads are judged, because the seen lists must include this step's commits. The log is
// cleared only after the delays have been followed.
void Soak::endStep()
{
    TDM* dm = m_window->dataModule();
    // No dialog outlives its step.
    check(kxtest::waitForNoDialog(10000) && m_open.empty(),
          QStringLiteral("a dialog is still open after the step"));
    // Counts top-level dialogs directly, in addition to the soak's own record of open ones, so a
    // dialog the watch missed is still caught.
    int dialogs = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        dialogs += qobject_cast<QDialog*>(w) ? 1 : 0;
    check(dialogs == 0, QStringLiteral("%1 dialogs left behind").arg(dialogs));
    // Two dialogs at once is the most allowed: a timed refresh's box over another dialog.
    check(m_maxDepth <= 2, QStringLiteral("%1 dialogs open at once").arg(m_maxDepth));
    m_deepestDialogs = std::max(m_deepestDialogs, m_maxDepth);
    m_stackedSteps += m_maxDepth > 1 ? 1 : 0;
    check(!m_refusalExpected, QStringLiteral("a login the database cannot store was not refused"));
    m_refusalExpected = false;

    // This must run first, so that `statusSeen` and `userSeen` hold every value committed during
    // the step.
    settleWrites();

    // What the console read was committed at some moment of the step.
    for (const Read& r : m_reads) {
        const DbState& s = m_db[r.db];
        if (r.status) {
            const double v = r.value.isNull() ? 0 : r.value.toDouble();
            check(s.statusSeen.contains(v),
                  QStringLiteral("the console read status %1 from %2, which was never stored")
                      .arg(v)
                      .arg(dbName(r.db)));
        } else {
            const QString v = r.value.isNull() ? QString() : r.value.toString();
            check(s.userSeen.contains(v),
                  QStringLiteral("the console read excepted user \"%1\" from %2, which was never "
                                 "stored")
                      .arg(v, dbName(r.db)));
        }
    }

    // The databases hold what was committed, nothing half-written.
    // While the server hangs the soak's own reads would crawl too: the
    // check waits for the server to answer again.
    bool checkedAll = m_down != Down::Hanging;
    // Once a database cannot be read, the loop stops and the step counts as unchecked. The other
    // database is not read either.
    for (int db = 0; db < 2 && checkedAll; ++db) {
        DbState stored;
        if (!readStored(db, stored)) {
            checkedAll = false;
            continue;
        }
        const DbState& e = m_db[db];
        check(stored.status == e.status, QStringLiteral("%1 holds status %2, expected %3")
                                             .arg(dbName(db))
                                             .arg(stored.status)
                                             .arg(e.status));
        check(stored.user == e.user,
              QStringLiteral("%1 holds excepted user \"%2\", expected \"%3\"")
                  .arg(dbName(db), stored.user, e.user));
        QStringList wrong;
        // A package missing from the stored flags reads as an invalid `QVariant`, which counts as
        // NULL. The size comparison below catches stored packages the model lacks.
        for (auto it = e.flags.begin(); it != e.flags.end(); ++it)
            if (!sameFlag(stored.flags.value(it.key()), it.value()))
                wrong << QStringLiteral("%1: %2 instead of %3")
                             .arg(it.key())
                             .arg(flagText(stored.flags.value(it.key())), flagText(it.value()));
        check(wrong.isEmpty() && stored.flags.size() == e.flags.size(),
              QStringLiteral("package flags of %1 differ: %2")
                  .arg(dbName(db), wrong.join(QStringLiteral(", "))));
    }
    if (!checkedAll)
        ++m_uncheckedSteps;

    // The window shows what it last read; unconnected, both lists are empty.
    check(pressedButton() == m_pressed,
          QStringLiteral("\"%1\" is pressed, expected \"%2\"").arg(pressedButton(), m_pressed));
    check(fullGroupEnabled() == m_grbFull,
          QStringLiteral("the Full group is %1, expected %2")
              .arg(QLatin1String(fullGroupEnabled() ? "enabled" : "disabled"),
                   QLatin1String(m_grbFull ? "enabled" : "disabled")));
    check(userName() == m_userShown,
          QStringLiteral("the excepted user box shows \"%1\", expected \"%2\"")
              .arg(userName(), m_userShown));
    // The status buttons act as a radio group, so more than one pressed at once is a violation
    // even when the right one is among them.
    int pressed = 0;
    for (const char* b : kStatusButtons)
        pressed += button(b)->Down() ? 1 : 0;
    check(pressed <= 1, QStringLiteral("%1 status buttons pressed").arg(pressed));
    // The stored code never changes the scope, and the timer keeps running.
    check(m_window->findChild<QWidget*>(QStringLiteral("rbtFull"))->property("checked").toBool() &&
              !m_window->findChild<QWidget*>(QStringLiteral("rbtPackages"))->isEnabled(),
          QStringLiteral("the Full choice is not selected, or Packages is enabled"));
    check(m_window->findChild<tk::Timer*>(QStringLiteral("Timer1"))->Enabled(),
          QStringLiteral("the refresh timer stopped"));
    check(chooser()->ItemIndex() == m_currentDb,
          QStringLiteral("the chooser shows entry %1, chosen was %2")
              .arg(chooser()->ItemIndex())
              .arg(m_currentDb));
    const qsizetype rows = sessionUsers().size();
    // Unconnected, the sessions list must be empty. Connected or not, its row count must match the
    // dataset behind it.
    if (!dm->IsConnected())
        check(rows == 0,
              QStringLiteral("unconnected, but the sessions list shows %1 rows").arg(rows));
    check(rows == dm->dstAppSessions->RecordCount(),
          QStringLiteral("the sessions list shows %1 rows of %2")
              .arg(rows)
              .arg(dm->dstAppSessions->RecordCount()));

    // This runs after the checks, so the delay state it computes applies to the next step's
    // writes.
    followDelays(m_server->log());
    sampleResources();
    // The fault's remaining step count drops only while a fault is active; when it reaches zero
    // the fault is ended.
    if (m_down != Down::No && --m_downLeft <= 0)
        endDown();

    // The next step starts from here.
    m_attempts.clear();
    m_otherWrites.clear();
    m_reads.clear();
    m_maxDepth = 0;
    m_boxPlanUsed = false;
    // Each seen list restarts with the value now held, so next step a read of an unchanged value
    // still passes.
    for (DbState& s : m_db) {
        s.statusSeen = {s.status};
        s.userSeen = {s.user};
    }
    // The log is cleared here. This is why `followDelays` resets `logFrom` to 0 for delays still
    // waiting.
    EXPECT_TRUE(m_server->clearLog());
}

// A delay counts as answered once its pattern matches a log entry at or after the point where it
// was armed. Until then, a late reply can excuse an error.
void Soak::followDelays(const QList<QJsonObject>& log)
{
    // A delayed request is logged once its delay has run, right before its
    // reply: from then on a late reply can no longer excuse anything.
    for (auto it = m_pendingDelays.begin(); it != m_pendingDelays.end();) {
        const QRegularExpression pattern(it->pattern, QRegularExpression::CaseInsensitiveOption);
        bool answered = false;
        for (qsizetype i = it->logFrom; i < log.size() && !answered; ++i)
            answered = pattern.match(log[i].value(QStringLiteral("text")).toString()).hasMatch();
        if (answered) {
            it = m_pendingDelays.erase(it);
        } else {
            it->logFrom = 0; // the log starts afresh with the next step
            ++it;
        }
    }
    // A late reply is still possible while a delay is unanswered, the server hangs, or the last
    // hung reply is not yet due.
    m_delayArmed =
        !m_pendingDelays.empty() || m_down == Down::Hanging || m_hangOverAt > m_clock.elapsed();
    m_delayedSteps += m_delayArmed ? 1 : 0;
}

// Failing to read the database is reported as a violation directly, not through `check()`, so it
// does not add to the check count.
void Soak::checkWindowAgainstStored(const char* when)
{
    const QString at = QString::fromLatin1(when);
    DbState s;
    if (!readStored(m_currentDb, s)) {
        violation(QStringLiteral("%1: the soak cannot read %2").arg(at, dbName(m_currentDb)));
        return;
    }
    TDM* dm = m_window->dataModule();
    check(dm->IsConnected() && dm->Conn->Database() == dbName(m_currentDb),
          QStringLiteral("%1: not connected to %2").arg(at, dbName(m_currentDb)));
    const QStringList stored = storedSessions(m_currentDb);
    check(sessionUsers() == stored, QStringLiteral("%1: the sessions list shows %2, stored are %3")
                                        .arg(at, sessionUsers().join(u','), stored.join(u',')));
    // The stored status is truncated to an integer. A status with no button leaves the expected
    // button at what the model last recorded.
    const QString button = QString::fromLatin1(kxtest::faults::buttonOf(int(s.status)));
    check(pressedButton() == (button.isEmpty() ? m_pressed : button),
          QStringLiteral("%1: \"%2\" is pressed for the stored status %3")
              .arg(at, pressedButton())
              .arg(s.status));
    // The Full group must be enabled exactly when "Normal" is the pressed button.
    check(fullGroupEnabled() == (pressedButton() == QLatin1String("btnNormal")),
          QStringLiteral("%1: the Full group does not follow \"Normal\"").arg(at));
    check(userName() == s.user, QStringLiteral("%1: the excepted user box shows \"%2\", stored is "
                                               "\"%3\"")
                                    .arg(at, userName(), s.user));
}

void Soak::summary()
{
    // The elapsed time is floored at 1 ms, so the rate per minute below never divides by zero.
    const double minutes = std::max(1.0, double(m_clock.elapsed())) / 60000.0;
    const auto list = [](const std::map<QString, int>& m) {
        QStringList parts;
        for (const auto& [k, v] : m)
            parts << QStringLiteral("%1 %2").arg(k).arg(v);
        return parts.join(QStringLiteral(", ")).toStdString();
    };
    // This runs before anything is printed, so whatever its checks record is already in the
    // violation count printed below.
    const std::string resources = checkResources();
    int faults = 0;
    for (const auto& [k, v] : m_faults)
        faults += v;
    std::printf("soak summary: seed %llu, %.1f s, %lld steps (%.0f a minute)\n",
                static_cast<unsigned long long>(m_cfg.seed), m_clock.elapsed() / 1000.0,
                static_cast<long long>(m_step), double(m_step) / minutes);
    std::printf("  steps: %s\n", list(m_actions).c_str());
    std::printf("  faults injected: %d (%s)\n", faults, list(m_faults).c_str());
    std::printf("  dialogs: %s; at most %d open at once (a timed refresh's box over another "
                "dialog in %d steps); timer ticks %d (%d of them the timer's own)\n",
                list(m_dialogs).c_str(), m_deepestDialogs, m_stackedSteps, m_timerTicks,
                m_timersOwnTicks);
    std::printf("  console writes confirmed %d, reported failed %d (of which committed after the "
                "console gave up waiting: %d); other client's writes %d (%d could not reach the "
                "server)\n",
                m_writesConfirmed, m_writesFailed, m_inDoubtCommitted, m_otherWritesDone,
                m_otherWritesSkipped);
    std::printf("  invariant checks %d, violations %lld; steps whose databases could not be "
                "read (server down) %d; calm Refreshes %d (a second one after a link lost "
                "while idle: %d); steps that ended with a reply possibly late %d\n",
                m_checks, static_cast<long long>(m_violations.size()), m_uncheckedSteps,
                m_calmRefreshes, m_calmAfterIdleLoss, m_delayedSteps);
    std::printf("%s", resources.c_str());
    std::fflush(stdout);
}

} // namespace soak
