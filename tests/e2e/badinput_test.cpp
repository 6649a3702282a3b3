// Awkward input through the real window: excepted-user logins typed into the
// real login dialog, what reaches the server (its request log), what is
// stored and what the window shows; passwords never shown or logged; the
// catalogue file never written.
#include "ConsoleFixture.h"
#include "kxDatMod.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <kxComboEdit.h>

#include <QTest>

#include <mutex>

using namespace kxtest;

namespace {

const char* const kUserSql = "SELECT paramValText FROM _Params WHERE paramGroup=0 AND paramCode=3";
const char* const kPassword = "secret"; // the fixture's login password

// The one statement that storing `literal` may send.
QString userWrite(const QString& literal)
{
    return QStringLiteral("batch UPDATE _Params SET paramValText = ") + literal +
           QStringLiteral("  WHERE GETDATE() BETWEEN paramValidityFrom AND paramValidityTo AND "
                          "paramGroup=0 AND paramCode=3");
}

struct LoginCase
{
    const char* what;
    QString typed;     // typed into the login dialog
    QVariant stored;   // what _Params holds afterwards (null: NULL)
    QString shown;     // edUserName afterwards
    QString literal;   // the literal in the one write sent; empty: no write at all
    QString errorText; // a part of the "Error" box's text; empty: no box
};

QString repeat(const char* s, int n)
{
    return QString::fromUtf8(s).repeated(n);
}

const QString kInjection = QStringLiteral("x'; DELETE FROM _Params; --");

const LoginCase kLogins[] = {
    {"empty", "", QVariant(), "", "NULL", ""},
    {"one character", "q", "q", "q", "'q'", ""},
    {"255 characters", repeat("a", 255), repeat("a", 255), repeat("a", 255),
     "'" + repeat("a", 255) + "'", ""},
    // The dialog's field takes no more than 255 characters.
    {"300 typed, 255 kept", repeat("b", 300), repeat("b", 255), repeat("b", 255),
     "'" + repeat("b", 255) + "'", ""},
    {"apostrophes", "o'brien''s", "o'brien''s", "o'brien''s", "'o''brien''''s'", ""},
    {"only an apostrophe", "'", "'", "'", "''''", ""},
    {"SQL injection", kInjection, kInjection, kInjection, "'x''; DELETE FROM _Params; --'", ""},
    {"Latin-1 letters", QString::fromUtf8("J\u00fcrgen \u00d1o\u00f1o \u00e6\u00ff"),
     QString::fromUtf8("J\u00fcrgen \u00d1o\u00f1o \u00e6\u00ff"),
     QString::fromUtf8("J\u00fcrgen \u00d1o\u00f1o \u00e6\u00ff"),
     QString::fromUtf8("'J\u00fcrgen \u00d1o\u00f1o \u00e6\u00ff'"), ""},
    // The shared column holds single-byte text in the Western code page,
    // Windows-1252: its typographic characters are stored and read back...
    {"Windows-1252 letters and dashes", QString::fromUtf8("Zo\u00eb\u2013\u0152"),
     QString::fromUtf8("Zo\u00eb\u2013\u0152"), QString::fromUtf8("Zo\u00eb\u2013\u0152"),
     QString::fromUtf8("'Zo\u00eb\u2013\u0152'"), ""},
    {"Windows-1252 signs", QString::fromUtf8("\u20ac\u2122 \u201ek\u201c"),
     QString::fromUtf8("\u20ac\u2122 \u201ek\u201c"),
     QString::fromUtf8("\u20ac\u2122 \u201ek\u201c"),
     QString::fromUtf8("'\u20ac\u2122 \u201ek\u201c'"), ""},
    // ...any other character would come back as "?": the login is refused
    // instead and nothing is written.
    {"Cyrillic", QString::fromUtf8("\u0416"), "admin", "admin", "", "Windows-1252"},
    {"outside Windows-1252 (Polish)", QString::fromUtf8("\u0141ukasz"), "admin", "admin", "",
     "Windows-1252"},
    {"outside the BMP", QString::fromUtf8("smile\U0001F600"), "admin", "admin", "", "Windows-1252"},
    {"outside Windows-1252 (CJK)", QString::fromUtf8("\u7528\u6237"), "admin", "admin", "",
     "Windows-1252"},
};

class BadInput : public ConsoleFixture
{
protected:
    // "Demand to terminate except user:" confirmed, `login` typed and OK.
    QList<SeenDialog> storeLogin(const QString& login)
    {
        QList<SeenDialog> seen;
        onNextDialog([&](QWidget* confirm) {
            seen << describe(confirm);
            onNextDialog([&](QWidget* input) {
                seen << describe(input);
                onNextDialog([&](QWidget* box) {
                    seen << describe(box);
                    clickButton(box, QStringLiteral("OK"));
                });
                setInputText(input, login);
                clickButton(input, QStringLiteral("OK"));
            });
            clickButton(confirm, QStringLiteral("Yes"));
        });
        click("btnDemandForTerminationExcl");
        EXPECT_TRUE(waitForNoDialog());
        cancelPending();
        return seen;
    }

    // Every text the window shows (what a screenshot would show as text).
    QStringList shownTexts() const
    {
        QStringList texts{m_window->windowTitle()};
        for (auto* w : m_window->findChildren<QLabel*>())
            texts << w->text();
        for (auto* w : m_window->findChildren<QLineEdit*>())
            texts << w->text();
        for (auto* w : m_window->findChildren<QAbstractButton*>())
            texts << w->text();
        for (auto* w : m_window->findChildren<QGroupBox*>())
            texts << w->title();
        for (auto* w : m_window->findChildren<TkxComboBox*>())
            texts << w->Properties()->Items();
        for (auto* v : m_window->findChildren<QAbstractItemView*>()) {
            QAbstractItemModel* m = v->model();
            if (!m)
                continue;
            for (int r = 0; r < m->rowCount(); ++r)
                for (int c = 0; c < m->columnCount(); ++c)
                    texts << m->index(r, c).data().toString();
        }
        return texts;
    }
};

TEST_F(BadInput, LoginsAreStoredAndShownExactlyOrRefusedAndOnlyTheIntendedStatementIsSent)
{
    start();
    const int paramRows = stored("SELECT COUNT(*) FROM _Params").toInt();
    const int sessionRows = stored("SELECT COUNT(*) FROM _AppSessions").toInt();
    for (const LoginCase& c : kLogins) {
        kx::test::OdbcConnection db;
        ASSERT_TRUE(db.connect(m_server->connectionString()));
        ASSERT_TRUE(db.exec("UPDATE _Params SET paramValText = 'admin' WHERE paramGroup=0 AND "
                            "paramCode=3"));
        storeStatus(0);
        click("btnRefresh");
        ASSERT_EQ(userName(), "admin") << c.what;
        consoleRequests();
        ASSERT_TRUE(m_server->clearLog());

        const QList<SeenDialog> seen = storeLogin(c.typed);

        // The dialogs: confirmation, login, and a box only for a refused login.
        ASSERT_GE(seen.size(), 2) << c.what;
        EXPECT_EQ(seen[1].title, "User login name") << c.what;
        if (c.errorText.isEmpty()) {
            EXPECT_EQ(seen.size(), 2) << c.what << ": " << seen.last().text.toStdString();
        } else {
            ASSERT_EQ(seen.size(), 3)
                << c.what << ": stored as " << stored(kUserSql).toString().toStdString();
            EXPECT_EQ(seen[2].title, "Error") << c.what;
            EXPECT_EQ(seen[2].icon, QMessageBox::Critical) << c.what;
            EXPECT_TRUE(seen[2].text.contains(c.errorText)) << seen[2].text.toStdString();
            EXPECT_TRUE(seen[2].text.contains(c.typed)) << "names the refused login";
        }

        // What reached the server: the status write, at most the one login
        // write (with the literal exactly), and the closing refresh's reads.
        const QStringList requests = consoleRequests();
        QStringList writes;
        for (const QString& r : requests) {
            EXPECT_FALSE(r.contains("DELETE", Qt::CaseInsensitive) &&
                         !r.startsWith(userWrite(QString()).left(30)))
                << r.toStdString();
            if (r.contains("UPDATE") && !r.contains("paramValNum") && !r.startsWith("transaction"))
                writes << r;
        }
        if (c.literal.isEmpty()) {
            EXPECT_TRUE(writes.isEmpty()) << c.what << ": " << writes.join("\n").toStdString();
        } else {
            EXPECT_EQ(writes, QStringList{userWrite(c.literal)}) << c.what;
        }

        // Stored and shown.
        const QVariant value = stored(kUserSql);
        EXPECT_EQ(value.isNull(), c.stored.isNull()) << c.what;
        EXPECT_EQ(value.toString(), c.stored.toString()) << c.what;
        EXPECT_EQ(userName(), c.shown) << c.what;
        EXPECT_EQ(pressedButton(), "btnDemandForTerminationExcl") << c.what;
    }
    EXPECT_EQ(stored("SELECT COUNT(*) FROM _Params").toInt(), paramRows);
    EXPECT_EQ(stored("SELECT COUNT(*) FROM _AppSessions").toInt(), sessionRows);
}

// Qt's own warnings are the console's only log lines.
QStringList g_logLines;
std::mutex g_logMutex;
void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logLines << text;
}

TEST_F(BadInput, NoPasswordInAnyBoxLogLineOrShownText)
{
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    // A refused login at start-up, a lost link in a refresh, a failing write.
    ASSERT_TRUE(m_server->refuseLogins(true));
    start();
    ASSERT_EQ(m_startReports.size(), 1);
    QList<SeenDialog> boxes = m_startReports;
    ASSERT_TRUE(m_server->refuseLogins(false));
    click("btnRefresh");
    ASSERT_TRUE(m_window->dataModule()->IsConnected());
    ASSERT_TRUE(m_server->dropNext("FROM _AppSessions"));
    onNextDialog([&](QWidget* d) {
        boxes << describe(d);
        clickButton(d, "OK");
    });
    click("btnRefresh");
    EXPECT_TRUE(waitForNoDialog());
    click("btnRefresh");
    ASSERT_TRUE(m_server->failNext(18456, "paramValText", "Login failed for user 'kx'."));
    boxes << storeLogin(QStringLiteral("someone"));
    qInstallMessageHandler(previous);

    EXPECT_GE(boxes.size(), 4);
    for (const SeenDialog& b : boxes)
        EXPECT_FALSE(b.text.contains(kPassword) || b.title.contains(kPassword))
            << b.title.toStdString() << ": " << b.text.toStdString();
    for (const QString& line : g_logLines)
        EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
    for (const QString& text : shownTexts())
        EXPECT_FALSE(text.contains(kPassword)) << text.toStdString();
    // The window's own picture is made without trouble (looked at, never compared).
    EXPECT_FALSE(m_window->grab().isNull());
}

TEST_F(BadInput, TheConsoleNeverWritesTheCatalogue)
{
    start();
    const QString path = m_dir.filePath("DB.ini");
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QDateTime modified = QFileInfo(path).lastModified();
    // Everything the console does: refresh, change the status with a login,
    // change the database, fail, close.
    storeLogin(QStringLiteral("someone"));
    choose(1);
    ASSERT_TRUE(m_server->refuseLogins(true));
    onNextDialog([](QWidget* d) { clickButton(d, "OK"); });
    choose(0);
    EXPECT_TRUE(waitForNoDialog());
    ASSERT_TRUE(m_server->refuseLogins(false));
    m_window->close();
    m_window.reset();

    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"DB.ini"});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(QFileInfo(path).lastModified(), modified);
}

} // namespace
