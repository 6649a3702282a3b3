// Dates as the user's locale writes them: the sessions list's "Start time"
// and the date editor show the system's short date with its time of day and
// seconds, and read typed text back in the same form; values and their order
// stay as stored. Qt reads the locale once per process, so the en_US and
// de_DE runs are this program again in child processes (KX_TEST_LOCALE, see
// TestEnvironment.h); the plain run checks the test locale, C.
#include "ConsoleFixture.h"

#include <kxDateEdit.h>
#include <kxGrid.h>

#include <tk/DateTimeFormat.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLocale>
#include <QProcess>
#include <QTableView>
#include <QTest>

#include <iostream>

namespace {

// What each locale shows for 12 December 2026, 16:22:38, and a text typed
// for 2 January 2027, 09:05:07.
struct LocaleTexts
{
    const char* locale;
    const char* startTime;
    const char* typed;
};
const LocaleTexts kLocales[] = {
    {"C", "12 Dec 2026 16:22:38", "2 Jan 2027 09:05:07"},
    {"en_US", "12/12/26 4:22:38 PM", "1/2/27 9:05:07 AM"},
    {"de_DE", "12.12.26 16:22:38", "02.01.27 09:05:07"},
};

const LocaleTexts* textsOf(const QString& name)
{
    for (const LocaleTexts& t : kLocales)
        if (name == QLatin1String(t.locale))
            return &t;
    return nullptr;
}

class Locale : public ConsoleFixture
{};

TEST_F(Locale, StartTimeAndTheDateEditorFollowTheSystemLocale)
{
    const QString name = QLocale::system().name();
    std::cout << "locale: " << name.toStdString() << std::endl;
    const LocaleTexts* texts = textsOf(name);
    ASSERT_NE(texts, nullptr) << "no texts for " << name.toStdString();

    // A session that started at a known moment and is active now.
    kx::test::OdbcConnection c;
    ASSERT_TRUE(c.connect(m_server->connectionString("demo")));
    ASSERT_TRUE(c.exec("INSERT INTO _AppSessions (aseUser, aseHostInfo, aseStartTime, "
                       "aseLastActivityTime) VALUES ('zoe', 'PC-ZOE', '2026-12-12 16:22:38', "
                       "GETDATE())"));
    start();
    const int row = int(sessionUsers().indexOf("zoe"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(sessionColumn(2).at(row), texts->startTime);
    // Shown in the user's form, sorted as stored.
    auto* table = m_window->findChild<TkxGrid*>("grdData")->findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    QList<QDateTime> starts;
    for (int r = 0; r < table->model()->rowCount(); ++r)
        starts << table->model()->index(r, 2).data(Qt::EditRole).toDateTime();
    for (int r = 1; r < starts.size(); ++r)
        EXPECT_GE(starts[r - 1], starts[r]) << r;
    // The column shows the whole text.
    const int needed = table->fontMetrics().horizontalAdvance(texts->startTime) + 6;
    EXPECT_LE(needed, table->horizontalHeader()->sectionSize(2)) << "Start time is clipped";

    const QString dir = qEnvironmentVariable("KX_BUILD_DIR", QDir::tempPath()) + "/screenshots";
    QDir().mkpath(dir);
    const QString file = dir + "/sessions_" + name + ".png";
    ASSERT_TRUE(m_window->findChild<TkxGrid*>("grdData")->grab().save(file));
    std::cout << "screenshot: " << file.toStdString() << std::endl;

    // The date editor of the column's kind: shows the same, reads typing.
    TkxCustomDateEdit date(m_window.get());
    date.Properties()->SetSaveTime(true);
    date.Properties()->SetShowTime(true);
    date.setGeometry(8, 150, 185, 21);
    date.show();
    date.SetDateTime(QDateTime(QDate(2026, 12, 12), QTime(16, 22, 38)));
    EXPECT_EQ(date.lineEdit()->text(), texts->startTime);
    date.lineEdit()->setFocus();
    date.lineEdit()->selectAll();
    QTest::keyClicks(date.lineEdit(), texts->typed);
    QTest::keyClick(date.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(date.EditValue().toDateTime(), QDateTime(QDate(2027, 1, 2), QTime(9, 5, 7)));
    EXPECT_EQ(tk::parseDateTime(texts->startTime),
              QDateTime(QDate(2026, 12, 12), QTime(16, 22, 38)));
}

TEST(LocaleRuns, EnUsAndDeDe)
{
    for (const char* locale : {"en_US", "de_DE"}) {
        SCOPED_TRACE(locale);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KX_TEST_LOCALE", QString::fromLatin1(locale) + ".UTF-8");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=Locale.StartTimeAndTheDateEditorFollowTheSystemLocale"});
        ASSERT_TRUE(child.waitForFinished(240000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("locale: %1\n").arg(locale)))
            << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

} // namespace
