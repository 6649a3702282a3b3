// kxstatus status and sessions, the catalogue it reads, its usage errors,
// help and exit codes.
#include "KxStatusFixture.h"

#include "kxUtils.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

using namespace kxtest;

namespace {

// The logins of the sample's active sessions in the order the sessions command lists them, latest
// start first; a login appears once per active session, so bernd and anna each occur twice.
const QStringList kSampleActive = {"bernd",  "admin", "gabi", "frank", "erika",
                                   "dieter", "clara", "anna", "bernd", "anna"};

// Empty subclass that gives these tests their suite name; kx, sql, storeStatus, writeIni, iniPath
// and m_server all come from KxStatusTest.
class KxStatus : public KxStatusTest
{};

TEST_F(KxStatus, StatusAsTextAndJson)
{
    // The plain form is checked once, on the untouched sample, before any case below changes rows;
    // its labels are padded to one width, hence the fixed runs of spaces.
    const Outcome text = kx({"status"});
    ASSERT_EQ(text.code, 0) << text.text();
    EXPECT_TRUE(text.err.isEmpty()) << text.text();
    EXPECT_TRUE(text.out.contains("status:        0\n")) << text.text();
    EXPECT_TRUE(text.out.contains("shown as:      Normal\n")) << text.text();
    EXPECT_TRUE(text.out.contains("excepted user: admin\n")) << text.text();

    // Each case stores a code and a login, then changes the rows behind them.
    const struct
    {
        const char* what;
        int stored;
        QString user; // empty: NULL
        QStringList setup;
        // A QJsonValue rather than an int so that a case can expect JSON null, as the "no row
        // valid now" case does, where 0 would be a real code.
        QJsonValue code;
        // How many group 0, code 1 _Params rows are valid at the server's time, as kxstatus
        // reports in valid_rows.
        int validRows;
        const char* shown;
        // Defaults to 1; only the last case expects 0, after it expires the code 3 row that holds
        // the login.
        int userRows = 1;
    } cases[] = {
        {"sample", 0, "admin", {}, 0, 1, "Normal"},
        {"demand for the packages", 111, "admin", {}, 111, 1, "Demand"},
        {"low 8 bits of 267", 267, "admin", {}, 11, 1, "Demand"},
        {"a code of no button", 13, "anna", {}, 13, 1, "no button (code 13)"},
        {"no excepted user", 22, "", {}, 22, 1, "Terminate with timeout except user:"},
        {"two rows valid now, the first one read",
         0,
         "admin",
         {"INSERT INTO _Params (paramGroup, paramCode, paramValidityFrom, paramValidityTo, "
          "paramValNum) VALUES (0, 1, '2001-01-01', '2098-01-01', 22)"},
         0,
         2,
         "Normal"},
        // The console reads 0 and shows "Normal"; kxstatus tells that no row is behind it.
        {"no row valid now",
         12,
         "admin",
         {"UPDATE _Params SET paramValidityTo = '2001-01-01' WHERE paramGroup=0 AND paramCode=1"},
         QJsonValue(),
         0,
         "Normal"},
        // No excepted user either way, told apart by the rows behind it.
        {"no excepted user row valid now",
         12,
         "admin",
         {"UPDATE _Params SET paramValidityTo = '2099-12-31' WHERE paramGroup=0 AND paramCode=1 "
          "AND paramValidityFrom BETWEEN '2000-01-01' AND '2000-01-02'",
          "UPDATE _Params SET paramValidityTo = '2001-01-01' WHERE paramGroup=0 AND paramCode=3"},
         12,
         1,
         "Terminate with timeout",
         0},
    };
    // The cases share one database and run in order, so their setup accumulates: the row inserted
    // in the "two rows" case is still there when the next case expires every code 1 row, and the
    // last case reopens only the sample row whose validity starts on 2000-01-01 or 2000-01-02.
    for (const auto& c : cases) {
        storeStatus(c.stored);
        // An empty user writes SQL NULL rather than '', so that case tests a NULL column; the
        // update matches paramCode=3 in every group.
        sql(c.user.isEmpty()
                ? QStringLiteral("UPDATE _Params SET paramValText = NULL WHERE paramCode=3")
                : QStringLiteral("UPDATE _Params SET paramValText = '%1' WHERE paramCode=3")
                      .arg(c.user));
        for (const QString& s : c.setup)
            sql(s);
        const Outcome r = kx({"status", "--json"});
        ASSERT_EQ(r.code, 0) << c.what << r.text();
        const QJsonObject o = json(r);
        EXPECT_EQ(o.value("entry").toInt(), 1) << c.what;
        // The standard catalogue's entry 1 has no Alias, so its text is built as host,port
        // followed by " - " and the database name.
        EXPECT_EQ(o.value("entry_text").toString(),
                  "127.0.0.1," + QString::number(m_server->port()) + " - demo")
            << c.what;
        EXPECT_EQ(o.value("code"), c.code) << c.what << r.text();
        EXPECT_EQ(o.value("valid_rows").toInt(), c.validRows) << c.what << r.text();
        EXPECT_EQ(o.value("shown").toString(), c.shown) << c.what << r.text();
        // excepted_user is null both when the column is NULL and when no code 3 row is valid; in
        // the last case the column still holds "admin" but userRows is 0, so null is expected.
        const bool userShown = !c.user.isEmpty() && c.userRows > 0;
        EXPECT_EQ(o.value("excepted_user"), userShown ? QJsonValue(c.user) : QJsonValue())
            << c.what << r.text();
        // Compares JSON numbers, so 0 in the last case and 1 elsewhere must appear as numbers, not
        // null.
        EXPECT_EQ(o.value("excepted_user_valid_rows"), c.userRows) << c.what << r.text();
        // The server's local time as its clock shows it, without a zone:
        // SQL Server's datetime carries none, so none may be claimed.
        EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                        .match(o.value("server_time").toString())
                        .hasMatch())
            << c.what << r.text();
        // The server's clock (frozen); datetime travels in steps of 1/300 s.
        const QDateTime serverTime =
            QDateTime::fromString(o.value("server_time").toString(), Qt::ISODateWithMs);
        // 4 ms of slack: 1/300 s is about 3.33 ms, so a datetime rounded to that grid and then
        // shown in whole milliseconds stays within 4 ms of the frozen clock.
        EXPECT_LE(std::abs(serverTime.msecsTo(m_server->clock())), 4) << c.what << r.text();
    }
    // Reopens every group 0, code 1 row, including the row inserted by the "two rows" case, so
    // three rows are valid; the stored code read is still 12 from the last case.
    sql("UPDATE _Params SET paramValidityTo = '2099-12-31' WHERE paramGroup=0 AND paramCode=1");
    const Outcome two = kx({"status"});
    // The expired row of the sample is valid again too.
    EXPECT_TRUE(two.out.contains("status:        12 (3 _Params rows valid now, the first one "
                                 "read)\n"))
        << two.text();
    // Expires every group 0 row, code 1 and code 3 alike, so the text form must report no valid
    // row both for the status and for the excepted user.
    sql("UPDATE _Params SET paramValidityTo = '2001-01-01' WHERE paramGroup=0");
    const Outcome expired = kx({"status"});
    EXPECT_TRUE(expired.out.contains("status:        none (no _Params row valid now; the console "
                                     "reads 0)\n"))
        << expired.text();
    EXPECT_TRUE(expired.out.contains("excepted user: (none; no _Params row valid now)\n"))
        << expired.text();
}

TEST_F(KxStatus, SessionsAreTheConsolesListInItsOrder)
{
    // Reads the sample's sessions through --json first, collecting logins and ids in output order.
    const Outcome r = kx({"sessions", "--json"});
    ASSERT_EQ(r.code, 0) << r.text();
    QStringList users;
    QList<int> ids;
    for (const QJsonValue& s : json(r).value("sessions").toArray()) {
        users << s["user"].toString();
        ids << s["id"].toInt();
        // Each session must carry a host and a start time that parses as ISO with milliseconds.
        EXPECT_FALSE(s["host"].toString().isEmpty());
        EXPECT_TRUE(QDateTime::fromString(s["start"].toString(), Qt::ISODateWithMs).isValid())
            << s["start"].toString().toStdString();
        // Rejects a trailing "Z" or an offset such as +01:00 or +0100, since the start comes from
        // a zoneless server datetime.
        EXPECT_FALSE(s["start"].toString().contains(QRegularExpression("Z|[+-]\\d\\d:?\\d\\d$")))
            << "no zone: " << s["start"].toString().toStdString();
    }
    EXPECT_EQ(users, kSampleActive) << "active only, latest start first";
    // The first listed session, the latest start, has id 10.
    EXPECT_EQ(ids.first(), 10);

    const Outcome text = kx({"sessions"});
    ASSERT_EQ(text.code, 0) << text.text();
    const QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
    // Twelve lines: the header, one per active session (ten), and the closing count;
    // SkipEmptyParts drops the empty piece after the final newline.
    ASSERT_EQ(lines.size(), 12) << text.text();
    EXPECT_TRUE(lines[0].startsWith("ID  User    Host          Started")) << text.text();
    EXPECT_TRUE(lines[1].startsWith("10  bernd   LAPTOP-BERND  ")) << text.text();
    EXPECT_EQ(lines[11], "10 sessions active");

    // An hour later every sample session has been silent for more than 70 s.
    ASSERT_TRUE(m_server->shiftClock(3600));
    EXPECT_EQ(kx({"sessions"}).out, "no sessions active\n");
    EXPECT_TRUE(json(kx({"sessions", "--json"})).value("sessions").toArray().isEmpty());
}

TEST_F(KxStatus, CatalogueEntriesByNumberTextOrDefault)
{
    // Host in the server's "address,port" form, reused for every entry.
    const QByteArray host = "127.0.0.1," + QByteArray::number(m_server->port());
    // Four entries: [db2] with lowercase host and uppercase NAME must still be found, since it is
    // the default and its code 12 is expected; entries 2 and 3 share the text Twin, and entry 4's
    // text is "7", a number no entry has.
    writeIni("[DB]\nCount=4\nDefault=2\nLogin=" + Scramble("kx", kxCredentialKey) +
             "\nPswd=" + Scramble(kPassword, kxCredentialKey) + "\n[DB1]\nHost=" + host +
             "\nName=demo\nAlias=Demo\n[db2]\nhost=" + host +
             "\nNAME=demo2\nAlias=Twin\n[DB3]\nHost=" + host +
             "\nName=demo\nAlias=Twin\n[DB4]\nHost=" + host + "\nName=demo2\nAlias=7\n");
    // demo holds 11 and demo2 holds 12, so the code read shows which database an entry reached.
    storeStatus(11, "demo");
    storeStatus(12, "demo2");
    const struct
    {
        QStringList db;
        int entry;
        int code;
    } cases[] = {
        {{}, 2, 12}, // the catalogue's default
        {{"--db", "1"}, 1, 11},
        {{"--db", "3"}, 3, 11},
        {{"--db", "Demo"}, 1, 11},
        {{"--db=Demo"}, 1, 11},
        {{"--db", "1", "--"}, 1, 11},
        {{"--db", "7"}, 4, 12}, // no entry 7: the entry shown as "7"
    };
    // Each selection must exit 0 and report the expected entry number and that database's code; a
    // trailing "--" with nothing after it changes nothing.
    for (const auto& c : cases) {
        const Outcome r = kx(QStringList{"status", "--json"} + c.db);
        ASSERT_EQ(r.code, 0) << c.db.join(' ').toStdString() << r.text();
        EXPECT_EQ(json(r).value("entry").toInt(), c.entry) << c.db.join(' ').toStdString();
        EXPECT_EQ(json(r).value("code").toInt(), c.code) << c.db.join(' ').toStdString();
    }

    // Entries are listed as number and quoted text, comma separated, in catalogue order.
    const QString entries = R"(1 "Demo", 2 "Twin", 3 "Twin", 4 "7")";
    // 9 is neither an entry number nor any entry's text, so kxstatus exits 1 with the catalogue
    // path and every entry listed.
    const Outcome missing = kx({"status", "--db", "9"});
    EXPECT_EQ(missing.code, 1) << missing.text();
    EXPECT_EQ(missing.errLines(), QStringList{"kxstatus: " + iniPath() +
                                              " has no entry 9; its entries are: " + entries});
    // "demo" is entry 1's database name and differs from its text "Demo" only in case, yet it
    // matches nothing: text matching goes by the Alias with its case kept.
    const Outcome unknown = kx({"status", "--db", "demo"});
    EXPECT_EQ(unknown.code, 1) << unknown.text();
    EXPECT_TRUE(unknown.err.contains("has no entry \"demo\"; its entries are: " + entries))
        << unknown.text();
    // A text shared by two entries is refused in one line that names both numbers and points to
    // --db N instead.
    const Outcome twins = kx({"status", "--db", "Twin"});
    EXPECT_EQ(twins.code, 1) << twins.text();
    EXPECT_EQ(twins.errLines().size(), 1) << twins.text();
    EXPECT_TRUE(twins.err.contains("\"Twin\" is the text of the entries 2 and 3")) << twins.text();
    EXPECT_TRUE(twins.err.contains("--db N")) << twins.text();

    // A number that is one entry's number and another entry's text.
    writeIni("[DB]\nCount=3\nLogin=" + Scramble("kx", kxCredentialKey) +
             "\nPswd=" + Scramble(kPassword, kxCredentialKey) + "\n[DB1]\nHost=" + host +
             "\nName=demo\nAlias=Demo\n[DB2]\nHost=" + host +
             "\nName=demo2\nAlias=1\n[DB3]\nHost=" + host + "\nName=demo2\nAlias=#1\n");
    // "1" names entry 1 by number and entry 2 by text, so kxstatus refuses it and suggests the "#"
    // form.
    const Outcome ambiguous = kx({"status", "--db", "1"});
    EXPECT_EQ(ambiguous.code, 1) << ambiguous.text();
    EXPECT_EQ(ambiguous.errLines(),
              QStringList{"kxstatus: --db 1 is ambiguous: entry 1 \"Demo\" by its number and entry "
                          "2 \"1\" by its display text; --db #1 names the entry numbered 1"});
    const struct
    {
        const char* db;
        int entry; // 0: no such entry
    } numbered[] = {{"#1", 1}, {"#2", 2}, {"2", 2}, {"#9", 0}};
    for (const auto& c : numbered) {
        const Outcome r = kx({"status", "--json", "--db", c.db});
        if (c.entry == 0) {
            EXPECT_EQ(r.code, 1) << c.db << r.text();
            EXPECT_TRUE(r.err.contains("has no entry #9")) << r.text();
            continue;
        }
        ASSERT_EQ(r.code, 0) << c.db << r.text();
        EXPECT_EQ(json(r).value("entry").toInt(), c.entry) << c.db;
    }
}

// Catalogue problems exit 2, not the usage code 1, with one line on standard error and nothing on
// standard output.
TEST_F(KxStatus, CatalogueProblems)
{
    const struct
    {
        const char* what;
        QByteArray ini; // empty: no file at all
        int code;
        // Expected start of the error line; %1 is replaced by the catalogue path before comparing.
        QString error;
    } cases[] = {
        {"no file", {}, 2, "kxstatus: DB.ini file not found (%1)"},
        {"no entries", "[DB]\nCount=0\n", 2,
         "kxstatus: %1 lists no databases (Count in section [DB])"},
        {"an entry without a host", "[DB]\nCount=1\n[DB1]\nName=demo\n", 2,
         "kxstatus: cannot connect to entry 1 \" - demo\" (, database demo): "},
    };
    for (const auto& c : cases) {
        if (c.ini.isEmpty())
            QFile::remove(iniPath());
        else
            writeIni(c.ini);
        const Outcome r = kx({"status"});
        EXPECT_EQ(r.code, c.code) << c.what << r.text();
        ASSERT_EQ(r.errLines().size(), 1) << c.what << r.text();
        EXPECT_TRUE(r.errLines()[0].startsWith(c.error.arg(iniPath()))) << c.what << r.text();
        EXPECT_TRUE(r.out.isEmpty()) << c.what;
    }
    // Restores the standard catalogue for later tests in the fixture.
    writeIni();
}

// The catalogue lies beside the program's real file: a link elsewhere (as
// /usr/bin/kxstatus to /opt/kx-appstatus/bin/kxstatus) and the working
// directory play no part.
TEST_F(KxStatus, DbIniBesideTheRealExecutable)
{
    // installed holds the program copy and its DB.ini, bin holds a symbolic link to that copy, and
    // work is the working directory for the runs.
    QTemporaryDir installed, bin, work;
    const QString real = installed.filePath("kxstatus");
    ASSERT_TRUE(QFile::copy(program(), real));
    QFile ini(installed.filePath("DB.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    QByteArray content = standardIni();
    // Gives entry 1 the text "Installed" so the output proves which catalogue was read;
    // standardIni ends its lines with CRLF, so the search text does too.
    content.replace("Name=demo\r\n[DB2]", "Name=demo\r\nAlias=Installed\r\n[DB2]");
    ini.write(content);
    ini.close();
    ASSERT_TRUE(QFile::link(real, bin.filePath("kxstatus")));
    // A decoy in the link's folder and in the working directory.
    for (const QString& dir : {bin.path(), work.path()}) {
        QFile decoy(dir + "/DB.ini");
        ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
        // Each decoy names a different database with text "Decoy", so reading either one would
        // change entry_text.
        decoy.write("[DB]\nCount=1\n[DB1]\nHost=127.0.0.1,1\nName=decoy\nAlias=Decoy\n");
    }
    // Run once by the real path and once through the link, both from the working directory with
    // its decoy.
    for (const QString& path : {real, bin.filePath("kxstatus")}) {
        const Outcome r = run(path, {"status", "--json"}, {},
                              QProcessEnvironment::systemEnvironment(), work.path());
        ASSERT_EQ(r.code, 0) << path.toStdString() << r.text();
        EXPECT_EQ(json(r).value("entry_text").toString(), "Installed") << path.toStdString();
    }
    // With the real catalogue gone, the run through the link must report the missing file in the
    // real folder, not fall back on the decoy beside the link or in the working directory.
    QFile::remove(installed.filePath("DB.ini"));
    const Outcome missing = run(bin.filePath("kxstatus"), {"status"}, {},
                                QProcessEnvironment::systemEnvironment(), work.path());
    EXPECT_EQ(missing.code, 2) << missing.text();
    // canonicalPath resolves any links in the temporary folder's own path, so the expected path
    // matches the real folder's resolved path.
    EXPECT_EQ(missing.errLines(), QStringList{"kxstatus: DB.ini file not found (" +
                                              QDir(installed.path()).canonicalPath() + "/DB.ini)"});
}

// Each usage error must exit 1 with one line on standard error starting "kxstatus: " and nothing
// on standard output; only a fragment of each message is checked.
TEST_F(KxStatus, UsageErrorsAreOneLineAndExitOne)
{
    const struct
    {
        QStringList args;
        const char* error;
    } cases[] = {
        {{}, "no command given (see kxstatus --help)"},
        {{"stats"}, "unknown command \"stats\""},
        {{"status", "--jsn"}, "unknown option --jsn"},
        {{"status", "-j"}, "unknown option -j"},
        {{"status", "--dry-run"}, "option --dry-run does not apply to status"},
        {{"sessions", "--yes"}, "option --yes does not apply to sessions"},
        {{"set"}, "set needs a STATUS"},
        {{"set", "Demand", "--yes"}, "unknown status \"Demand\""},
        {{"set", "demand", "--user", "x", "--yes"}, "--user goes with demand-except and"},
        {{"set", "demand-except", "--user", QString(256, 'u'), "--yes"},
         "--user LOGIN has 256 characters; at most 255 are stored"},
        {{"set", "demand", "--yes", "--yes"}, "option --yes given twice"},
        {{"status", "--json=yes"}, "option --json takes no value"},
        {{"sessions", "extra"}, "unexpected argument \"extra\""},
        {{"wait", "--timeout", "-1"}, "--timeout takes a number of seconds from 0"},
        {{"wait", "--interval", "0"}, "--interval takes a number of seconds from 1"},
        {{"wait", "--interval", "0.5"}, "--interval takes a number of seconds from 1"},
        {{"wait", "--interval", "soon"}, "not \"soon\""},
        {{"wait", "--interval", "inf"}, "not \"inf\""},
        {{"wait", "--timeout", "nan"}, "not \"nan\""},
        {{"wait", "--timeout", "1e12"}, "not \"1e12\""},
        // "--" ends the options: what follows is an argument.
        {{"status", "--", "--json"}, "unexpected argument \"--json\""},
        {{"--", "--help"}, "unknown command \"--help\""},
        // A login the excepted user column cannot hold, refused before anything is written.
        {{"set", "demand-except", "--user", "\u0141ukasz", "--yes"},
         "--user LOGIN holds \"\u0141\" (U+0141), which the excepted user column"},
        {{"set", "terminate-except", "--yes", "--user", "J\U0001F600rg"}, "(U+1F600)"},
        {{"set", "demand-except", "--yes", "--user", "an\nna"}, "the control character U+000A"},
        {{"wait", "--timeout"}, "option --timeout needs a value"},
        {{"check", "--all", "--db", "1"}, "check takes either --all or --db"},
        {{"--db", "2", "status", "--all"}, "status takes either --all or --db"},
        {{"--all", "--parallel", "0", "status"},
         "--parallel takes a number of entries from 1 to 64"},
        {{"--all", "--parallel", "65", "status"}, "not \"65\""},
        {{"--all", "--parallel=eight", "status"}, "not \"eight\""},
        {{"--all", "--parallel", "8", "--parallel", "9", "status"},
         "option --parallel given twice"},
        {{"status", "--ini", ""}, "--ini needs a file name"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(program(), c.args);
        // The label is cut to 60 characters so the 256-character login does not flood the failure
        // message.
        const std::string what = c.args.join(' ').left(60).toStdString();
        EXPECT_EQ(r.code, 1) << what << r.text();
        ASSERT_EQ(r.errLines().size(), 1) << what << r.text();
        EXPECT_TRUE(r.err.startsWith("kxstatus: ")) << what << r.text();
        // The expected fragments hold non-ASCII text, so they are read as UTF-8 before comparing.
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.error))) << what << r.text();
        EXPECT_TRUE(r.out.isEmpty()) << what;
    }
}

// Each help request exits 0 with nothing on standard error and must contain every listed fragment;
// "check --help --all" shows that help wins over other options.
TEST_F(KxStatus, HelpForEveryCommand)
{
    // Help needs no catalogue.
    QFile::remove(iniPath());
    const struct
    {
        QStringList args;
        QStringList says;
    } cases[] = {
        {{"--help"},
         {"usage: kxstatus [--ini FILE] [--db N|TEXT] COMMAND", "  0  success", "  1  usage",
          "  2  connection or database error", "  3  wait timed out", "  4  set read back",
          "its real folder", "never writes it"}},
        {{"help"}, {"usage: kxstatus [--ini FILE]"}},
        {{"-h"}, {"usage: kxstatus [--ini FILE]"}},
        {{"status", "--help"}, {"usage: kxstatus status [--json]", "no button (code N)"}},
        {{"help", "set"},
         {"usage: kxstatus set STATUS", "Do you really want to change status? [y/N]", "\"kxadmin\"",
          "also clears every package flag", "terminate-except  22"}},
        {{"sessions", "-h"}, {"usage: kxstatus sessions [--json]", "latest start first"}},
        {{"wait", "--help"},
         {"usage: kxstatus wait [--timeout SECONDS]",
          "leaves the list 70 s after\nits last sign of life",
          "3 sessions still active: anna@PC-ANNA, ..., 41 s"}},
        {{"check", "--help", "--all"},
         {"usage: kxstatus check [--all]",
          "a status write would change\n                    "
          "        nothing",
          "a write changes all of them", "HAS_PERMS_BY_NAME: nothing is written",
          "INFORMATION_SCHEMA.COLUMNS", "not run"}},
    };
    for (const auto& c : cases) {
        const Outcome r = run(program(), c.args);
        EXPECT_EQ(r.code, 0) << r.text();
        EXPECT_TRUE(r.err.isEmpty()) << r.text();
        for (const QString& s : c.says)
            EXPECT_TRUE(r.out.contains(s))
                << c.args.join(' ').toStdString() << ": no \"" << s.toStdString() << "\" in\n"
                << r.out.toStdString();
    }
    // Restores the catalogue removed above.
    writeIni();
}

// The manual page names every command, status, option and exit code that the help names.
TEST_F(KxStatus, ManualPageCoversTheHelp)
{
    // KX_SOURCE_DIR_FOR_TESTS is a string literal joined at compile time with the page's path in
    // the source tree.
    QFile page(QStringLiteral(KX_SOURCE_DIR_FOR_TESTS "/packaging/man/kxstatus.1"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // roff writes a hyphen as "\-", so it is turned back into "-" before options are searched.
    const QString man = QString::fromUtf8(page.readAll()).replace("\\-", "-");
    QString help;
    // The empty command stands for the top-level help; the others request each command's own help.
    for (const char* command : {"", "status", "set", "sessions", "wait", "check"})
        help += kx(*command ? QStringList{command, "--help"} : QStringList{"--help"}).out;
    // Every "--word" in the help must occur in the page; for an option such as --dry-run the
    // pattern stops at the inner hyphen, and that prefix still occurs within the full name.
    static const QRegularExpression option("--[a-z]+");
    for (auto it = option.globalMatch(help); it.hasNext();) {
        const QString o = it.next().captured();
        EXPECT_TRUE(man.contains(o)) << o.toStdString();
    }
    // ".B 0" to ".B 4" are the page's bold exit code lines, matching the five codes the help
    // lists.
    for (const char* word : {"status", "set", "sessions", "wait", "check", "normal", "demand",
                             "terminate", "demand-except", "terminate-except", "kxadmin",
                             "70 seconds", ".B 0", ".B 1", ".B 2", ".B 3", ".B 4"})
        EXPECT_TRUE(man.contains(QLatin1String(word))) << word;
}

TEST_F(KxStatus, ConnectionAndDatabaseErrorsExitTwoInOneLine)
{
    // The entry as errors name it: its text, then the host and database in parentheses.
    const QString entry = "entry 1 \"127.0.0.1," + QString::number(m_server->port()) +
                          " - demo\" (127.0.0.1," + QString::number(m_server->port()) +
                          ", database demo)";
    // While logins are refused, every command must exit 2.
    ASSERT_TRUE(m_server->refuseLogins(true));
    for (const QString command : {"status", "sessions", "wait", "check"}) {
        const Outcome r = kx({command});
        EXPECT_EQ(r.code, 2) << r.text();
        // check reports the failed connect as a FAIL line on standard output rather than a single
        // error line.
        if (command == "check") {
            EXPECT_TRUE(r.out.contains("FAIL  connect")) << r.text();
            EXPECT_TRUE(r.out.contains("Login failed")) << r.text();
            continue;
        }
        ASSERT_EQ(r.errLines().size(), 1) << r.text();
        EXPECT_TRUE(r.err.startsWith("kxstatus: cannot connect to " + entry + ": ")) << r.text();
        EXPECT_TRUE(r.err.contains("Login failed")) << r.text();
        // The driver's lines joined without a stray ";" after a full stop.
        EXPECT_FALSE(r.err.contains(".;")) << r.text();
    }
    // set with --yes must also exit 2 before logins are accepted again.
    const Outcome set = kx({"set", "demand", "--yes"});
    EXPECT_EQ(set.code, 2) << set.text();
    ASSERT_TRUE(m_server->refuseLogins(false));

    // A read that fails: the data module's error, on standard error, and no status.
    ASSERT_TRUE(m_server->failNext(4060, "SELECT paramValNum", "Status table unavailable"));
    const Outcome status = kx({"status"});
    EXPECT_EQ(status.code, 2) << status.text();
    EXPECT_TRUE(status.out.isEmpty()) << status.text();
    EXPECT_EQ(status.errLines().size(), 1) << status.text();
    EXPECT_TRUE(status.err.contains("Status table unavailable")) << status.text();

    // The same for the sessions query, picked out by its "FROM _AppSessions" text.
    ASSERT_TRUE(m_server->failNext(4060, "FROM _AppSessions", "Sessions unavailable"));
    const Outcome sessions = kx({"sessions", "--json"});
    EXPECT_EQ(sessions.code, 2) << sessions.text();
    EXPECT_TRUE(sessions.out.isEmpty()) << sessions.text();
    EXPECT_TRUE(sessions.err.contains("Sessions unavailable")) << sessions.text();

    // A server that is gone.
    ASSERT_TRUE(m_server->stopListening());
    const Outcome gone = kx({"status", "--json"});
    EXPECT_EQ(gone.code, 2) << gone.text();
    EXPECT_EQ(gone.errLines().size(), 1) << gone.text();
    EXPECT_FALSE(gone.err.contains(".;")) << gone.text();
    EXPECT_TRUE(gone.out.isEmpty());
    ASSERT_TRUE(m_server->startListening());
}

// A wrong password in the catalogue: the server's refusal is shown, the
// password (plain or scrambled) never; the fixture checks every output.
TEST_F(KxStatus, RefusedLoginShowsNoPassword)
{
    // Replaces the catalogue's scrambled password with a scrambled wrong one, so the login is
    // refused by the server.
    QByteArray ini = standardIni();
    ini.replace(Scramble(kPassword, kxCredentialKey), Scramble("wrong-Kx7pw93zQ", kxCredentialKey));
    writeIni(ini);
    for (const QString command : {"status", "sessions", "check"}) {
        QStringList args = {command};
        if (command != "check")
            args << "--json";
        const Outcome r = kx(args);
        EXPECT_EQ(r.code, 2) << r.text();
        EXPECT_TRUE((r.out + r.err).contains("Login failed for user 'kx'")) << r.text();
        // "wrong" begins the plain wrong password, so its absence shows the password is never
        // echoed on either stream.
        EXPECT_FALSE((r.out + r.err).contains("wrong")) << r.text();
    }
}

} // namespace
