// The sessions list keeps the administrator's place through every reopening
// of the list (the timer, Refresh, a status change, a refresh that failed
// followed by a good one), by the session's key, and starts at the first row
// for another database. The real window against the test server with 500
// sessions, moved through by the keyboard.
#include "ConsoleFixture.h"
#include "kxDatMod.h"

#include <kxComboEdit.h>
#include <kxGrid.h>

#include <tk/GridTableModel.h>
#include <tk/GridTableSite.h>
#include <tk/db/Query.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace kxtest;

namespace {

// Where the user stands in the sessions list, as the window shows it.
struct Place
{
    QVariant id;    // aseID of the focused session
    int row = -1;   // its row in the list
    int top = -1;   // its row's top edge in the list's viewport, in pixels
    int first = -1; // the first row shown
    QList<int> selected;
};

class SessionsPlace : public ConsoleFixture
{
protected:
    // `n` sessions in `database`, all active, newest first by their number:
    // "user000" started now, "user001" a minute earlier, and so on.
    void seed(int n, const QString& database = QStringLiteral("demo"))
    {
        kx::test::OdbcConnection c;
        ASSERT_TRUE(c.connect(m_server->connectionString(database)))
            << c.lastErrorText().toStdString();
        ASSERT_TRUE(c.exec("DELETE FROM _AppSessions")) << c.lastErrorText().toStdString();
        for (int done = 0; done < n;) {
            const int batch = std::min(250, n - done);
            QStringList rows;
            for (int i = done; i < done + batch; ++i)
                rows << QStringLiteral("('user%1', 'PC-%1', DATEADD(s, -%2, GETDATE()), GETDATE())")
                            .arg(i, 3, 10, QLatin1Char('0'))
                            .arg(60 * i);
            ASSERT_TRUE(c.exec("INSERT INTO _AppSessions (aseUser, aseHostInfo, aseStartTime, "
                               "aseLastActivityTime) VALUES " +
                               rows.join(',')))
                << c.lastErrorText().toStdString();
            done += batch;
        }
    }
    void exec(const QString& sql)
    {
        kx::test::OdbcConnection c;
        ASSERT_TRUE(c.connect(m_server->connectionString())) << c.lastErrorText().toStdString();
        ASSERT_TRUE(c.exec(sql)) << c.lastErrorText().toStdString();
    }

    tk::db::Query* sessions() const { return m_window->dataModule()->dstAppSessions; }
    int rows() const { return sessionsSite()->model()->rowCount(); }
    QVariant idAt(int row) const
    {
        const int record = sessionsView()->DataController()->rowRecord(row);
        return sessions()->value(record, sessions()->FieldIndex(QStringLiteral("aseID")));
    }

    // Row 0 clicked, then Down and Up as an administrator reading the list
    // would, so that `row` ends up focused away from the list's edges.
    void focusByKeyboard(int row)
    {
        tk::GridTableSite* s = sessionsSite();
        QTest::mouseClick(s->viewport(), Qt::LeftButton, {},
                          s->visualRect(s->model()->index(0, 0)).center());
        for (int i = 0; i < row + 5; ++i)
            QTest::keyClick(s, Qt::Key_Down);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(s, Qt::Key_Up);
    }

    Place place() const
    {
        tk::GridTableSite* s = sessionsSite();
        Place p;
        p.row = sessionsView()->DataController()->FocusedRowIndex();
        // The list shows the focus where the data controller has it, and
        // the data module's current row follows it.
        EXPECT_EQ(s->currentIndex().row(), p.row);
        if (p.row >= 0) {
            EXPECT_EQ(sessions()->RecNo(), sessionsView()->DataController()->rowRecord(p.row));
            p.id = sessions()->FieldByName(QStringLiteral("aseID"));
            p.top = s->visualRect(s->model()->index(p.row, 0)).top();
        }
        p.first = s->rowAt(0);
        p.selected = sessionsView()->selectedRows();
        return p;
    }
};

enum class Reopen
{
    Timer,
    Refresh,
    StatusChange,
    FailedThenGood,
    LinkLostThenGood,
};

enum class Change
{
    StillThere, // three new sessions above it
    Gone,       // the focused session has ended
    Shorter,    // the list ends above the focused row
};

TEST_F(SessionsPlace, TheFocusedSessionKeepsItsPlaceThroughEveryReopening)
{
    const std::pair<Reopen, const char*> reopens[] = {
        {Reopen::Timer, "timer"},
        {Reopen::Refresh, "Refresh"},
        {Reopen::StatusChange, "status change"},
        {Reopen::FailedThenGood, "failed refresh, then a good one"},
        {Reopen::LinkLostThenGood, "refresh on a lost link, then a good one"},
    };
    const std::pair<Change, const char*> changes[] = {
        {Change::StillThere, "still there"},
        {Change::Gone, "gone"},
        {Change::Shorter, "list shorter"},
    };
    for (const auto& [reopen, reopenName] : reopens) {
        for (const auto& [change, changeName] : changes) {
            SCOPED_TRACE(std::string(reopenName) + ", focused session " + changeName);
            seed(500);
            startActive();
            QAbstractItemModelTester tester(sessionsSite()->model(),
                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
            focusByKeyboard(300);
            const Place before = place();
            ASSERT_EQ(before.row, 300);
            ASSERT_GT(before.first, 250) << "the list scrolled with the focus";
            ASSERT_GT(before.top, 0);
            ASSERT_LT(before.top, sessionsSite()->viewport()->height());
            const QVariant below = idAt(301);
            const QVariant at249 = idAt(249);

            switch (change) {
            case Change::StillThere:
                exec("INSERT INTO _AppSessions (aseUser, aseHostInfo, aseStartTime, "
                     "aseLastActivityTime) VALUES ('new1', 'N1', GETDATE(), GETDATE()), "
                     "('new2', 'N2', GETDATE(), GETDATE()), ('new3', 'N3', GETDATE(), GETDATE())");
                break;
            case Change::Gone:
                exec("UPDATE _AppSessions SET aseLastActivityTime = DATEADD(s, -71, GETDATE()) "
                     "WHERE aseID = " +
                     before.id.toString());
                break;
            case Change::Shorter:
                // Only the 250 newest stay: user000 to user249.
                exec("UPDATE _AppSessions SET aseLastActivityTime = DATEADD(s, -71, GETDATE()) "
                     "WHERE aseStartTime < DATEADD(s, -14970, GETDATE())");
                break;
            }

            switch (reopen) {
            case Reopen::Timer:
                tick();
                break;
            case Reopen::Refresh:
                click("btnRefresh");
                break;
            case Reopen::StatusChange:
                onNextDialog([](QWidget* d) { clickButton(d, QStringLiteral("Yes")); });
                click("btnDemandForTermination");
                ASSERT_TRUE(waitForNoDialog());
                break;
            case Reopen::FailedThenGood:
            case Reopen::LinkLostThenGood: {
                if (reopen == Reopen::FailedThenGood)
                    ASSERT_TRUE(
                        m_server->failNext(50000, "FROM _AppSessions", "sessions unreadable"));
                else
                    ASSERT_TRUE(m_server->dropNext("FROM _AppSessions"));
                SeenDialog report;
                onNextDialog([](QWidget* d) { clickButton(d, QStringLiteral("OK")); }, &report);
                click("btnRefresh");
                ASSERT_TRUE(waitForNoDialog());
                EXPECT_FALSE(report.text.isEmpty()) << "the failure was reported";
                ASSERT_EQ(rows(), 0) << "a failed reopening shows no rows";
                click("btnRefresh");
                break;
            }
            }

            const Place after = place();
            switch (change) {
            case Change::StillThere:
                ASSERT_EQ(rows(), 503);
                EXPECT_EQ(after.id, before.id);
                EXPECT_EQ(after.row, 303);
                EXPECT_EQ(after.top, before.top) << "at the same height on screen";
                EXPECT_EQ(after.first, before.first + 3);
                break;
            case Change::Gone:
                ASSERT_EQ(rows(), 499);
                EXPECT_EQ(after.id, below) << "the session now at its row";
                EXPECT_EQ(after.row, 300);
                EXPECT_EQ(after.top, before.top);
                EXPECT_EQ(after.first, before.first);
                break;
            case Change::Shorter: {
                ASSERT_EQ(rows(), 250);
                EXPECT_EQ(after.id, at249) << "the last row";
                EXPECT_EQ(after.row, 249);
                // The first row shown stays as far as the list allows: the
                // list is scrolled to its end, the last row at the bottom.
                const QScrollBar* bar = sessionsSite()->verticalScrollBar();
                EXPECT_EQ(bar->value(), bar->maximum());
                EXPECT_LT(bar->maximum(), before.first);
                EXPECT_LE(after.first, before.first);
                const QRect last =
                    sessionsSite()->visualRect(sessionsSite()->model()->index(249, 0));
                EXPECT_TRUE(sessionsSite()->viewport()->rect().contains(last)) << "focus in view";
                EXPECT_GT(last.bottom() + last.height(), sessionsSite()->viewport()->height());
                break;
            }
            }
            // The next keys go on from there.
            QTest::keyClick(sessionsSite(), Qt::Key_Up);
            EXPECT_EQ(sessionsView()->DataController()->FocusedRowIndex(), after.row - 1);
            m_window.reset();
        }
    }
}

TEST_F(SessionsPlace, SelectedSessionsStaySelectedWhileTheyAreListed)
{
    seed(500);
    startActive();
    focusByKeyboard(300);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(sessionsSite(), Qt::Key_Down, Qt::ShiftModifier);
    const Place before = place();
    ASSERT_EQ(before.selected, (QList<int>{300, 301, 302, 303}));
    ASSERT_EQ(before.row, 303);
    QList<QVariant> ids;
    for (int row : before.selected)
        ids << idAt(row);
    // One of them ends, two new sessions come on top.
    exec("UPDATE _AppSessions SET aseLastActivityTime = DATEADD(s, -71, GETDATE()) "
         "WHERE aseID = " +
         ids[1].toString());
    exec("INSERT INTO _AppSessions (aseUser, aseHostInfo, aseStartTime, aseLastActivityTime) "
         "VALUES ('new1', 'N1', GETDATE(), GETDATE()), ('new2', 'N2', GETDATE(), GETDATE())");
    click("btnRefresh");
    const Place after = place();
    // Two more above, one fewer among them.
    EXPECT_EQ(after.selected, (QList<int>{302, 303, 304}));
    QList<QVariant> still;
    for (int row : after.selected)
        still << idAt(row);
    EXPECT_EQ(still, (QList<QVariant>{ids[0], ids[2], ids[3]}));
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.top, before.top);
    // The range goes on from the same anchor.
    QTest::keyClick(sessionsSite(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(sessionsView()->selectedRows(), (QList<int>{302, 303, 304, 305}));
    // Ended by the timer, the last selected one leaves the selection too.
    exec("UPDATE _AppSessions SET aseLastActivityTime = DATEADD(s, -71, GETDATE()) "
         "WHERE aseID = " +
         ids[3].toString());
    tick();
    EXPECT_EQ(sessionsView()->selectedRows(), (QList<int>{302, 303, 304}));
}

TEST_F(SessionsPlace, AnotherDatabaseStartsAtTheFirstRow)
{
    // demo2 holds the same sessions under the same keys: only choosing
    // another database makes the difference.
    seed(500);
    seed(500, QStringLiteral("demo2"));
    startActive();
    focusByKeyboard(300);
    ASSERT_GT(place().first, 250);
    choose(1);
    ASSERT_EQ(chooser()->Text(), "Second");
    ASSERT_EQ(rows(), 500);
    Place p = place();
    EXPECT_EQ(p.row, 0);
    EXPECT_EQ(p.first, 0);
    EXPECT_TRUE(p.selected.isEmpty());
    // Its own place is kept from then on.
    focusByKeyboard(100);
    click("btnRefresh");
    EXPECT_EQ(place().row, 100);
    // Back to the first: the first row again, not the place left there.
    choose(0);
    p = place();
    EXPECT_EQ(p.row, 0);
    EXPECT_EQ(p.first, 0);

    // A choice whose connection fails, then a Refresh that reaches the
    // server: the first row too.
    focusByKeyboard(200);
    ASSERT_TRUE(m_server->refuseLogins(true));
    onNextDialog([](QWidget* d) { clickButton(d, QStringLiteral("OK")); });
    choose(1);
    ASSERT_TRUE(waitForNoDialog());
    ASSERT_EQ(rows(), 0);
    ASSERT_TRUE(m_server->refuseLogins(false));
    click("btnRefresh");
    ASSERT_EQ(rows(), 500);
    p = place();
    EXPECT_EQ(p.row, 0);
    EXPECT_EQ(p.first, 0);
}

} // namespace
