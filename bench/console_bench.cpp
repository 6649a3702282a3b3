// Benchmarks of the console against the loopback test server, each against a
// floor measured in the same run: a refresh against the same three statements
// through bare ODBC, a status write against the same UPDATE and commit,
// start-up against a bare Qt window, plus the requests on the wire, resident
// memory and idle CPU. Prints one Markdown table row per figure.
//
//   console_bench refresh SESSIONS REPS
//   console_bench write REPS
//   console_bench wire
//   console_bench startup REPS FLOOR_EXE
//   console_bench memory
//   console_bench scroll SESSIONS
//   console_bench idle SECONDS
//   console_bench child DIR [REFRESHES] [IDLE_SECONDS]   (spawned by the above)
#include "DialogDriver.h"
#include "TestServer.h"
#include "kxDatMod.h"
#include "kxMain.h"
#include "kxUtils.h"

#include <tk/Application.h>
#include <tk/GridViews.h>
#include <tk/db/Connection.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

using kx::test::OdbcConnection;
using kx::test::TestServer;

namespace {

// Takes the samples by value, so sorting leaves the caller's vector in its measured order. An odd
// count gives the middle value and an even count the mean of the two middle ones: {3,1,2} sorts to
// {1,2,3} and gives 2, while {4,1,3,2} gives (2+3)/2 = 2.5. An empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Wall time of one call of f, from nanoseconds divided by 1e6: 2,500,000 ns becomes 2.5 ms.
double msOf(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// Resident set of this process in kB, read from the Linux status file. The text after the
// six-character "VmRSS:" label is trimmed and its first space-separated token is taken: "VmRSS:
// 51234 kB" gives 51234. Returns -1 when the file cannot be opened or has no such line.
long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// User plus system CPU time of this process in seconds: clock ticks from the stat file divided by
// the ticks per second. Returns -1 when the file cannot be opened.
double cpuSeconds()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    // Splitting after the last ')' steps over the command name, which may itself hold spaces or
    // parentheses. The list then starts at the third field of the line.
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line (12 and 13 here).
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
           double(sysconf(_SC_CLK_TCK));
}

// Prints to standard error and ends the process with status 1, so any failed check stops the whole
// benchmark instead of printing a row of doubtful figures.
void fail(const QString& what)
{
    fprintf(stderr, "console_bench: %s\n", qPrintable(what));
    exit(1);
}

// The server with the shared tables, the sample and `sessions` active
// sessions in all (the sample has 10), clock frozen.
std::unique_ptr<TestServer> makeServer(int sessions)
{
    kx::test::TestServerOptions o;
    o.initScripts = {QStringLiteral("schema.sql"), QStringLiteral("sample.sql")};
    auto server = std::make_unique<TestServer>(o);
    if (!server->isRunning())
        fail(server->startError());
    server->freezeClock();
    OdbcConnection c;
    if (!c.connect(server->connectionString()))
        fail(c.lastErrorText());
    // The sample already holds 10 sessions, so only the rest is inserted. With 10 or fewer
    // sessions this is zero or negative and nothing is added. For 10000 it is 9990 rows: 19
    // statements of 500 and one of 490.
    const int extra = sessions - 10;
    for (int done = 0; done < extra;) {
        // At most 500 rows go into each INSERT, which keeps every statement bounded in size.
        const int n = std::min(500, extra - done);
        QString sql =
            QStringLiteral("INSERT INTO _AppSessions (aseUser, aseHostInfo, aseStartTime, "
                           "aseLastActivityTime) VALUES ");
        for (int i = 0; i < n; ++i) {
            // The running index makes user and host unique across batches. Start times cycle from
            // 0 to 3599 seconds ago, so row 3601 started 1 s before the frozen now.
            sql += QStringLiteral("('user%1', 'PC-%1', DATEADD(s, -%2, GETDATE()), GETDATE())")
                       .arg(done + i)
                       .arg((done + i) % 3600);
            // Commas go only between the value tuples, never after the last one.
            if (i + 1 < n)
                sql += QLatin1Char(',');
        }
        if (!c.exec(sql))
            fail(c.lastErrorText());
        done += n;
    }
    return server;
}

QByteArray iniFor(const TestServer& s)
{
    // One catalogue entry with CRLF line endings: entry 1 is the default, the credentials are
    // scrambled with the console's key, and Host joins the loopback address and the server's port
    // with a comma.
    return "[DB]\r\nCount=1\r\nDefault=1\r\nLogin=" + Scramble("kx", kxCredentialKey) +
           "\r\nPswd=" + Scramble("secret", kxCredentialKey) + "\r\n[DB1]\r\nHost=127.0.0.1," +
           QByteArray::number(s.port()) + "\r\nName=demo\r\n";
}

void writeIni(const QString& dir, const TestServer& s)
{
    // The file is named DB.ini inside dir. Window points the application's executable directory at
    // that same dir.
    QFile f(dir + QStringLiteral("/DB.ini"));
    if (!f.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write DB.ini"));
    f.write(iniFor(s));
}

// The table that shows the sessions list inside its grid.
QTableView* sessionsTable(QWidget* window)
{
    // Looks anywhere under the window for the widget named grdData and then for the first
    // QTableView inside it. Returns null if either is missing.
    auto* grid = window->findChild<QWidget*>(QStringLiteral("grdData"));
    return grid ? grid->findChild<QTableView*>() : nullptr;
}

int listedRows(QWidget* window)
{
    QTableView* view = sessionsTable(window);
    // Returns -1 when there is no view or no model, so a comparison with an expected count fails
    // instead of crashing.
    return view && view->model() ? view->model()->rowCount() : -1;
}

void clickRefresh(QWidget* window)
{
    // The click is synthesized on the widget named btnRefresh, so the refresh runs through the
    // same handler a user's click reaches.
    QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("btnRefresh")), Qt::LeftButton);
    // The list repaints with the new rows.
    window->repaint();
}

// The console's own sessions query, so the floors run exactly the statement the console runs.
const char* const kSessions = TDM::SessionsSql;

// One statement through bare ODBC: every row fetched, every value read as
// text into one buffer (what any client must do at least); the byte count.
long long rawSelect(SQLHDBC dbc, const QString& sql)
{
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st)))
        fail(QStringLiteral("SQLAllocHandle"));
    long long bytes = 0;
    // The statement goes in as the QString's UTF-16 text, with its length given in characters.
    if (!SQL_SUCCEEDED(SQLExecDirectW(st,
                                      reinterpret_cast<SQLWCHAR*>(const_cast<ushort*>(sql.utf16())),
                                      SQLINTEGER(sql.size()))))
        fail(QStringLiteral("SQLExecDirect: ") + sql);
    SQLSMALLINT columns = 0;
    SQLNumResultCols(st, &columns);
    SQLWCHAR buf[512];
    while (SQL_SUCCEEDED(SQLFetch(st))) {
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
            SQLLEN ind = 0;
            // The indicator is the value's length in bytes. A NULL gives a negative indicator and
            // an empty value gives 0, so neither adds to the count.
            if (SQL_SUCCEEDED(SQLGetData(st, c, SQL_C_WCHAR, buf, sizeof buf, &ind)) && ind > 0)
                bytes += ind;
        }
    }
    // Every further result set is drained, so the statement is finished before its handle is
    // freed.
    while (SQL_SUCCEEDED(SQLMoreResults(st))) {
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return bytes;
}

// The floor of a refresh: the three statements through bare ODBC, every row
// fetched, no GUI.
double floorRefresh(OdbcConnection& c)
{
    // Times the three reads back to back on the caller's connection: the sessions list, then the
    // paramValNum and paramValText reads.
    return msOf([&] {
        rawSelect(c.handle(), QString::fromLatin1(kSessions));
        rawSelect(c.handle(), TDM::ReadStatement(QStringLiteral("paramValNum"), 0, 1));
        rawSelect(c.handle(), TDM::ReadStatement(QStringLiteral("paramValText"), 0, 3));
    });
}

// Fixture for an in-process console. dir is declared before w, so w is destroyed first while its
// DB.ini still exists.
struct Window
{
    QTemporaryDir dir;
    std::unique_ptr<TfrmAppStatusControllerMain> w;
    explicit Window(const TestServer& s)
    {
        writeIni(dir.path(), s);
        // The window must already be connected right after show, so the catalogue directory has to
        // be set before the window is created.
        tk::Application::SetExecutableDirForTesting(dir.path());
        w = std::make_unique<TfrmAppStatusControllerMain>();
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()) || !w->dataModule()->IsConnected())
            fail(QStringLiteral("the window did not come up connected"));
    }
};

// Each repetition times a floor, then a refresh with every row selected, then one with only the
// first row focused. The medians are printed with the window to floor ratio and the time per
// session. For example, 12 ms over 10000 sessions is 1.2 us per session.
int runRefresh(int sessions, int reps)
{
    auto server = makeServer(sessions);
    Window win(*server);
    // Both figures must cover the full list, so the list has to hold exactly the server's sessions
    // before anything is timed.
    if (listedRows(win.w.get()) != sessions)
        fail(QStringLiteral("listed %1 rows, expected %2")
                 .arg(listedRows(win.w.get()))
                 .arg(sessions));
    OdbcConnection c;
    // The floor connects exactly as the console does (same driver settings).
    if (!c.connect(win.w->dataModule()->Conn->connectionString()) || !c.setAutocommit(false) ||
        !c.setReadCommitted())
        fail(c.lastErrorText());
    std::vector<double> floor, window, atTop;
    // The place each refresh keeps, at its heaviest: every row selected
    // (Ctrl+A), so every session's key is kept and found again in a pass
    // over every row. Against it the focus alone on the first row.
    QTableView* view = sessionsTable(win.w.get());
    view->setFocus();
    const auto selectAll = [&] {
        // Ctrl+End first moves the current row to the last row. The check after the warm-up
        // therefore expects row sessions - 1 along with every row selected.
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    };
    const auto selected = [&] {
        return win.w->findChild<tk::CustomGridTableView*>(QStringLiteral("grdDataView"))
            ->selectedRows()
            .size();
    };
    // An untimed floor and an untimed refresh run before the loop. They warm the connection and
    // caches and show that the place survives a refresh before any timing counts.
    floorRefresh(c);
    selectAll();
    clickRefresh(win.w.get());
    if (selected() != sessions || view->currentIndex().row() != sessions - 1)
        fail(QStringLiteral("the refresh lost the place"));
    for (int i = 0; i < reps; ++i) { // interleaved, so drifts hit all
        floor.push_back(floorRefresh(c));
        selectAll();
        window.push_back(msOf([&] { clickRefresh(win.w.get()); }));
        // To the top, then a plain move: the first row alone selected.
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Up);
        atTop.push_back(msOf([&] { clickRefresh(win.w.get()); }));
    }
    // The last timed refresh in the loop was the focused-top one, so one selected row at row 0 is
    // expected. With zero repetitions the selection is still the whole list from the warm-up, and
    // this check fails for any list longer than one row.
    if (selected() != 1 || view->currentIndex().row() != 0)
        fail(QStringLiteral("the refresh lost the place at the top"));
    const double f = median(floor), w = median(window), t = median(atTop);
    printf("| refresh, %d sessions, all selected | %.2f ms | %.2f ms | %.2f | %.2f "
           "us/session | `console_bench refresh %d %d` |\n",
           sessions, w, f, w / f, w * 1000.0 / sessions, sessions, reps);
    printf("| refresh, %d sessions, the first row focused | %.2f ms | %.2f ms | %.2f | %.2f "
           "us/session | (same run) |\n",
           sessions, t, f, t / f, t * 1000.0 / sessions);
    return 0;
}

// The sessions list with SESSIONS rows, walked by the keyboard as a user
// would: page down from the top to the end, the list repainted after each
// key. A visible stall is a step of 100 ms or more; the target is under 50.
int runScroll(int sessions)
{
    auto server = makeServer(sessions);
    Window win(*server);
    QTableView* view = sessionsTable(win.w.get());
    if (listedRows(win.w.get()) != sessions)
        fail(QStringLiteral("the list does not hold %1 rows").arg(sessions));
    // This times a refresh of a list that is already shown, which is the figure printed as the
    // reopen.
    const double open = msOf([&] { clickRefresh(win.w.get()); });
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    std::vector<double> steps;
    // Caps the walk at one page-down per session, so a view whose current row stops moving cannot
    // loop for ever.
    int guard = 0;
    while (view->currentIndex().row() < sessions - 1 && guard++ < sessions) {
        steps.push_back(msOf([&] {
            QTest::keyClick(view, Qt::Key_PageDown);
            view->viewport()->repaint();
        }));
    }
    // Jumping to the top and then to the end, each followed by a repaint, is timed as one figure.
    const double end = msOf([&] {
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        view->viewport()->repaint();
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        view->viewport()->repaint();
    });
    // With no steps, for example a one-row list, the worst step is 0 rather than a read of an
    // empty range.
    const double worst = steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end());
    printf("| sessions list, %d rows: reopen (Refresh) %.1f ms; %zu page-down steps to the end, "
           "median %.2f ms, worst %.2f ms; top to end and back %.2f ms | - | worst step target "
           "< 50 ms | - | `console_bench scroll %d` |\n",
           sessions, open, steps.size(), median(steps), worst, end, sessions);
    return 0;
}

int runWrite(int reps)
{
    auto server = makeServer(10);
    Window win(*server);
    OdbcConnection c;
    // The floor connects exactly as the console does (same driver settings).
    if (!c.connect(win.w->dataModule()->Conn->connectionString()) || !c.setAutocommit(false) ||
        !c.setReadCommitted())
        fail(c.lastErrorText());
    // The UPDATE that sets status 11, for the bare connection to run with the same text each
    // repetition.
    const QString update =
        TDM::WriteStatement(QStringLiteral("paramValNum"), QStringLiteral("11"), 0, 1);
    std::vector<double> floor, write, workflow;
    TDM* dm = win.w->dataModule();
    for (int i = 0; i < reps; ++i) {
        floor.push_back(msOf([&] {
            if (!c.exec(update) || !c.commit())
                fail(c.lastErrorText());
        }));
        // What Yes sets off first: the data module's UPDATE and commit.
        write.push_back(msOf([&] { dm->SetAppStatus(11); }));
        // The whole workflow from the Yes click to the refreshed window.
        double fromYes = 0;
        QElapsedTimer t;
        // The timer starts only when the confirmation dialog appears. Opening the dialog is
        // therefore left out, and the time runs from Yes until the click below returns.
        kxtest::onNextDialog([&](QWidget* d) {
            t.start();
            kxtest::clickButton(d, QStringLiteral("Yes"));
        });
        QTest::mouseClick(win.w->findChild<QWidget*>(QStringLiteral("btnDemandForTermination")),
                          Qt::LeftButton);
        fromYes = double(t.nsecsElapsed()) / 1e6;
        workflow.push_back(fromYes);
    }
    const double f = median(floor), w = median(write);
    printf("| status write (UPDATE + commit) | %.2f ms | %.2f ms | %.2f | - | `console_bench write "
           "%d` |\n",
           w, f, w / f, reps);
    printf("| status workflow, Yes to refreshed window | %.2f ms | %.2f ms | %.2f | - | "
           "`console_bench write %d` |\n",
           median(workflow), f, median(workflow) / f, reps);
    return 0;
}

// Walks the server log in order. A login from the KXAppStatusController app adds its session to
// the set, and each request on a known session is kept as its kind and the first 60 characters of
// its text. The set is shared with the caller and survives between calls, so requests after a log
// clear still count on sessions that logged in earlier.
QStringList consoleRequests(TestServer& s, QSet<int>& sessions, int* logins = nullptr)
{
    QStringList texts;
    for (const auto& e : s.log()) {
        const QString event = e.value(QStringLiteral("event")).toString();
        const int session = e.value(QStringLiteral("session")).toInt();
        if (event == QLatin1String("login") &&
            e.value(QStringLiteral("app")).toString() == QLatin1String("KXAppStatusController")) {
            sessions.insert(session);
            if (logins)
                ++*logins;
        }
        if (event == QLatin1String("request") && sessions.contains(session))
            texts << e.value(QStringLiteral("kind")).toString() + QLatin1Char(' ') +
                         e.value(QStringLiteral("text")).toString().left(60);
    }
    return texts;
}

int runWire()
{
    auto server = makeServer(10);
    // The log is cleared after makeServer's own connection, so the start-up listing holds only the
    // console's login and requests.
    server->clearLog();
    QSet<int> sessions;
    Window win(*server);
    int logins = 0;
    const QStringList startup = consoleRequests(*server, sessions, &logins);
    printf("| start-up, one catalogue entry | %d login + %lld requests | - | target: login + 3 "
           "reads + what the driver needs | `console_bench wire` |\n",
           logins, qlonglong(startup.size()));
    for (const QString& r : startup)
        printf("|   | `%s` | | | |\n", qPrintable(r));

    // Clears the log, runs the action and lists the console's requests. The last refreshRequests
    // of them belong to the closing refresh and are dropped from the count and the listing. For
    // example, 5 requests minus 3 leaves 2 printed.
    auto measure = [&](const char* what, const char* target, const std::function<void()>& act,
                       int refreshRequests) {
        server->clearLog();
        act();
        QStringList r = consoleRequests(*server, sessions);
        const qsizetype own = r.size() - refreshRequests;
        printf("| %s | %lld | - | target %s | `console_bench wire` |\n", what, qlonglong(own),
               target);
        for (qsizetype i = 0; i < own; ++i)
            printf("|   | `%s` | | | |\n", qPrintable(r[i]));
    };
    measure(
        "requests per refresh", "3", [&] { clickRefresh(win.w.get()); }, 0);
    // Arms a handler that presses Yes on the next dialog, then clicks the named button that opens
    // it.
    auto confirm = [&](const char* button) {
        kxtest::onNextDialog([](QWidget* d) { kxtest::clickButton(d, QStringLiteral("Yes")); });
        QTest::mouseClick(win.w->findChild<QWidget*>(QString::fromLatin1(button)), Qt::LeftButton);
    };
    measure(
        "requests per status write (11), closing refresh left out", "2",
        [&] { confirm("btnDemandForTermination"); }, 3);
    measure(
        "requests per \"Normal\", closing refresh left out", "4", [&] { confirm("btnNormal"); }, 3);
    return 0;
}

// One process start of the console (or the floor): ms to the line "shown".
double spawn(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    double shown = -1;
    // The loop runs while the process is alive or lines remain unread. It waits up to 30 s for
    // more output and stops when none came and the process has ended.
    while (p.state() != QProcess::NotRunning || p.canReadLine()) {
        if (!p.canReadLine() && !p.waitForReadyRead(30000) && p.state() == QProcess::NotRunning)
            break;
        while (p.canReadLine()) {
            const QByteArray line = p.readLine().trimmed();
            // Only the first "shown" sets the time. Every line is still collected, so the child's
            // later rss, refreshes and idle lines reach the caller.
            if (line == "shown" && shown < 0)
                shown = double(t.nsecsElapsed()) / 1e6;
            if (output)
                *output += QString::fromLatin1(line) + QLatin1Char('\n');
        }
    }
    // Waits up to 600000 ms, ten minutes, for the child to end after the loop.
    p.waitForFinished(600000);
    // Standard error is a separate channel, so its text is kept out of the parsed lines and
    // reported here only when no window was shown.
    if (shown < 0)
        fail(QStringLiteral("%1 never showed its window: %2")
                 .arg(program, QString::fromLatin1(p.readAllStandardError())));
    return shown;
}

QString self()
{
    // This same binary, started again in child mode.
    return QCoreApplication::applicationFilePath();
}

int runStartup(int reps, const QString& floorExe)
{
    auto server = makeServer(10);
    QTemporaryDir dir;
    writeIni(dir.path(), *server);
    // The bare connection names the same application as the console, so the server sees both
    // logins alike.
    const QString connection = server->connectionString(
        QStringLiteral("demo"), QStringLiteral("kx"), QStringLiteral("secret"),
        QStringLiteral("APP=KXAppStatusController"));
    // The second floor: a window with text, shown after the same login and
    // reads through bare ODBC, all in a fresh process.
    const QStringList textAndOdbc = {QStringLiteral("text"),
                                     QStringLiteral("odbc"),
                                     connection,
                                     QString::fromLatin1(kSessions),
                                     TDM::ReadStatement(QStringLiteral("paramValNum"), 0, 1),
                                     TDM::ReadStatement(QStringLiteral("paramValText"), 0, 3)};
    // The round trips: the same login and statements through bare ODBC.
    std::vector<double> console, floor, fullFloor, trips;
    // Each repetition starts an empty floor window, the text and ODBC floor, and the console in
    // turn. It then times a fresh login and the three reads in this process.
    for (int i = 0; i < reps; ++i) {
        floor.push_back(spawn(floorExe, {}));
        fullFloor.push_back(spawn(floorExe, textAndOdbc));
        console.push_back(spawn(self(), {QStringLiteral("child"), dir.path()}));
        trips.push_back(msOf([&] {
            OdbcConnection c;
            if (!c.connect(connection) || !c.setReadCommitted() || !c.setAutocommit(false))
                fail(c.lastErrorText());
            floorRefresh(c);
        }));
    }
    // The budget is 1.3 times the bare window plus the round trips. With f = 80 ms and rt = 20 ms
    // it is 124 ms, and a console at 110 ms scores 0.89.
    const double f = median(floor), w = median(console), rt = median(trips), ff = median(fullFloor);
    printf("| start-up to window shown, connected, sessions listed | %.1f ms | %.1f ms (bare Qt "
           "window) + %.1f ms (login and 4 statements, bare ODBC) | %.2f of 1.3 x floor + round "
           "trips = %.1f ms | `console_bench startup %d %s` |\n",
           w, f, rt, w / (1.3 * f + rt), 1.3 * f + rt, reps, qPrintable(floorExe));
    printf("| the same against a window with text shown after the login and reads, in a fresh "
           "process | %.1f ms | %.1f ms | %.2f of 1.3 x floor = %.1f ms | `console_bench startup "
           "%d %s` |\n",
           w, ff, w / (1.3 * ff), 1.3 * ff, reps, qPrintable(floorExe));
    return 0;
}

int runMemory()
{
    // Each size gets its own server and catalogue. The child's output "rss 52.3 MiB" yields "52.3
    // MiB" for the row: the text after "rss " up to the end of its line.
    for (int sessions : {10, 10000, 100000}) {
        auto server = makeServer(sessions);
        QTemporaryDir dir;
        writeIni(dir.path(), *server);
        QString out;
        spawn(self(), {QStringLiteral("child"), dir.path()}, &out);
        printf("| resident memory after start-up, %d sessions listed | %s | - | %s | "
               "`console_bench memory` |\n",
               sessions, qPrintable(out.section(QStringLiteral("rss "), 1).section('\n', 0, 0)),
               sessions == 10000 ? "target < 60 MiB" : "-");
    }
    auto server = makeServer(10);
    QTemporaryDir dir;
    writeIni(dir.path(), *server);
    QString out;
    // A child on 10 sessions runs 10000 refreshes and reports its resident memory after the 100th
    // and after the last.
    spawn(self(), {QStringLiteral("child"), dir.path(), QStringLiteral("10000")}, &out);
    printf("| resident memory after 100 / 10,000 refreshes (10 sessions) | %s | - | target: equal "
           "| `console_bench memory` |\n",
           qPrintable(out.section(QStringLiteral("refreshes "), 1).section('\n', 0, 0)));
    return 0;
}

int runIdle(int seconds)
{
    auto server = makeServer(10);
    server->runClock(); // a real minute passes between ticks
    QTemporaryDir dir;
    writeIni(dir.path(), *server);
    QString out;
    // The child is given 0 refreshes and the idle time, so it sits connected with the clock
    // running.
    spawn(self(),
          {QStringLiteral("child"), dir.path(), QStringLiteral("0"), QString::number(seconds)},
          &out);
    printf("| idle CPU while connected, %d s sampled | %s | - | target < 0.5 %% of one core | "
           "`console_bench idle %d` |\n",
           seconds, qPrintable(out.section(QStringLiteral("idle "), 1).section('\n', 0, 0)),
           seconds);
    return 0;
}

// The console as its entry point starts it, reporting when it is shown.
int runChild(int argc, char** argv)
{
    const QString dir = QString::fromLocal8Bit(argv[2]);
    // Optional refresh and idle counts. A missing argument means 0, and a non-numeric one also
    // becomes 0 through atoi.
    const int refreshes = argc > 3 ? atoi(argv[3]) : 0;
    const int idle = argc > 4 ? atoi(argv[4]) : 0;
    tk::Application::SetTitle(QStringLiteral("KX / App status controller"));
    registerConsoleClasses();
    tk::Application::SetExecutableDirForTesting(dir);
    TfrmAppStatusControllerMain window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !window.dataModule()->IsConnected() ||
        listedRows(&window) <= 0)
        fail(QStringLiteral("not shown, connected and listed"));
    // Printed and flushed before anything else, because standard output to a pipe is buffered and
    // the parent stops its timer when it reads this line.
    printf("shown\n");
    printf("rss %.1f MiB\n", double(rssKb()) / 1024.0);
    fflush(stdout);
    if (refreshes > 0) {
        long at100 = 0;
        for (int i = 1; i <= refreshes; ++i) {
            clickRefresh(&window);
            // Memory is sampled after the 100th refresh. With fewer than 100 refreshes the first
            // figure stays 0.
            if (i == 100)
                at100 = rssKb();
        }
        printf("refreshes %.1f MiB / %.1f MiB\n", double(at100) / 1024.0, double(rssKb()) / 1024.0);
    }
    if (idle > 0) {
        const double before = cpuSeconds();
        // The event loop runs for the idle time and then quits. CPU used over the wall time
        // elapsed gives the share of one core: 0.3 s in 300 s prints 0.100 %.
        QTimer::singleShot(idle * 1000, qApp, &QCoreApplication::quit);
        QElapsedTimer t;
        t.start();
        qApp->exec();
        const double used = cpuSeconds() - before;
        printf("idle %.3f %% of one core (%.2f s CPU in %.0f s)\n",
               100.0 * used / (double(t.elapsed()) / 1000.0), used, double(t.elapsed()) / 1000.0);
    }
    fflush(stdout);
    return 0;
}

} // namespace

// Dispatches on the first argument. The defaults are 10 sessions and 21 repetitions for refresh,
// 31 for write, 11 for startup, 300 s for idle and 10000 rows for scroll. Startup also needs the
// floor program and child needs a directory. Anything else prints the usage and exits with 2.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tk::Application::SetTitle(QStringLiteral("KX / App status controller"));
    registerConsoleClasses();
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // Numbers are read with atoi, so a non-numeric argument becomes 0 rather than the default.
    auto arg = [&](int i, int def) { return argc > i ? atoi(argv[i]) : def; };
    if (mode == "refresh")
        return runRefresh(arg(2, 10), arg(3, 21));
    if (mode == "write")
        return runWrite(arg(2, 31));
    if (mode == "wire")
        return runWire();
    if (mode == "startup" && argc > 3)
        return runStartup(arg(2, 11), QString::fromLocal8Bit(argv[3]));
    if (mode == "memory")
        return runMemory();
    if (mode == "idle")
        return runIdle(arg(2, 300));
    if (mode == "scroll")
        return runScroll(arg(2, 10000));
    if (mode == "child" && argc > 2)
        return runChild(argc, argv);
    fprintf(stderr, "usage: console_bench refresh N REPS | write REPS | wire | startup REPS "
                    "FLOOR_EXE | memory | scroll N | idle SECONDS\n");
    return 2;
}
