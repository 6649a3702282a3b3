// The sessions list as the administrator takes it away: Ctrl+C and the menu's
// "Copy" and "Copy all" put rows on the clipboard, "Export as CSV…" writes a
// file through the real file dialog; a spreadsheet's reader (the sqlite3
// shell's CSV import, an RFC 4180 reader) reads both back. Hosts of hostile
// clients hold commas, quotes, line breaks and formulas. F5 refreshes from
// anywhere in the window, and not under a dialog.
#define QTEST_QPA_MOUSE_HANDLING // clicks through the window system, as a user's
#include "ConsoleFixture.h"
#include "kxDatMod.h"

#include <kxGrid.h>

#include <tk/GridTableMenu.h>
#include <tk/GridTableSite.h>
#include <tk/db/Query.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

using namespace kxtest;

namespace {

const QStringList kCaptions = {"User name", "Host info", "Start time"};

// Rows read back by the sqlite3 shell: the first line names the columns.
// `tabs`: tab-separated as pasted text, else CSV.
QList<QStringList> readBack(const QString& path, bool tabs)
{
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    EXPECT_FALSE(sqlite.isEmpty()) << "the sqlite3 shell (scripts/deps) reads the files back";
    QProcess p;
    p.start(sqlite, {QStringLiteral(":memory:"),
                     tabs ? QStringLiteral(".mode tabs") : QStringLiteral(".mode csv"),
                     QStringLiteral(".import '%1' t").arg(path), QStringLiteral(".mode json"),
                     QStringLiteral("SELECT * FROM t ORDER BY rowid")});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QList<QStringList> rows;
    const QJsonArray array = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    for (const QJsonValue& v : array) {
        QStringList row;
        for (const QString& caption : kCaptions)
            row << v.toObject().value(caption).toString(QStringLiteral("<missing>"));
        rows << row;
    }
    return rows;
}

class SessionsCopy : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        // Three clients with hostile hosts join the sample's ten, newest first.
        kx::test::OdbcConnection c;
        ASSERT_TRUE(c.connect(m_server->connectionString()));
        ASSERT_TRUE(c.exec(QString::fromUtf8(
            "INSERT INTO _AppSessions (aseUser, aseHostInfo, aseStartTime, aseLastActivityTime) "
            "VALUES ('mallory', 'PC, \"one\"\nline two', DATEADD(s, -10, GETDATE()), GETDATE()), "
            "('trent', '=HYPERLINK(\"http://x\",\"y\")', DATEADD(s, -20, GETDATE()), GETDATE()), "
            "('jürgen', '\tTAB-PC', DATEADD(s, -30, GETDATE()), GETDATE())")))
            << c.lastErrorText().toStdString();
    }

    QPoint cell(int row) const
    {
        return sessionsSite()->visualRect(sessionsSite()->model()->index(row, 0)).center();
    }
    // A row as the list shows it; in the file, a value that a spreadsheet
    // would run as a formula gets a leading apostrophe.
    QStringList shown(int row, bool guarded = false) const
    {
        QStringList values;
        for (int c = 0; c < 3; ++c) {
            QString v = sessionsSite()->model()->index(row, c).data().toString();
            if (guarded && !v.isEmpty() && QStringLiteral("=+-@\t\r").contains(v.front()))
                v.prepend(QLatin1Char('\''));
            values << v;
        }
        return values;
    }
    QAction* menuEntry(const char* name)
    {
        QTest::mouseClick(sessionsSite()->viewport(), Qt::RightButton, {},
                          cell(sessionsView()->DataController()->FocusedRowIndex()));
        auto* menu = qobject_cast<tk::GridTableMenu*>(QApplication::activePopupWidget());
        EXPECT_TRUE(menu);
        return menu ? menu->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
    }
    void choose(QAction* entry)
    {
        ASSERT_TRUE(entry);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
    // "Export as CSV…" answered with `path` in the file dialog; any further
    // dialog (replace the file? an error) is recorded and answered with
    // `answers` in order.
    QList<SeenDialog> exportTo(const QString& path, const QStringList& answers = {})
    {
        auto seen = std::make_shared<QList<SeenDialog>>();
        SeenDialog fileDialog;
        onNextDialog([path](QWidget* d) { chooseFile(d, path); }, &fileDialog);
        std::function<void(int)> answer = [&, seen, answers](int i) {
            if (i >= answers.size())
                return;
            onNextDialog([&, seen, answers, i](QWidget* d) {
                seen->append(describe(d));
                clickButton(d, answers.at(i));
                answer(i + 1);
            });
        };
        answer(0);
        // A dialog that does not take its answer fails the test, not hangs it.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "still open: " << d->windowTitle().toStdString();
                d->reject();
            }
        });
        watchdog.start(20000);
        choose(menuEntry("gridExport"));
        // The dialog opens once the menu has closed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fileDialog.className.isEmpty(); }, 10000));
        EXPECT_EQ(fileDialog.className, "QFileDialog");
        EXPECT_EQ(fileDialog.title, "Export as CSV");
        EXPECT_TRUE(waitForNoDialog());
        cancelPending();
        return *seen;
    }
    QString clipboardFile() const
    {
        const QString path = m_dir.filePath("clipboard.txt");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QGuiApplication::clipboard()->text().toUtf8());
        return path;
    }
};

TEST_F(SessionsCopy, CopyPutsTheChosenRowsOnTheClipboardAsTheListShowsThem)
{
    startActive();
    tk::GridTableSite* s = sessionsSite();
    const int n = s->model()->rowCount();
    ASSERT_EQ(n, 13);
    ASSERT_EQ(s->model()->index(0, 0).data().toString(), "mallory");
    ASSERT_TRUE(s->model()->index(0, 1).data().toString().contains('\n'));
    const std::function<void()> onlyFocused = [&] {
        QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, cell(4));
    };
    const std::function<void()> threeHostile = [&] {
        QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, cell(0));
        QTest::keyClick(s, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(s, Qt::Key_Down, Qt::ShiftModifier);
    };
    const struct
    {
        const char* name;
        const std::function<void()>& pick;
        const char* entry; // nullptr: Ctrl+C
        QList<int> rows;
    } cases[] = {
        {"Ctrl+C on one row", onlyFocused, nullptr, {4}},
        {"Ctrl+C on three rows", threeHostile, nullptr, {0, 1, 2}},
        {"Copy on three rows", threeHostile, "gridCopy", {0, 1, 2}},
        {"Copy all", onlyFocused, "gridCopyAll", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->clear();
        c.pick();
        if (c.entry)
            choose(menuEntry(c.entry));
        else
            QTest::keyClick(s, Qt::Key_C, Qt::ControlModifier);
        const QString text = QGuiApplication::clipboard()->text();
        EXPECT_TRUE(text.startsWith("User name\tHost info\tStart time\n")) << text.toStdString();
        QList<QStringList> expected;
        for (int row : c.rows)
            expected << shown(row);
        EXPECT_EQ(readBack(clipboardFile(), true), expected);
    }
    // The start time as the date column shows it.
    EXPECT_TRUE(
        QGuiApplication::clipboard()->text().contains(s->model()->index(3, 2).data().toString()));
}

TEST_F(SessionsCopy, ExportWritesEveryRowAsCsvThatASpreadsheetReads)
{
    startActive();
    tk::GridTableSite* s = sessionsSite();
    const int n = s->model()->rowCount();
    tk::db::Query* q = m_window->dataModule()->dstAppSessions;
    QList<QStringList> expected;
    for (int row = 0; row < n; ++row) {
        QStringList values = shown(row, true);
        // Server time as stored, ISO 8601, no zone.
        const int record = sessionsView()->DataController()->rowRecord(row);
        values[2] = q->value(record, q->FieldIndex("aseStartTime"))
                        .toDateTime()
                        .toString("yyyy-MM-dd HH:mm:ss");
        expected << values;
    }
    ASSERT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(expected.at(3).at(2))
                    .hasMatch());
    QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, cell(2));

    // Typed without its suffix: the dialog adds ".csv".
    const QString path = m_dir.filePath("sessions.csv");
    EXPECT_TRUE(exportTo(m_dir.filePath("sessions")).isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = f.readAll();
    f.close();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBFUser name,Host info,Start time\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), n + 1) << "the captions and a line per row; the host's own "
                                             "line break stays inside its quotes";
    EXPECT_TRUE(bytes.contains("\"PC, \"\"one\"\"\nline two\""));
    EXPECT_TRUE(bytes.contains(QString::fromUtf8("jürgen").toUtf8()));
    EXPECT_EQ(readBack(path, false), expected);

    // Again over the file: the dialog asks first, Yes replaces it with the
    // list as it is after the dialog.
    kx::test::OdbcConnection c;
    ASSERT_TRUE(c.connect(m_server->connectionString()));
    ASSERT_TRUE(c.exec("UPDATE _AppSessions SET aseLastActivityTime = DATEADD(s, -71, GETDATE()) "
                       "WHERE aseUser = 'trent'"));
    click("btnRefresh");
    ASSERT_EQ(s->model()->rowCount(), n - 1);
    const QList<SeenDialog> asked = exportTo(path, {"Yes"});
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.at(0).text.contains("already exists")) << asked.at(0).text.toStdString();
    expected.removeAt(1);
    EXPECT_EQ(readBack(path, false), expected);
}

TEST_F(SessionsCopy, AnExportThatCannotBeWrittenSaysWhyAndKeepsTheFileThatWasThere)
{
    startActive();
    const QStringList before = [&] {
        QStringList users;
        for (int r = 0; r < sessionsSite()->model()->rowCount(); ++r)
            users << sessionsSite()->model()->index(r, 0).data().toString();
        return users;
    }();
    const QString existing = m_dir.filePath("kept.csv");
    const QByteArray old = "an export made before\r\n";
    // Files larger than a few bytes cannot be written while it is set, as
    // on a full disk; the signal that would end the process is ignored.
    const auto limitFileSize = [](rlim_t bytes) {
        rlimit r{};
        getrlimit(RLIMIT_FSIZE, &r);
        const rlimit was = r;
        r.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &r), 0);
        return was;
    };
    const struct
    {
        const char* name;
        QString path;
        bool full;
        QStringList answers;
        const char* reason;
    } cases[] = {
        {"a folder that is not there", m_dir.filePath("gone/sessions.csv"), false, {"OK"}, ""},
        {"a full disk under a file that was there", existing, true, {"Yes", "OK"}, "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
        f.close();
        const QStringList filesBefore = QDir(m_dir.path()).entryList(QDir::Files);
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit was{};
        if (c.full)
            was = limitFileSize(64);
        const QList<SeenDialog> seen = exportTo(c.path, c.answers);
        if (c.full)
            setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, oldSignal);

        ASSERT_EQ(seen.size(), c.answers.size());
        const SeenDialog& report = seen.back();
        EXPECT_EQ(report.title, "KX / App status controller");
        EXPECT_EQ(report.icon, QMessageBox::Critical);
        EXPECT_TRUE(
            report.text.startsWith("Cannot write \"" + QDir::toNativeSeparators(c.path) + "\": "))
            << report.text.toStdString();
        EXPECT_TRUE(report.text.contains(c.reason, Qt::CaseInsensitive))
            << report.text.toStdString();
        EXPECT_TRUE(report.text.endsWith('.'));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), old) << "the file that was there";
        f.close();
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), filesBefore) << "nothing left over";
        EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("gone")));
    }
    // The window goes on as before.
    click("btnRefresh");
    QStringList after;
    for (int r = 0; r < sessionsSite()->model()->rowCount(); ++r)
        after << sessionsSite()->model()->index(r, 0).data().toString();
    EXPECT_EQ(after, before);
}

TEST_F(SessionsCopy, F5RefreshesFromAnywhereInTheWindowAndNothingUnderADialog)
{
    startActive();
    consoleRequests(); // learn the console's session
    const auto widget = [this](const char* name) {
        return m_window->findChild<QWidget*>(QString::fromLatin1(name));
    };
    QWidget* chooserInput = widget("edActiveDB")->focusProxy() ? widget("edActiveDB")->focusProxy()
                                                               : widget("edActiveDB");
    const struct
    {
        const char* name;
        QWidget* target;
    } places[] = {
        {"the sessions list", sessionsSite()},        {"the chooser", chooserInput},
        {"the Refresh button", widget("btnRefresh")}, {"the Full choice", widget("rbtFull")},
        {"the window itself", m_window.get()},
    };
    const QStringList refresh = [&] {
        EXPECT_TRUE(m_server->clearLog());
        click("btnRefresh");
        return consoleRequests();
    }();
    ASSERT_EQ(refresh.size(), 3) << refresh.join("\n").toStdString();
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(p.target);
        p.target->setFocus();
        ASSERT_TRUE(m_server->clearLog());
        QTest::keyClick(p.target, Qt::Key_F5);
        EXPECT_EQ(consoleRequests(), refresh);
    }
    // Under the confirmation of a status change: nothing, neither in the
    // dialog nor sent to the window behind it; the No then ends the
    // workflow with its own refresh.
    QStringList underDialog = {"<not asked>"};
    onNextDialog([&](QWidget* d) {
        EXPECT_TRUE(m_server->clearLog());
        QTest::keyClick(d, Qt::Key_F5);
        QTest::keyClick(sessionsSite(), Qt::Key_F5);
        underDialog = consoleRequests();
        clickButton(d, QStringLiteral("No"));
    });
    click("btnDemandForTermination");
    ASSERT_TRUE(waitForNoDialog());
    EXPECT_TRUE(underDialog.isEmpty()) << underDialog.join("\n").toStdString();
    EXPECT_EQ(consoleRequests(), refresh);
}

} // namespace
