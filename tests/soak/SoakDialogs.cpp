// The soak's side of the dialogs: every modal dialog is seen when it opens
// (what the console was doing at that moment says what it reports), answered
// as the step planned, and seen again when it closes.
#include "Soak.h"

#include "ConsoleFaults.h"
#include "kxDatMod.h"
#include "kxUtils.h"

#include <tk/Application.h>
#include <tk/StdControls.h>
#include <tk/db/Query.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

namespace soak {

namespace {

const QString kConfirm = QStringLiteral("Confirm");
const QString kLoginPrompt = QStringLiteral("User login name");
const QString kError = QStringLiteral("Error");

} // namespace

void Soak::watchDialogs()
{
    auto* refreshTimer = m_window->findChild<tk::Timer*>(QStringLiteral("Timer1"));
    EventWatch::Hooks hooks;
    hooks.shown = [this](QWidget* d) { dialogShown(d); };
    hooks.hidden = [this](QWidget* d) { dialogHidden(d); };
    // The refresh timer's own QTimer has no parent; it is the one with the
    // run's interval.
    hooks.isRefreshTimer = [this, refreshTimer](QObject* o) {
        auto* t = qobject_cast<QTimer*>(o);
        return t && !t->parent() && t != &m_answerer && !t->isSingleShot() &&
               t->interval() == refreshTimer->Interval();
    };
    hooks.tick = [this](bool running) {
        m_inTick += running ? 1 : -1;
        m_timersOwnTicks += running ? 1 : 0;
    };
    m_watch = std::make_unique<EventWatch>(std::move(hooks));
    m_answerer.setInterval(5);
    QObject::connect(&m_answerer, &QTimer::timeout, [this] { answer(); });
    m_answerer.start();
}

void Soak::timerTick()
{
    ++m_inTick;
    tick();
    --m_inTick;
}

// The console goes on after a box once the box is gone, not when it is
// hidden: timers due at that moment still run in the box's event loop.
void Soak::afterBox(QWidget* dialog, std::function<void()> effect)
{
    QObject::connect(dialog, &QObject::destroyed, m_window.get(), [this, effect] {
        trace(QStringLiteral("box gone"));
        effect();
    });
}

void Soak::dialogShown(QWidget* dialog)
{
    for (const OpenDialog& o : m_open)
        if (o.widget == dialog)
            return;
    ++m_dialogsShown;
    OpenDialog o;
    o.widget = dialog;
    o.title = dialog->windowTitle();
    o.since.start();
    m_maxDepth = std::max(m_maxDepth, int(m_open.size()) + 1);
    // Dialogs never pile up: over a dialog of the user's own at most one box
    // of a timed refresh (a tick that falls due while one is open is dropped).
    o.fromTick = m_inTick > 0;
    if (!m_open.empty()) {
        int fromTicks = o.fromTick ? 1 : 0;
        for (const OpenDialog& open : m_open)
            fromTicks += open.fromTick ? 1 : 0;
        check(o.fromTick && fromTicks == 1,
              QStringLiteral("\"%1\" opened over \"%2\"%3")
                  .arg(o.title, m_open.back().title,
                       QLatin1String(fromTicks > 1 ? ", both of timed refreshes" : "")));
    }
    const QString sql = m_window->dataModule()->dstExec->SQL();
    const QString text =
        qobject_cast<QMessageBox*>(dialog) ? qobject_cast<QMessageBox*>(dialog)->text() : QString();

    m_lastDialog = QStringLiteral("\"%1\": %2").arg(o.title, text);
    trace(QStringLiteral("dialog %1 \"%2\" (depth %3) while running \"%4\"")
              .arg(o.title, text)
              .arg(m_open.size() + 1)
              .arg(sql));
    if (o.title == kConfirm) {
        ++m_dialogs[QStringLiteral("confirmation")];
        check(m_confirmExpected, QStringLiteral("a confirmation nobody asked for"));
        if (m_confirmExpected)
            o.plan = &m_plan.confirmDialog;
        m_confirmExpected = false;
    } else if (o.title == kLoginPrompt) {
        ++m_dialogs[QStringLiteral("login prompt")];
        check(m_inputExpected, QStringLiteral("a login prompt nobody asked for"));
        if (m_inputExpected)
            o.plan = &m_plan.inputDialog;
        m_inputExpected = false;
        if (auto* edit = dialog->findChild<QLineEdit*>())
            o.offered = edit->text();
    } else {
        if (!m_boxPlanUsed)
            o.plan = &m_plan.boxDialog;
        m_boxPlanUsed = true;
        boxShown(dialog, o.title, text, sql);
    }
    m_open.push_back(std::move(o));
}

// What an error box says about what the console was doing: a failed read
// changes the window once the box is gone, a failed write is reported.
void Soak::boxShown(QWidget* dialog, const QString& title, const QString& text, const QString& sql)
{
    // The server ends the link after a fatal error, but the driver finds that
    // out only at the link's next use: like a link lost while idle, that use
    // costs one report.
    if (fatalServerText(text))
        afterBox(dialog, [this] {
            if (m_window->dataModule()->IsConnected())
                m_linkDeadIdle = true;
        });
    if (title == kError) {
        ++m_dialogs[QStringLiteral("Error box")];
        if (m_refusalExpected) {
            // The login the database cannot store, refused before any statement.
            m_refusalExpected = false;
            return;
        }
        checkErrorText(text);
        if (sql == TDM::ReadStatement(QStringLiteral("paramValNum"), 0, 1)) {
            // A failed status read changes no button; the Full group still
            // follows "Normal" once the read has given up.
            afterBox(dialog, [this] { m_grbFull = m_pressed == QLatin1String("btnNormal"); });
        } else if (sql == TDM::ReadStatement(QStringLiteral("paramValText"), 0, 3)) {
            // A failed excepted-user read empties the box, once it has given up.
            afterBox(dialog, [this] { m_userShown.clear(); });
        } else {
            Attempt* failed = nullptr;
            for (Attempt& a : m_attempts)
                if (a.sql == sql && !a.reportedFailure)
                    failed = &a;
            check(failed != nullptr,
                  QStringLiteral("an Error box \"%1\" while the console ran \"%2\", which the soak "
                                 "did not ask for")
                      .arg(text, sql));
            if (failed)
                failed->reportedFailure = true;
        }
    } else if (title == tk::Application::Title()) {
        ++m_dialogs[QStringLiteral("error report")];
        checkErrorText(text);
    } else {
        violation(QStringLiteral("an unknown dialog \"%1\": %2").arg(title, text));
    }
}

// An error leads with what happened: the link lost, no connection to be
// had, or the server's own error as it wrote it. Never a password.
void Soak::checkErrorText(const QString& text)
{
    const QString first = text.section(QLatin1Char('\n'), 0, 0);
    const QString where = QStringLiteral("127.0.0.1,%1 / ").arg(m_server->port());
    const QString fromServer = QStringLiteral("[FreeTDS][SQL Server]");
    bool known = first.startsWith(fromServer) &&
                 (armedServerText(first.mid(fromServer.size())) ||
                  first.mid(fromServer.size()) == QLatin1String("Timeout expired"));
    for (int db = 0; db < 2; ++db)
        known =
            known ||
            first == QStringLiteral("The connection to %1%2 was lost.").arg(where, dbName(db)) ||
            first == QStringLiteral("Cannot connect to %1%2.").arg(where, dbName(db));
    check(known, QStringLiteral("an error that does not say what happened: %1").arg(text));
    check(!text.contains(QLatin1String("secret")),
          QStringLiteral("a password in an error: %1").arg(text));
}

void Soak::dialogHidden(QWidget* dialog)
{
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        if (it->widget != dialog)
            continue;
        trace(QStringLiteral("dialog %1 closed").arg(it->title));
        m_open.erase(it);
        return;
    }
}

void Soak::runSide(const DialogPlan& plan)
{
    ++m_actions[QStringLiteral("inside a dialog: ") +
                QLatin1String(plan.side == Side::Fault ? "fault" : "other client")];
    if (plan.side == Side::Fault)
        arm(plan.fault);
    else if (plan.side == Side::Other)
        runOther(plan.other);
}

void Soak::answer()
{
    // Only the innermost dialog is answered, once it is the active one.
    if (m_open.empty() || QApplication::activeModalWidget() != m_open.back().widget)
        return;
    OpenDialog& o = m_open.back();
    QWidget* const dialog = o.widget;
    if (o.plan && o.side == OpenDialog::Waiting && o.plan->side != Side::None) {
        if (o.plan->side == Side::Tick) {
            // The tick runs in the dialog's own event loop, like the timer's.
            o.side = OpenDialog::SideRunning;
            ++m_actions[QStringLiteral("inside a dialog: tick")];
            QTimer::singleShot(0, m_window.get(), [this, dialog] {
                timerTick();
                for (OpenDialog& open : m_open)
                    if (open.widget == dialog)
                        open.side = OpenDialog::SideDone;
            });
            return;
        }
        runSide(*o.plan);
        o.side = OpenDialog::SideDone;
    }
    if (o.side == OpenDialog::SideRunning)
        return;
    if (o.plan && o.since.elapsed() < o.plan->holdMs)
        return;

    // From here on the dialog closes: nothing of `o` is used after the answer.
    const QString title = o.title;
    const QString offered = o.offered;
    const bool planned = o.plan != nullptr;
    if (title == kConfirm) {
        const ConfirmAnswer a = planned ? m_plan.confirm : ConfirmAnswer::No;
        if (a == ConfirmAnswer::Yes) {
            const int code = kStatusCodes[m_plan.button];
            m_attempts.push_back(
                {Attempt::Status, m_currentDb,
                 TDM::WriteStatement(QStringLiteral("paramValNum"), QString::number(code), 0, 1),
                 double(code), QString(), false});
            if (code == 0)
                m_attempts.push_back({Attempt::Flags, m_currentDb,
                                      QStringLiteral("UPDATE _Packages SET pkgChanging=0"), 0,
                                      QString(), false});
            m_inputExpected = code == 21 || code == 22;
            kxtest::clickButton(dialog, QStringLiteral("Yes"));
        } else if (a == ConfirmAnswer::No) {
            kxtest::clickButton(dialog, QStringLiteral("No"));
        } else {
            kxtest::pressKey(dialog, Qt::Key_Escape);
        }
    } else if (title == kLoginPrompt) {
        const InputAnswer a = planned ? m_plan.input : InputAnswer::Cancel;
        auto* edit = dialog->findChild<QLineEdit*>();
        QString login = offered;
        if (a == InputAnswer::Ok || a == InputAnswer::Emptied) {
            kxtest::setInputText(dialog, a == InputAnswer::Ok ? m_plan.login : QString());
            login = edit ? edit->text() : QString();
        }
        if (storable(login))
            m_attempts.push_back(
                {Attempt::User, m_currentDb,
                 TDM::WriteStatement(QStringLiteral("paramValText"), SqlValueLiteral(login), 0, 3),
                 0, login, false});
        else
            m_refusalExpected = true;
        if (a == InputAnswer::Ok || a == InputAnswer::Emptied)
            kxtest::clickButton(dialog, QStringLiteral("OK"));
        else if (a == InputAnswer::Cancel)
            kxtest::clickButton(dialog, QStringLiteral("Cancel"));
        else
            kxtest::pressKey(dialog, Qt::Key_Escape);
    } else {
        // A box with one OK: a click, Escape or Enter, as the step's draw says.
        const int how = (m_plan.boxAnswerSalt + m_boxesAnswered++) % 7;
        if (how < 4 || !qobject_cast<QMessageBox*>(dialog))
            kxtest::clickButton(dialog, QStringLiteral("OK"));
        else if (how < 6)
            kxtest::pressKey(dialog, Qt::Key_Escape);
        else
            kxtest::pressKey(dialog, Qt::Key_Return);
    }
}

void Soak::observeExec(bool active)
{
    if (!active)
        return;
    tk::db::Query* q = m_window->dataModule()->dstExec;
    const QString sql = q->SQL();
    const QVariant v = q->FirstFieldValue();
    trace(QStringLiteral("read %1 by \"%2\"").arg(v.toString(), sql.left(30)));
    if (sql == TDM::ReadStatement(QStringLiteral("paramValNum"), 0, 1)) {
        m_reads.push_back({m_currentDb, true, v});
        // The window shows what it read, right after the read.
        const qint64 code = v.isNull() ? 0 : qint64(v.toDouble());
        const QString shown = QString::fromLatin1(kxtest::faults::buttonOf(int(code & 0xFF)));
        if (!shown.isEmpty())
            m_pressed = shown;
        m_grbFull = m_pressed == QLatin1String("btnNormal");
    } else if (sql == TDM::ReadStatement(QStringLiteral("paramValText"), 0, 3)) {
        m_reads.push_back({m_currentDb, false, v});
        m_userShown = v.isNull() ? QString() : v.toString();
    }
}

} // namespace soak
