#pragma once
// A week at the console in minutes: the real window and data module against
// the test server, driven by a seeded random sequence of steps while the
// server injects faults, with the invariants checked after every step.
//
// The model below is what the window and the databases must show. It is
// built from what the soak did (clicks, answers, other clients' writes) and
// what the console reported (its boxes) in the order it happened; where the
// outcome of a write was in doubt for the console itself (its commit's reply
// never came), the server's request log decides what was committed.

#include "ConsoleFixture.h"
#include "SoakPlan.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QJsonObject>
#include <QMap>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace soak {

struct Config
{
    int seconds = 20;
    std::uint64_t seed = 20240615;
    int timerMs = 600;        // the refresh timer's interval for the run
    int statementTimeout = 1; // seconds, the connection's wait for any reply
    int loginTimeout = 2;     // seconds, the connection's wait for a login
    bool trace = false;       // every step, dialog and read on standard output
    static Config fromEnvironment();
};

// One database as the soak expects it.
struct DbState
{
    double status = 0;
    QString user;              // empty for NULL
    QMap<int, QVariant> flags; // pkgID -> pkgChanging (null, 0 or 1)
    QList<double> statusSeen;  // values held during the current step
    QStringList userSeen;
};

// A write of the console in this step, as the soak expects it to be sent.
struct Attempt
{
    enum Kind
    {
        Status,
        User,
        Flags,
    } kind;
    int db = 0;
    QString sql;
    double status = 0;
    QString user;
    bool reportedFailure = false;
};

// Another client's write in this step, applied when the server says so.
struct OtherWrite
{
    int db = 0;
    QString sql;
    std::function<void(DbState&)> apply;
};

// Sees, as it happens, every top-level dialog shown or hidden (before the
// dialog's own event loop runs anything) and every tick of the window's
// refresh timer, whose whole run it brackets.
class EventWatch : public QObject
{
public:
    struct Hooks
    {
        std::function<void(QWidget*)> shown;
        std::function<void(QWidget*)> hidden;
        std::function<bool(QObject*)> isRefreshTimer;
        std::function<void(bool running)> tick;
    };

    explicit EventWatch(Hooks hooks) : m_hooks(std::move(hooks))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~EventWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && m_hooks.isRefreshTimer(watched)) {
            m_hooks.tick(true);
            watched->event(event);
            m_hooks.tick(false);
            return true;
        }
        if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
            watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow() && qobject_cast<QDialog*>(w))
                (event->type() == QEvent::Show ? m_hooks.shown : m_hooks.hidden)(w);
        }
        return false;
    }

private:
    Hooks m_hooks;
};

// Whether `text` is one of the server errors the soak arms.
bool armedServerText(const QString& text);
// The text of an armed error after which the server ends the connection.
bool fatalServerText(const QString& text);

class Soak : public ConsoleFixture
{
protected:
    void TearDown() override;
    void run();

private:
    // Steps.
    void doStep(const StepPlan& plan);
    void clickStatus(const StepPlan& plan);
    void runOther(const OtherPlan& plan);
    void pickDatabase(bool other);
    void arm(const FaultPlan& plan);
    void endDown();
    void calm();

    // Dialogs.
    void watchDialogs();
    void dialogShown(QWidget* dialog);
    void boxShown(QWidget* dialog, const QString& title, const QString& text, const QString& sql);
    void checkErrorText(const QString& text);
    void dialogHidden(QWidget* dialog);
    void afterBox(QWidget* dialog, std::function<void()> effect);
    void answer();
    void runSide(const DialogPlan& plan);
    void timerTick();

    // What the console read and wrote.
    void observeExec(bool active);
    void settleWrites();

    // Invariants, after every step.
    void endStep();
    void checkWindowAgainstStored(const char* when);
    bool readStored(int db, DbState& out);
    QStringList storedSessions(int db);
    void check(bool ok, const QString& what);
    void trace(const QString& what) const;
    void violation(const QString& what);
    void sampleResources();
    // Checks the samples and says what they showed, for the summary.
    std::string checkResources();
    void followDelays(const QList<QJsonObject>& log);
    void summary();

    kx::test::OdbcConnection& checker(int db);
    kx::test::OdbcConnection* otherClient(int db);
    QString dbName(int db) const;

    Config m_cfg;
    std::int64_t m_step = 0;
    StepPlan m_plan;

    // The model.
    DbState m_db[2];
    int m_currentDb = 0;
    QString m_pressed;
    bool m_grbFull = true;
    QString m_userShown;

    // This step.
    std::vector<Attempt> m_attempts;
    std::vector<OtherWrite> m_otherWrites;
    struct Read
    {
        int db;
        bool status;
        QVariant value;
    };
    std::vector<Read> m_reads;
    int m_depth = 0;
    int m_maxDepth = 0;
    QString m_lastDialog; // title and text of the last dialog shown, for reports
    bool m_confirmExpected = false;
    bool m_inputExpected = false;
    bool m_refusalExpected = false;
    bool m_boxPlanUsed = false;
    int m_dialogsShown = 0; // over the whole run
    int m_boxesAnswered = 0;
    int m_otherSeq = 0;
    int m_connectionChanges = 0;
    int m_inTick = 0; // inside a refresh timer tick

    // Dialogs open now, innermost last.
    struct OpenDialog
    {
        QWidget* widget;
        QString title;
        QString offered; // the login prompt's default
        const DialogPlan* plan = nullptr;
        enum
        {
            Waiting,
            SideRunning,
            SideDone
        } side = Waiting;
        QElapsedTimer since;
        bool fromTick = false; // shown by a timed refresh
    };
    std::vector<OpenDialog> m_open;
    std::unique_ptr<EventWatch> m_watch;
    QTimer m_answerer;

    // Faults.
    enum class Down
    {
        No,
        Stopped,
        Refusing,
        Hanging,
        SlowLogins
    } m_down = Down::No;
    int m_downLeft = 0;
    // A reply may come late: a delay is armed at the server and its request
    // not yet answered, or the server hangs or has only just stopped hanging.
    bool m_delayArmed = false;
    struct PendingDelay
    {
        QString pattern;   // the delayed request, as the server matches it
        qsizetype logFrom; // where the server's log stood when it was armed
    };
    std::vector<PendingDelay> m_pendingDelays;
    int m_hangMs = 0;
    qint64 m_hangOverAt = -1; // m_clock's time by which the last hung reply is out
    int m_delayedSteps = 0;   // steps that ended with a reply possibly late
    bool m_linkDeadIdle = false;

    // Clients of the soak's own: one checking connection and one other
    // client per database.
    std::unique_ptr<kx::test::OdbcConnection> m_checkers[2];
    std::unique_ptr<kx::test::OdbcConnection> m_others[2];

    // Counts for the summary.
    std::map<QString, int> m_actions;
    std::map<QString, int> m_faults;
    std::map<QString, int> m_dialogs;
    int m_writesConfirmed = 0;
    int m_writesFailed = 0;
    int m_inDoubtCommitted = 0;
    int m_otherWritesDone = 0;
    int m_otherWritesSkipped = 0;
    int m_timerTicks = 0;
    int m_timersOwnTicks = 0; // of them, sent by the shortened timer itself
    int m_checks = 0;
    int m_uncheckedSteps = 0;
    int m_calmRefreshes = 0;
    int m_calmAfterIdleLoss = 0; // calm steps whose first Refresh found the link lost while idle
    int m_deepestDialogs = 0;
    int m_stackedSteps = 0; // steps with a timed refresh's box over another dialog
    QStringList m_violations;
    // Resources after each step, with the links open then: each link of the
    // console's and of the soak's own holds buffers and a handle.
    struct Sample
    {
        std::int64_t step = 0;
        qint64 heap = 0;   // bytes the allocator has handed out and not taken back
        qint64 anonKb = 0; // anonymous resident memory
        int handles = 0;
        int links = 0; // a bit for each open link
    };
    std::vector<Sample> m_samples;
    QElapsedTimer m_clock;
};

} // namespace soak
