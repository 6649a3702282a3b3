// kxstatus check: the findings on a database that suits the console and on
// databases that do not, one fault at a time.
#include "KxStatusFixture.h"

#include <QMap>

using namespace kxtest;

namespace {

// One result line from kxstatus check. ok holds for PASS and for WARN, warn holds only for WARN,
// and detail is the text after the name column.
struct Finding
{
    bool ok = false;
    QString detail;
    bool warn = false;
};

// "  PASS  what  detail" lines (or WARN, a pass with a warning), by what.
QMap<QString, Finding> findings(const QString& out)
{
    QMap<QString, Finding> map;
    // The name column is exactly 24 characters wide and is trimmed to give the key. For example, "
    // WARN  transport" padded to 24, followed by "  not encrypted…", gives the key "transport"
    // with ok and warn both true. Headers, the summary and "  ----" lines do not match and are
    // skipped. A name seen twice keeps its last line.
    static const QRegularExpression line("^  (PASS|WARN|FAIL)  (.{24})  (.*)$");
    for (const QString& l : out.split('\n')) {
        const auto m = line.match(l);
        if (m.hasMatch())
            map.insert(m.captured(2).trimmed(),
                       {m.captured(1) != "FAIL", m.captured(3), m.captured(1) == "WARN"});
    }
    return map;
}

const QStringList kChecks = {"connect",
                             "transport",
                             "table _Params",
                             "table _AppSessions",
                             "table _Packages",
                             "status row (0,1)",
                             "excepted user row (0,3)",
                             "may update _Params",
                             "may update _Packages"};

class KxStatusCheck : public KxStatusTest
{};

TEST_F(KxStatusCheck, TheSampleDatabasePasses)
{
    // Clearing the server log means the requests and writes examined below come from this check
    // run alone.
    ASSERT_TRUE(m_server->clearLog());
    const Outcome r = kx({"check"});
    EXPECT_EQ(r.code, 0) << r.text();
    EXPECT_TRUE(r.err.isEmpty()) << r.text();
    const auto f = findings(r.out);
    QStringList sorted = kChecks;
    sorted.sort();
    EXPECT_EQ(f.keys(), sorted) << r.text();
    for (const QString& what : kChecks)
        EXPECT_TRUE(f.value(what).ok) << what.toStdString() << ": " << r.text();
    EXPECT_TRUE(r.out.startsWith("entry 1 \"127.0.0.1,")) << r.text();
    // The fixture's server has no TLS: the login went in clear.
    EXPECT_TRUE(r.out.endsWith("all 9 checks passed, 1 with a warning\n")) << r.text();
    EXPECT_EQ(f.value("connect").detail, "as kx");
    EXPECT_TRUE(f.value("transport").warn);
    EXPECT_TRUE(f.value("transport").detail.startsWith("not encrypted")) << r.text();

    // Tables by their exact names, in the standard catalogue views (a
    // catalogue procedure takes "_" for any character).
    const QStringList requests = newSessionRequests();
    // Each table must be looked up exactly once, by an equality on its quoted name.
    for (const char* table : {"_Params", "_AppSessions", "_Packages"})
        EXPECT_EQ(requests
                      .filter(QStringLiteral("FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = "
                                             "'%1' ")
                                  .arg(table))
                      .size(),
                  1)
            << table << requests.join('\n').toStdString();
    // No sp_columns call may appear in the requests, in upper or lower case.
    EXPECT_TRUE(requests.filter("sp_columns", Qt::CaseInsensitive).isEmpty())
        << requests.join('\n').toStdString();
    // The rights are asked, not tried: no row is written, locked or rolled
    // back, so no trigger fires and no client waits.
    for (const char* table : {"_Params", "_Packages"})
        EXPECT_TRUE(requests.contains(
            QStringLiteral("batch SELECT HAS_PERMS_BY_NAME('%1', 'OBJECT', 'UPDATE')").arg(table)))
            << requests.join('\n').toStdString();
    // The check session must contain no UPDATE, INSERT or DELETE batch and no COMMIT.
    const QStringList writes = newSessionWrites();
    EXPECT_TRUE(writes.filter(QRegularExpression("^batch (UPDATE|INSERT|DELETE)")).isEmpty())
        << writes.join('\n').toStdString();
    EXPECT_TRUE(writes.filter("COMMIT").isEmpty()) << writes.join('\n').toStdString();
}

TEST_F(KxStatusCheck, FindsWhatTheConsoleCannotWorkWith)
{
    // %1 is either NULL or NOT NULL for paramValText.
    const char* const kParams =
        "CREATE TABLE _Params (paramID int IDENTITY(1,1) PRIMARY KEY, paramGroup int NOT NULL, "
        "paramCode int NOT NULL, paramValidityFrom datetime NOT NULL, paramValidityTo datetime "
        "NOT NULL, paramValNum numeric(18,4) NULL, paramValText varchar(255) %1)";
    // %1 is the paramCode. The values 1 and 3 create the status row and the excepted-user row that
    // the NOT NULL table needs.
    const char* const kParamRows =
        "INSERT INTO _Params (paramGroup, paramCode, paramValidityFrom, paramValidityTo, "
        "paramValNum, paramValText) VALUES (0, %1, '2000-01-01', '2099-12-31', 0, 'admin')";
    const struct
    {
        const char* what;
        QStringList setup;
        // Keys are the findings that must FAIL, and values are substrings of their detail. All the
        // other names among the nine must pass.
        QMap<QString, QString> failed; // finding: a part of its detail
        // Runs after the setup statements. An empty function means the case has no such step.
        std::function<void()> fault;   // armed right before the run
    } cases[] = {
        {"a missing table",
         {"DROP TABLE _Packages"},
         {{"table _Packages", "missing (or not visible to the login)"},
          {"may update _Packages", "no table _Packages the login can see"}},
         {}},
        // A name is no pattern: "_" does not match the "X".
        {"a missing table beside a look-alike",
         {"DROP TABLE _Params", QString(kParams).arg("NULL").replace("_Params", "XParams")},
         {{"table _Params", "missing (or not visible to the login)"},
          {"status row (0,1)", "Invalid object name '_Params'"},
          {"excepted user row (0,3)", "Invalid object name '_Params'"},
          {"may update _Params", "no table _Params the login can see"}},
         {}},
        {"a missing column",
         {"DROP TABLE _AppSessions",
          "CREATE TABLE _AppSessions (aseID int IDENTITY(1,1) PRIMARY KEY, aseUser varchar(50), "
          "aseStartTime datetime, aseLastActivityTime datetime)"},
         {{"table _AppSessions", "missing column aseHostInfo"}},
         {}},
        {"unusable types",
         {"DROP TABLE _AppSessions",
          "CREATE TABLE _AppSessions (aseID uniqueidentifier, aseUser varchar(50), aseHostInfo "
          "nvarchar(100), aseStartTime varchar(30), aseLastActivityTime datetime)",
          "DROP TABLE _Packages",
          "CREATE TABLE _Packages (pkgID int IDENTITY(1,1) PRIMARY KEY, pkgType varchar(10), "
          "pkgChanging char(1), pkgUserName varchar(100), pkgFileName varchar(255))"},
         {{"table _AppSessions", "aseStartTime is varchar, not a date and time"},
          {"table _Packages",
           "pkgType is varchar, not a number; pkgChanging is char, not a bit or a number"}},
         {}},
        {"a login column that takes no NULL",
         {"DROP TABLE _Params", QString(kParams).arg("NOT NULL"), QString(kParamRows).arg(1),
          QString(kParamRows).arg(3)},
         {{"table _Params", "paramValText does not allow NULL, which the console stores for an "
                            "empty login"}},
         {}},
        {"no status row valid now",
         {"UPDATE _Params SET paramValidityTo = '2001-01-01' WHERE paramGroup=0 AND "
          "paramCode=1"},
         {{"status row (0,1)", "no row valid now: a status write would change nothing"}},
         {}},
        {"two login rows valid now",
         {"INSERT INTO _Params (paramGroup, paramCode, paramValidityFrom, paramValidityTo, "
          "paramValText) VALUES (0, 3, '2001-01-01', '2098-01-01', 'anna')"},
         {{"excepted user row (0,3)", "2 rows valid now: a write changes all of them"}},
         {}},
        {"no right to update _Params",
         {},
         {{"may update _Params", "the login lacks the UPDATE permission on _Params: the console's "
                                 "writes would be refused"}},
         [this] { ASSERT_TRUE(m_server->deny("kx", "UPDATE", "_Params")); }},
        {"no right to update _Packages",
         {},
         {{"may update _Packages", "the login lacks the UPDATE permission on _Packages"}},
         [this] { ASSERT_TRUE(m_server->deny("kx", "UPDATE", "_Packages")); }},
    };
    for (const auto& c : cases) {
        // Dropping the server and running SetUp again gives each case the standard database
        // instead of the tables changed by the case before it.
        m_server.reset();
        SetUp();
        for (const QString& s : c.setup)
            sql(s);
        if (c.fault)
            c.fault();
        const Outcome r = kx({"check"});
        // A failed finding gives exit code 2 while standard error stays empty: findings go to
        // standard output only.
        EXPECT_EQ(r.code, 2) << c.what << r.text();
        EXPECT_TRUE(r.err.isEmpty()) << c.what << r.text();
        const auto f = findings(r.out);
        // Every case still connects, so all nine findings are reported and none is skipped.
        EXPECT_EQ(f.size(), kChecks.size()) << c.what << r.text();
        for (const QString& what : kChecks) {
            const bool shouldFail = c.failed.contains(what);
            EXPECT_EQ(f.value(what).ok, !shouldFail)
                << c.what << ": " << what.toStdString() << r.text();
            if (shouldFail) {
                EXPECT_TRUE(f.value(what).detail.contains(c.failed.value(what)))
                    << c.what << ": " << f.value(what).detail.toStdString();
            }
        }
        // The summary counts the failures. For example, "a missing table beside a look-alike"
        // expects four, giving "4 of 9 checks failed, 1 with a warning". The warning is still the
        // transport.
        EXPECT_TRUE(r.out.endsWith(
            QStringLiteral("%1 of 9 checks failed, 1 with a warning\n").arg(c.failed.size())))
            << c.what << r.text();
    }
}

TEST_F(KxStatusCheck, AllEntriesAndOneThatCannotBeReached)
{
    // The standard catalogue has two reachable entries of nine checks each: 16 PASS plus 2 WARN
    // makes the 18 in the summary.
    const Outcome both = kx({"check", "--all"});
    EXPECT_EQ(both.code, 0) << both.text();
    EXPECT_EQ(both.out.count("PASS"), 16) << both.text();
    EXPECT_EQ(both.out.count("WARN"), 2) << both.text();
    EXPECT_TRUE(both.out.contains("entry 2 \"Second\" (127.0.0.1,")) << both.text();
    EXPECT_TRUE(both.out.endsWith("all 18 checks passed, 2 with a warning\n")) << both.text();

    // The second entry on a port where nobody listens.
    QByteArray ini = standardIni();
    // Replaces the value after the last "Host=" (the second entry's) up to its line end. The start
    // index skips the five characters of "Host=", and the length is the distance to "\r\n" minus
    // those five.
    ini.replace(ini.lastIndexOf("Host=") + 5,
                ini.indexOf("\r\n", ini.lastIndexOf("Host=")) - ini.lastIndexOf("Host=") - 5,
                "127.0.0.1,1");
    writeIni(ini);
    const Outcome one = kx({"check", "--all"});
    EXPECT_EQ(one.code, 2) << one.text();
    // The output from the second entry's header onwards.
    const QString second = one.out.mid(one.out.indexOf("entry 2"));
    EXPECT_TRUE(second.contains("  FAIL  connect  ")) << one.text();
    // One failed connection; the eight checks behind it were not run.
    EXPECT_TRUE(second.contains("  ----  the other 8 checks were not run: they need a "
                                "connection\n"))
        << one.text();
    // One failed connect and eight skipped checks come from entry 2. The single warning is entry
    // 1's transport.
    EXPECT_TRUE(one.out.endsWith("1 of 18 checks failed, 8 not run, 1 with a warning\n"))
        << one.text();
    // Only the text before "entry 2" is parsed, since findings() would let the second entry's
    // lines overwrite the first entry's names. Entry 1 still reports all nine.
    EXPECT_EQ(findings(one.out.left(one.out.indexOf("entry 2"))).size(), 9) << one.text();

    // The chosen entry alone.
    const Outcome chosen = kx({"check", "--db", "Second"});
    EXPECT_EQ(chosen.code, 2) << chosen.text();
    EXPECT_FALSE(chosen.out.contains("entry 1")) << chosen.text();
}

} // namespace
