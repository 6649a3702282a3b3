// The soak's run and its steps: clicks, ticks, other clients, chooser picks
// and faults.
#include "Soak.h"

#include "ConsoleFaults.h"
#include "kxDatMod.h"

#include <tk/StdControls.h>
#include <tk/db/Connection.h>
#include <tk/db/Query.h>

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <iterator>

namespace soak {

namespace {

// A server error to inject. Severity defaults to 16; the fatal entries use 20, which arm() counts
// as a fatal server error.
struct ServerError
{
    int number;
    const char* text;
    int severity = 16;
};

const char* const kDeadlock = "Transaction (Process ID 51) was deadlocked on lock resources with "
                              "another process and has been chosen as the deadlock victim. Rerun "
                              "the transaction.";

// A fatal error: the server ends the connection after answering it.
const char* const kSevere =
    "A severe error occurred on the current command. The results, if any, should be discarded.";

// Errors a server may answer at each point; `draw` picks one. A deadlock
// victim's and a fatal error's transaction is rolled back by the server.
ServerError serverError(Point p, int draw)
{
    // Each table lists the errors armed at one kind of point. The login table has three entries
    // and the others have four.
    static const ServerError login[] = {
        {4060, "Cannot open database \"demo\" requested by the login. The login failed."},
        {1205, kDeadlock},
        {50000, "The session is refused by the soak."}};
    static const ServerError read[] = {{1205, kDeadlock},
                                       {208, "Invalid object name '_Params'."},
                                       {50000, "The read is refused by the soak."},
                                       {50000, kSevere, 20}};
    static const ServerError write[] = {
        {1205, kDeadlock},
        {547, "The UPDATE statement conflicted with the CHECK constraint \"CK_soak\"."},
        {50000, "The write is refused by the soak."},
        {50000, kSevere, 20}};
    static const ServerError commit[] = {
        {3930, "The current transaction cannot be committed and cannot support operations that "
               "write to the log file. Roll back the transaction."},
        {1205, kDeadlock},
        {50000, "The commit is refused by the soak."},
        {50000, kSevere, 20}};
    // The draw wraps around the table size. For example, draw 5 on the four-entry read table gives
    // index 1, the invalid object name, and draw 3 on the three-entry login table gives index 0.
    const auto pick = [draw](const auto& table) { return table[size_t(draw) % std::size(table)]; };
    switch (p) {
    case Point::Login:
        return pick(login);
    case Point::SessionsRead:
    case Point::StatusRead:
    case Point::UserRead:
        return pick(read);
    case Point::Commit:
    case Point::Rollback:
        return pick(commit);
    // Every point not listed above, including the write points, draws from the write table.
    default:
        return pick(write);
    }
}

// Builds a SQL string literal. An empty text becomes NULL, and each quote is doubled, so O'Neil
// becomes 'O''Neil'.
QString literal(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("NULL");
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''")) +
           QLatin1Char('\'');
}

std::uint64_t envNumber(const char* name, std::uint64_t fallback)
{
    bool ok = false;
    // An unset variable gives an empty string, which fails to convert. That case and any
    // non-numeric value both return the fallback.
    const std::uint64_t v = qEnvironmentVariable(name).toULongLong(&ok);
    return ok ? v : fallback;
}

} // namespace

bool fatalServerText(const QString& text)
{
    // Matches by containment, so a message that wraps the fatal text in more words still counts as
    // fatal.
    return text.contains(QLatin1String(kSevere));
}

bool armedServerText(const QString& text)
{
    // Draws 0 to 3 reach every entry of every table, because the largest table has four entries.
    // Unlike fatalServerText, the text must match an armed message exactly.
    for (int p = 0; p < int(Point::Count); ++p)
        for (int draw = 0; draw < 4; ++draw)
            if (text == QLatin1String(serverError(Point(p), draw).text))
                return true;
    return false;
}

Config Config::fromEnvironment()
{
    Config c;
    // Each variable overrides only its own default. The 64-bit value is narrowed to int for the
    // seconds and the timer interval.
    c.seconds = int(envNumber("KX_SOAK_SECONDS", std::uint64_t(c.seconds)));
    c.seed = envNumber("KX_SOAK_SEED", c.seed);
    c.timerMs = int(envNumber("KX_SOAK_TIMER_MS", std::uint64_t(c.timerMs)));
    // Tracing is on when KX_SOAK_TRACE is set to any non-empty value.
    c.trace = !qEnvironmentVariableIsEmpty("KX_SOAK_TRACE");
    return c;
}

QString Soak::dbName(int db) const
{
    // Index 0 names the first database, and any other index names the second.
    return db == 0 ? QStringLiteral("demo") : QStringLiteral("demo2");
}

void Soak::run()
{
    m_cfg = Config::fromEnvironment();
    // The seed and duration are printed first and flushed, so a failed run can be replayed with
    // the same plan.
    std::printf(
        "soak: seed %llu, %d s, refresh timer %d ms, statement timeout %d s, login timeout %d s\n"
        "soak: replay with scripts/soak %d %llu\n",
        static_cast<unsigned long long>(m_cfg.seed), m_cfg.seconds, m_cfg.timerMs,
        m_cfg.statementTimeout, m_cfg.loginTimeout, m_cfg.seconds,
        static_cast<unsigned long long>(m_cfg.seed));
    std::fflush(stdout);

    start();
    // The window must start without error reports, and its timer must be enabled, which start()
    // shows only when the catalogue's default entry connected.
    ASSERT_TRUE(m_startReports.isEmpty());
    TDM* dm = m_window->dataModule();
    auto* timer = m_window->findChild<tk::Timer*>(QStringLiteral("Timer1"));
    ASSERT_TRUE(timer && timer->Enabled());

    // The run's settings, from outside the product: a short wait for any
    // reply and a short refresh interval. The connection takes the timeout
    // at its next opening.
    dm->Conn->SetStatementTimeout(m_cfg.statementTimeout);
    dm->Conn->SetLoginTimeout(m_cfg.loginTimeout);
    timer->SetInterval(m_cfg.timerMs);
    // Counts ticks, watches the exec query's activity, and on every connect or disconnect clears
    // the flag for a link that died while idle.
    QObject::connect(timer, &tk::Timer::OnTimer, m_window.get(), [this] { ++m_timerTicks; });
    QObject::connect(dm->dstExec, &tk::db::Query::activeChanged, m_window.get(),
                     [this](bool active) { observeExec(active); });
    QObject::connect(dm->Conn, &tk::db::Connection::connectedChanged, m_window.get(), [this](bool) {
        m_linkDeadIdle = false;
        ++m_connectionChanges;
    });
    watchDialogs();
    // Disconnecting and then refreshing makes the console reconnect under the soak's timeouts.
    // That first Refresh must reconnect without showing any box.
    dm->Conn->Disconnect();
    click("btnRefresh");
    ASSERT_TRUE(dm->IsConnected());
    ASSERT_EQ(m_dialogsShown, 0);

    for (int db = 0; db < 2; ++db) {
        // Both databases' stored status and user seed the histories of values seen, which later
        // checks compare the window against.
        ASSERT_TRUE(readStored(db, m_db[db])) << "cannot read " << dbName(db).toStdString();
        m_db[db].statusSeen = {m_db[db].status};
        m_db[db].userSeen = {m_db[db].user};
    }
    // The pressed button, the Full group's state and the shown user name form the baseline for the
    // first comparison.
    m_pressed = pressedButton();
    m_grbFull = fullGroupEnabled();
    m_userShown = userName();
    checkWindowAgainstStored("at the start");
    endStep();

    m_clock.start();
    qint64 nextReport = 10000;
    // Each step is planned only from the seed and the step number, then carried out and closed by
    // endStep.
    while (m_clock.elapsed() < qint64(m_cfg.seconds) * 1000) {
        ++m_step;
        m_plan = planStep(m_cfg.seed, m_step);
        doStep(m_plan);
        endStep();
        // Progress is printed every 10 s of wall time. If one step runs past several marks, the
        // next mark is printed right after it.
        if (m_clock.elapsed() >= nextReport) {
            std::printf("soak: %lld s, %lld steps, %lld violations, %.1f MiB, %d handles\n",
                        static_cast<long long>(m_clock.elapsed() / 1000),
                        static_cast<long long>(m_step), static_cast<long long>(m_violations.size()),
                        m_samples.back().anonKb / 1024.0, m_samples.back().handles);
            std::fflush(stdout);
            nextReport += 10000;
        }
    }
    // The faults stop for good: the window must come back to what is stored.
    ++m_step;
    // A default plan with only its action set to Calm, so no fault or button is carried over from
    // the last planned step.
    m_plan = StepPlan();
    m_plan.action = Action::Calm;
    doStep(m_plan);
    endStep();
    summary();
    // The run fails once at the end and names the first of all violations collected.
    EXPECT_TRUE(m_violations.isEmpty())
        << m_violations.size()
        << " invariant violations, first: " << m_violations.value(0).toStdString();
}

void Soak::trace(const QString& what) const
{
    // Trace lines are written only when tracing is configured, and each is flushed so it shows
    // before a hang or crash.
    if (m_cfg.trace) {
        std::printf("  [%lld] %s\n", static_cast<long long>(m_step), what.toUtf8().constData());
        std::fflush(stdout);
    }
}

void Soak::doStep(const StepPlan& plan)
{
    // Status steps also trace the button and both dialog answers, and fault steps trace the fault
    // kind and point.
    trace(QStringLiteral("step: %1%2")
              .arg(QString::fromLatin1(name(plan.action)),
                   plan.action == Action::Status
                       ? QStringLiteral(" %1, answer %2, login answer %3")
                             .arg(QString::fromLatin1(kStatusButtons[plan.button]))
                             .arg(int(plan.confirm))
                             .arg(int(plan.input))
                   : plan.action == Action::Fault
                       ? QStringLiteral(" %1 at %2")
                             .arg(QString::fromLatin1(name(plan.fault.kind)),
                                  QString::fromLatin1(name(plan.fault.point)))
                       : QString()));
    // Steps are counted per action name for the summary.
    ++m_actions[QString::fromLatin1(name(plan.action))];
    switch (plan.action) {
    case Action::Tick: {
        // The timer refreshes only while connected.
        const bool connected = m_window->dataModule()->IsConnected();
        // Snapshots before the tick. If the console was unconnected, the tick must add no reads
        // and no connection changes.
        const auto reads = m_reads.size();
        const int changes = m_connectionChanges;
        timerTick();
        if (!connected)
            check(m_reads.size() == reads && m_connectionChanges == changes,
                  QStringLiteral("a tick while unconnected touched the database"));
        break;
    }
    case Action::Refresh:
        click("btnRefresh");
        break;
    case Action::Status:
        clickStatus(plan);
        break;
    case Action::Other:
        runOther(plan.other);
        break;
    case Action::Choose:
        pickDatabase(plan.chooseOther);
        break;
    case Action::Fault:
        arm(plan.fault);
        break;
    case Action::Idle:
        QTest::qWait(plan.idleMs);
        break;
    case Action::Calm:
        calm();
        break;
    // Count is not a real action and does nothing.
    case Action::Count:
        break;
    }
}

void Soak::clickStatus(const StepPlan& plan)
{
    // The click must clear m_confirmExpected, otherwise no confirmation was asked. m_inputExpected
    // must also be cleared if it was set during the click.
    m_confirmExpected = true;
    // The click shows the button pressed before its handler runs.
    m_pressed = QString::fromLatin1(kStatusButtons[plan.button]);
    click(kStatusButtons[plan.button]);
    check(!m_confirmExpected, QStringLiteral("a click on %1 asked no confirmation")
                                  .arg(QString::fromLatin1(kStatusButtons[plan.button])));
    check(!m_inputExpected, QStringLiteral("\"%1\" confirmed asked for no login")
                                .arg(QString::fromLatin1(kStatusButtons[plan.button])));
    // Both flags are reset so that a later box is not taken as the answer to this click.
    m_confirmExpected = false;
    m_inputExpected = false;
}

void Soak::pickDatabase(bool other)
{
    // Switches between entries 0 and 1.
    if (other)
        m_currentDb = 1 - m_currentDb;
    const auto reads = m_reads.size();
    const int changes = m_connectionChanges;
    const int dialogs = m_dialogsShown;
    choose(m_currentDb);
    // Picking the entry that is already chosen must not read, reconnect or show a box.
    if (!other)
        check(m_reads.size() == reads && m_connectionChanges == changes &&
                  m_dialogsShown == dialogs,
              QStringLiteral("choosing the entry already chosen did something"));
}

kx::test::OdbcConnection* Soak::otherClient(int db)
{
    // One outside client per database, made on first use. A client that is not connected
    // reconnects here, and null is returned when the connection fails.
    auto& c = m_others[db];
    if (!c)
        c = std::make_unique<kx::test::OdbcConnection>();
    if (!c->isConnected() && !c->connect(m_server->connectionString(
                                 dbName(db), QStringLiteral("kx"), QStringLiteral("secret"),
                                 QStringLiteral("APP=soak-other;"))))
        return nullptr;
    return c.get();
}

void Soak::runOther(const OtherPlan& plan)
{
    // Writes to the console's current database or to the other one.
    const int db = plan.otherDb ? 1 - m_currentDb : m_currentDb;
    // Numbered, so that the server's log tells when each one was applied;
    // the comment keeps the console's fault patterns from matching it.
    const QString tag = QStringLiteral("/* other client %1 */ ").arg(++m_otherSeq);
    QString sql;
    std::function<void(DbState&)> apply;
    switch (plan.kind) {
    case OtherKind::Status:
        sql = tag + QStringLiteral("UPDATE _Params SET paramValNum = %1 WHERE paramGroup=0 AND "
                                   "paramCode=1 AND GETDATE() BETWEEN paramValidityFrom AND "
                                   "paramValidityTo")
                        .arg(plan.status);
        // Each apply records what the write stores, so the expected state can follow writes from
        // outside the console.
        apply = [v = plan.status](DbState& s) {
            s.status = v;
            s.statusSeen << v;
        };
        break;
    case OtherKind::User:
        sql = tag + QStringLiteral("UPDATE _Params SET paramValText = %1 WHERE paramGroup=0 AND "
                                   "paramCode=3 AND GETDATE() BETWEEN paramValidityFrom AND "
                                   "paramValidityTo")
                        .arg(literal(plan.user));
        apply = [v = plan.user](DbState& s) {
            s.user = v;
            s.userSeen << v;
        };
        break;
    case OtherKind::Flag:
        sql = tag + QStringLiteral("UPDATE _Packages SET pkgChanging = %1 WHERE pkgID = %2")
                        .arg(plan.flag.isNull() ? QStringLiteral("NULL") : plan.flag.toString())
                        .arg(plan.package);
        apply = [p = plan.package, v = plan.flag](DbState& s) { s.flags[p] = v; };
        break;
    case OtherKind::Activity:
        sql = tag + QStringLiteral("UPDATE _AppSessions SET aseLastActivityTime = %1 WHERE "
                                   "aseID = %2")
                        .arg(plan.alive ? QStringLiteral("GETDATE()")
                                        : QStringLiteral("DATEADD(s, -100, GETDATE())"))
                        .arg(plan.session);
        // Activity changes nothing the state tracks.
        apply = [](DbState&) {};
        break;
    }
    // A link the server dropped is noticed at its next use: try once more
    // on a fresh one. A statement that failed was not applied (autocommit).
    for (int attempt = 0; attempt < 2; ++attempt) {
        kx::test::OdbcConnection* c = otherClient(db);
        if (!c)
            break;
        if (c->exec(sql)) {
            m_otherWrites.push_back({db, sql, apply});
            ++m_otherWritesDone;
            return;
        }
        c->disconnect();
    }
    // Reached when both attempts failed or no client could connect. Nothing is recorded for the
    // expected state.
    ++m_otherWritesSkipped;
}

void Soak::arm(const FaultPlan& plan)
{
    using namespace kxtest::faults;
    FaultKind kind = plan.kind;
    // One outage at a time: a second one while the server is down only drops.
    if ((kind == FaultKind::Stop || kind == FaultKind::Refuse || kind == FaultKind::Hang ||
         kind == FaultKind::SlowLogin) &&
        m_down != Down::No)
        kind = FaultKind::Drop;
    // Server errors are counted below under a name that depends on which error was drawn.
    if (kind != FaultKind::ServerError)
        ++m_faults[QString::fromLatin1(name(kind))];
    const char* p = pattern(plan.point);
    const bool connected = m_window->dataModule()->IsConnected();
    switch (kind) {
    case FaultKind::Drop:
        drop(p)(*m_server);
        break;
    case FaultKind::DropAll:
        EXPECT_TRUE(m_server->dropAll());
        // When the console was connected, its link is now dead without its knowledge, and calm()
        // expects one report for that.
        m_linkDeadIdle = connected;
        break;
    case FaultKind::Stop:
        // With `all` set, the server stops listening and cuts every link. Otherwise it stops only
        // at the matching point.
        if (plan.all) {
            EXPECT_TRUE(m_server->stopListening());
            EXPECT_TRUE(m_server->dropAll());
            m_linkDeadIdle = connected;
        } else {
            stopAt(p)(*m_server);
        }
        m_down = Down::Stopped;
        m_downLeft = plan.downSteps;
        break;
    case FaultKind::Refuse:
        refuseAt(p)(*m_server);
        m_down = Down::Refusing;
        m_downLeft = plan.downSteps;
        break;
    case FaultKind::Timeout:
    case FaultKind::Slow:
        // Remembers the server log size when the delay is armed, so only later log entries are
        // matched against this delay.
        m_pendingDelays.push_back({QString::fromLatin1(p), m_server->log().size()});
        delayAt(p, plan.ms)(*m_server);
        m_delayArmed = true;
        break;
    case FaultKind::Hang:
        // Every request is slowed, not only one point, and the delay is kept so endDown can wait
        // for requests already taken.
        slow(plan.ms)(*m_server);
        m_delayArmed = true;
        m_hangMs = plan.ms;
        m_down = Down::Hanging;
        m_downLeft = plan.downSteps;
        break;
    case FaultKind::ServerError: {
        const ServerError e = serverError(plan.point, plan.error);
        fail(e.number, p, e.text, e.severity)(*m_server);
        // Severity 20 or above is counted as fatal, 1205 as a deadlock victim, and everything else
        // under the fault kind's name.
        ++m_faults[e.severity >= 20   ? QStringLiteral("fatal server error")
                   : e.number == 1205 ? QStringLiteral("deadlock victim")
                                      : QString::fromLatin1(name(kind))];
        break;
    }
    case FaultKind::SlowLogin:
        EXPECT_TRUE(m_server->delayLogins(plan.ms));
        m_down = Down::SlowLogins;
        m_downLeft = plan.downSteps;
        break;
    case FaultKind::Count:
        break;
    }
}

// Undoes whichever outage is current and leaves the server up. Calling it with no outage only
// resets the state to No.
void Soak::endDown()
{
    if (m_down == Down::Stopped) {
        EXPECT_TRUE(m_server->startListening());
    }
    if (m_down == Down::Refusing) {
        EXPECT_TRUE(m_server->refuseLogins(false));
    }
    if (m_down == Down::Hanging) {
        EXPECT_TRUE(m_server->setDelay(0));
        // A request the server took before still waits out its delay.
        m_hangOverAt = m_clock.elapsed() + m_hangMs + 500;
    }
    if (m_down == Down::SlowLogins) {
        EXPECT_TRUE(m_server->delayLogins(0));
    }
    m_down = Down::No;
}

void Soak::calm()
{
    EXPECT_TRUE(m_server->clearFaults());
    endDown();
    m_pendingDelays.clear();
    // Delays stay armed only while a hung request may still be waiting out its delay.
    m_delayArmed = m_hangOverAt > m_clock.elapsed();
    // A link the server closed while the console was idle is only found out
    // by its next use: that costs the first Refresh one report.
    const bool deadIdle = m_linkDeadIdle;
    int before = m_dialogsShown;
    click("btnRefresh");
    ++m_calmRefreshes;
    // Only when the link died while idle may the first Refresh show a box. It must show exactly
    // one and leave the console disconnected, and then a second Refresh is made.
    if (deadIdle && m_dialogsShown > before) {
        ++m_calmAfterIdleLoss;
        check(m_dialogsShown == before + 1 && !m_window->dataModule()->IsConnected(),
              QStringLiteral("a link lost while idle cost the first Refresh more than one "
                             "report, or left the console connected"));
        before = m_dialogsShown;
        click("btnRefresh");
        ++m_calmRefreshes;
    }
    // The last Refresh must show no box, and the window must then match what is stored.
    check(m_dialogsShown == before,
          QStringLiteral("after the faults stopped, a Refresh still showed a box, %1")
              .arg(m_lastDialog));
    checkWindowAgainstStored("after the faults stopped and one Refresh");
}

} // namespace soak

using Soak = soak::Soak;

// The whole soak runs in this one test, and its length comes from KX_SOAK_SECONDS.
TEST_F(Soak, AWeekAtTheConsole)
{
    run();
}
