// kxstatus over several catalogue entries: every command on three entries of
// which one cannot be reached, the worst exit code, many entries at once
// sharing nothing, the plan on a terminal and the dry run that writes
// nothing.
#include "KxStatusFixture.h"

#include "kxUtils.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSet>
#include <QThread>

using namespace kxtest;

namespace {

// Writes a three-entry catalogue before every test: two entries on the test server and a third on
// port 1, where nothing listens.
class KxStatusSeveral : public KxStatusTest
{
protected:
    void SetUp() override
    {
        KxStatusTest::SetUp();
        writeIni(threeEntries());
    }

    // Production (demo), Test (demo2) and Training, on a port where nobody listens.
    QByteArray threeEntries() const
    {
        // The replacements must match standardIni()'s text exactly, CRLF included. If one matches
        // nothing, that entry keeps its old alias and the tests that look for "Production" or
        // "Test" fail.
        QByteArray ini = standardIni();
        ini.replace("Count=2", "Count=3");
        ini.replace("Name=demo\r\n[DB2]", "Name=demo\r\nAlias=Production\r\n[DB2]");
        ini.replace("Alias=Second", "Alias=Test");
        return ini + "[DB3]\r\nHost=127.0.0.1,1\r\nName=demo\r\nAlias=Training\r\n";
    }

    // Parse errors are recorded as test failures, but an array is still returned (empty if the
    // output is not JSON). This is why callers ASSERT the array's size before indexing into it.
    static QJsonArray jsonArray(const Outcome& r)
    {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << r.text();
        EXPECT_TRUE(doc.isArray()) << r.text();
        return doc.array();
    }

    // Whether `parts` appear in `text` in this order.
    static bool inOrder(const QString& text, const QStringList& parts)
    {
        // Each search starts right after the end of the previous match. So for the text "a b a",
        // the parts {"b","a"} are found (b at 2, a at 4), but {"b","b"} are not.
        qsizetype at = 0;
        for (const QString& p : parts) {
            at = text.indexOf(p, at);
            if (at < 0)
                return false;
            at += p.size();
        }
        return true;
    }

    // A new ODBC connection as "kx" for each call. If the query fails, the result is an empty
    // list, which the dump below sees as a change.
    QList<kx::test::Row> rows(const QString& query, const QString& database)
    {
        kx::test::OdbcConnection c;
        EXPECT_TRUE(c.connect(
            m_server->connectionString(database, QStringLiteral("kx"), QLatin1String(kPassword))));
        return c.query(query).value_or(QList<kx::test::Row>{});
    }
};

// Every command is run with --all, once as text and once as JSON. The unreachable third entry has
// to make each command exit 2 and still show the other two entries' results.
TEST_F(KxStatusSeveral, EveryCommandOnThreeEntriesOneUnreachable)
{
    // The JSON "error" text starts with a capital ("Cannot connect"), while the text blocks write
    // "cannot connect". That is why the message is checked separately at the end of the loop.
    const QString unreachable = "Cannot connect to 127.0.0.1,1 / demo.";
    const struct
    {
        const char* what;
        QStringList args;
        QStringList blocks; // one mark of each entry's block, in catalogue order
        QString summary;    // the last line
        QList<bool> ok;     // each entry's "ok" in the JSON array
        int stored;         // the status of both reachable databases afterwards
        // check reports its failed connect as a FAIL line on standard output, so only that case
        // expects standard error to be empty.
        bool errorsOnStderr = true;
    } cases[] = {
        {"status",
         {"status"},
         {"entry:         1 Production\nstatus:        0\n", "entry:         2 Test\nstatus:",
          "entry:         3 Training\nerror:         cannot connect to entry 3 \"Training\""},
         "3 databases, 2 read; not read: Training",
         {true, true, false},
         0},
        {"sessions",
         {"sessions"},
         {"entry 1 \"Production\"", "10 sessions active\n", "entry 2 \"Test\"",
          "10 sessions active\n", "entry 3 \"Training\"", "error: cannot connect"},
         "3 databases, 20 sessions active: Production 10, Test 10; not read: Training",
         {true, true, false},
         0},
        {"dry run",
         {"set", "demand", "--dry-run"},
         {"entry 1 \"Production\"", "  could be changed\n", "entry 2 \"Test\"",
          "  could be changed\n", "entry 3 \"Training\"", "  error:        cannot connect"},
         "dry run, nothing written: 2 of 3 databases could be changed; not: Training",
         {true, true, false},
         0},
        {"check",
         {"check"},
         {"entry 1 \"Production\"", "  PASS  may update _Packages", "entry 2 \"Test\"",
          "  PASS  may update _Packages", "entry 3 \"Training\"", "  FAIL  connect"},
         "1 of 27 checks failed, 8 not run, 2 with a warning",
         {true, true, false},
         0,
         false},
        {"wait",
         {"wait", "--timeout", "0"},
         {"entry 1 \"Production\"", "timed out after 0 s: 10 sessions still active",
          "entry 2 \"Test\"", "timed out after 0 s: 10 sessions still active",
          "entry 3 \"Training\"", "the sessions still active are unknown"},
         "3 databases after 0 s; sessions still active: Production, Test; state unknown: "
         "Training",
         {false, false, false},
         0},
        {"set",
         {"set", "demand", "--yes"},
         {"entry:         1 Production\nstatus:        11\n",
          "entry:         2 Test\nstatus:        11\n", "entry:         3 Training\nerror:"},
         "3 databases set to \"Demand\" (11); changed: Production, Test; not changed: Training",
         {true, true, false},
         11},
    };
    // The cases are in a deliberate order: set comes last, because it stores 11 on both databases
    // and every earlier case expects 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome text = kx(QStringList{"--all"} + c.args);
        // In every case the exit code is 2, because of the entry on port 1, whatever the other two
        // entries return.
        EXPECT_EQ(text.code, 2) << text.text();
        EXPECT_TRUE(inOrder(text.out, c.blocks)) << text.text();
        EXPECT_TRUE(text.out.endsWith("\n" + c.summary + "\n")) << text.text();
        const QStringList errors = text.errLines();
        if (c.errorsOnStderr) {
            ASSERT_FALSE(errors.isEmpty()) << text.text();
            EXPECT_TRUE(errors.last().startsWith("kxstatus: ")) << text.text();
            EXPECT_TRUE(errors.last().contains("entry 3 \"Training\"")) << text.text();
        } else {
            EXPECT_TRUE(errors.isEmpty()) << text.text();
        }
        // Both reachable databases are checked after each case, so a dry run or a read that wrote
        // something would show here.
        EXPECT_EQ(storedStatus("demo"), c.stored);
        EXPECT_EQ(storedStatus("demo2"), c.stored);

        const Outcome json = kx(QStringList{"--all", "--json"} + c.args);
        EXPECT_EQ(json.code, 2) << json.text();
        const QJsonArray array = jsonArray(json);
        ASSERT_EQ(array.size(), 3) << json.text();
        // Entries keep catalogue order in the JSON. "error" is present exactly when "ok" is false:
        // for wait, all three have errors (two timed out, one unknown).
        for (int i = 0; i < 3; ++i) {
            const QJsonObject o = array[i].toObject();
            EXPECT_EQ(o.value("entry").toInt(), i + 1) << json.text();
            EXPECT_EQ(o.value("entry_text").toString(),
                      QStringList({"Production", "Test", "Training"})[i]);
            EXPECT_EQ(o.value("ok").toBool(), c.ok[i]) << json.text();
            EXPECT_EQ(o.contains("error"), !c.ok[i]) << json.text();
        }
        EXPECT_TRUE(array[2].toObject().value("error").toString().contains(unreachable))
            << json.text();
    }
}

TEST_F(KxStatusSeveral, TheWorstExitCodeWinsTwoAboveFourAboveThree)
{
    // Moves every session's last activity an hour back, so the next poll of demo2 finds nobody
    // active.
    const QString drainDemo2 = "UPDATE _AppSessions SET aseLastActivityTime = "
                               "DATEADD(hh, -1, GETDATE())";
    // No status row on demo2 is valid any more, so a set there is not confirmed (exit 4).
    const QString noRowDemo2 = "UPDATE _Params SET paramValidityTo = '2001-01-01' WHERE "
                               "paramGroup=0 AND paramCode=1";
    const struct
    {
        const char* what;
        QStringList demo2Setup;
        QStringList args;
        int code;
    } cases[] = {
        {"every set confirmed", {}, {"--db", "1", "--db", "2", "set", "demand", "--yes"}, 0},
        {"one set not confirmed beside one confirmed",
         {noRowDemo2},
         {"--db", "1", "--db", "Test", "set", "demand", "--yes"},
         4},
        {"one entry unreachable beside one not confirmed",
         {noRowDemo2},
         {"--all", "set", "demand", "--yes"},
         2},
        {"drained beside timed out",
         {drainDemo2},
         {"--db", "Production", "--db", "2", "wait", "--timeout", "0"},
         3},
        {"timed out beside unreachable", {}, {"--all", "wait", "--timeout", "0"}, 2},
        // One entry named twice is worked on once.
        {"all drained", {drainDemo2}, {"--db", "2", "--db", "#2", "wait", "--timeout", "0"}, 0},
    };
    // Worked ranking: 4 beside 0 gives 4, 2 beside 4 gives 2, 3 beside 0 gives 3, 2 beside 3 gives
    // 2. Entry 2 named as "2" and "#2" is waited on once, and drained gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case's setup only changes demo2, so entry 1 stays as the sample left it.
        for (const QString& s : c.demo2Setup)
            sql(s, "demo2");
        const Outcome r = kx(c.args);
        EXPECT_EQ(r.code, c.code) << r.text();
        // Back to the sample's state for the next case.
        sql("UPDATE _Params SET paramValidityTo = '2099-12-31 23:59:59' WHERE paramGroup=0 AND "
            "paramCode=1 AND paramValidityFrom = '2000-01-01 00:00:00'",
            "demo2");
        ASSERT_TRUE(m_server->freezeClock());
    }
}

// Each entry on a worker of its own with its own data module, connection and
// login: many at once, finishing in another order than the catalogue's (the
// unreachable ones first), the results still each the entry's own and in
// the catalogue's order; at most --parallel connections at once.
TEST_F(KxStatusSeveral, ManyEntriesAtOnceShareNothingAndKeepTheirOrder)
{
    // Entries 3, 6, …, 60 point at port 1, which makes 20 of the 60 unreachable. Odd entries use
    // demo and even ones use demo2.
    constexpr int kEntries = 60;
    kx::test::TestServerOptions options;
    // Each entry gets its own login u<n> with password pw-<n>. The log's user names then show
    // which entry a session belongs to.
    for (int n = 1; n <= kEntries; ++n)
        options.credentials << qMakePair(QStringLiteral("u%1").arg(n),
                                         QStringLiteral("pw-%1").arg(n));
    options.databases = {"demo", "demo2"};
    options.initScripts = {"schema.sql", "sample.sql"};
    m_server = std::make_unique<kx::test::TestServer>(options);
    ASSERT_TRUE(m_server->isRunning()) << m_server->startError().toStdString();
    const QByteArray host = "127.0.0.1," + QByteArray::number(m_server->port());
    QByteArray ini = "[DB]\r\nCount=" + QByteArray::number(kEntries) + "\r\n";
    for (int n = 1; n <= kEntries; ++n) {
        // Login and password go through Scramble with kxCredentialKey, which is the form the
        // catalogue's Login and Pswd keys are read in.
        ini += "[DB" + QByteArray::number(n) +
               "]\r\nHost=" + (n % 3 == 0 ? QByteArray("127.0.0.1,1") : host) +
               "\r\nName=" + (n % 2 ? "demo" : "demo2") + "\r\nAlias=E" + QByteArray::number(n) +
               "\r\nLogin=" + Scramble("u" + QByteArray::number(n), kxCredentialKey) +
               "\r\nPswd=" + Scramble("pw-" + QByteArray::number(n), kxCredentialKey) + "\r\n";
    }
    writeIni(ini);
    {
        kx::test::OdbcConnection c;
        for (const char* db : {"demo", "demo2"}) {
            ASSERT_TRUE(c.connect(m_server->connectionString(db, "u1", "pw-1")));
            ASSERT_TRUE(c.exec(QStringLiteral("UPDATE _Params SET paramValNum = %1 WHERE "
                                              "paramGroup=0 AND paramCode=1")
                                   .arg(QLatin1String(db) == "demo" ? 11 : 12)));
            c.disconnect();
        }
    }

    // The most kxstatus connections at work at once, by the server's log: a
    // session counts from its login to its last request. Its disconnect is
    // no measure, as the server may notice a closed connection only after
    // the next one has signed on.
    const auto mostAtOnce = [&] {
        // Goes through the log's events in order. Each successful login of the status tool starts
        // a span at its index, and later requests on that session extend the span's end.
        const QList<QJsonObject> log = m_server->log();
        QMap<int, std::pair<qsizetype, qsizetype>> spans; // session: login, last request
        for (qsizetype i = 0; i < log.size(); ++i) {
            const QJsonObject& e = log[i];
            const QString event = e.value("event").toString();
            const int session = e.value("session").toInt();
            if (event == "login" && e.value("app") == "KXAppStatusController" &&
                e.value("ok").toBool())
                spans[session] = {i, i};
            else if (event == "request" && spans.contains(session))
                spans[session].second = i;
        }
        // The most spans that overlap always occur at the start of some span. So counting, for
        // each start, the spans that cover it is enough: spans [0,5], [2,3] and [6,9] give 1, 2
        // and 1, so the most is 2.
        int most = 0;
        for (const auto& [login, last] : spans) {
            int open = 0;
            for (const auto& other : spans)
                open += other.first <= login && login <= other.second ? 1 : 0;
            most = std::max(most, open);
        }
        return most;
    };
    // 64 is more than the 60 entries, 4 limits the work, and 1 runs the entries one after another.
    for (int parallel : {64, 4, 1}) {
        SCOPED_TRACE(parallel);
        ASSERT_TRUE(m_server->clearLog());
        const QString k = QString::number(parallel);
        const Outcome status = kx({"--all", "--parallel", k, "--json", "status"});
        // Exit 2, because the 20 unreachable entries outweigh the 40 entries that were read.
        EXPECT_EQ(status.code, 2) << status.text();
        const QJsonArray s = jsonArray(status);
        ASSERT_EQ(s.size(), kEntries) << status.text();
        for (int n = 1; n <= kEntries; ++n) {
            const QJsonObject o = s[n - 1].toObject();
            EXPECT_EQ(o.value("entry").toInt(), n);
            EXPECT_EQ(o.value("entry_text").toString(), QStringLiteral("E%1").arg(n));
            // The order of the results follows the catalogue even though the port-1 entries fail
            // first. Entry n is ok exactly when n is not a multiple of 3.
            EXPECT_EQ(o.value("ok").toBool(), n % 3 != 0) << n;
            if (n % 3 != 0) {
                EXPECT_EQ(o.value("code").toInt(), n % 2 ? 11 : 12) << n;
            }
        }
        // Every reachable entry signed on with its own login, once.
        QMap<QString, int> logins;
        for (const QJsonObject& e : m_server->log())
            if (e.value("event") == "login" && e.value("app") == "KXAppStatusController")
                ++logins[e.value("user").toString()];
        // 60 − 20 = 40 distinct users, each counted once. A login that was used twice or shared
        // would change either the count or the per-user value.
        EXPECT_EQ(logins.size(), kEntries - kEntries / 3);
        for (auto it = logins.cbegin(); it != logins.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
        // The upper bound checks --parallel. The lower bound (above 1) shows that the entries
        // really overlapped, except when parallel is 1.
        EXPECT_LE(mostAtOnce(), parallel);
        if (parallel > 1) {
            EXPECT_GT(mostAtOnce(), 1) << "the entries ran one after the other";
        }

        const Outcome check = kx({"--all", "--parallel", k, "--json", "check"});
        const QJsonArray c = jsonArray(check);
        ASSERT_EQ(c.size(), kEntries) << check.text();
        for (int n = 1; n <= kEntries; ++n) {
            // The first check of each entry is its connect. Its detail "as u<n>" shows that the
            // entry used its own login and not another worker's.
            const QJsonObject connect = c[n - 1].toObject().value("checks").toArray()[0].toObject();
            EXPECT_EQ(connect.value("result").toString(), n % 3 != 0 ? "pass" : "fail") << n;
            if (n % 3 != 0) {
                EXPECT_EQ(connect.value("detail").toString(), QStringLiteral("as u%1").arg(n));
            }
        }
    }
}

// One progress line for all entries, each entry done once it has drained,
// the wait over when all have; at the timeout the sessions still active of
// each entry.
TEST_F(KxStatusSeveral, WaitOverSeveralEndsWhenAllHaveDrained)
{
    // With --timeout 0 there is a single poll: the two reachable entries time out with their 10
    // sessions each, and Training's state is unknown.
    const Outcome timedOut = kx({"--all", "--json", "wait", "--timeout", "0"});
    const QJsonArray outcomes = jsonArray(timedOut);
    ASSERT_EQ(outcomes.size(), 3) << timedOut.text();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(outcomes[i].toObject().value("outcome").toString(), "timed_out");
        EXPECT_EQ(outcomes[i].toObject().value("sessions").toArray().size(), 10);
    }
    EXPECT_EQ(outcomes[2].toObject().value("outcome").toString(), "unknown");
    // An unknown state has null sessions rather than an empty list, so it cannot be mistaken for a
    // drained entry.
    EXPECT_TRUE(outcomes[2].toObject().value("sessions").isNull());
    // The first progress line adds up the sessions of the entries that were read (10 + 10 = 20)
    // and names the entry whose poll failed.
    EXPECT_EQ(timedOut.errLines().first(),
              "3 databases, 20 sessions: Production 10, Test 10; last poll failed: Training; 0 s");

    // Test drains first, then Production once the clock has moved on.
    QProcess wait;
    // Only entries 1 and 2 are waited on, so the wait can end with exit 0 once both have drained.
    wait.start(program(), {"--ini", iniPath(), "--db", "1", "--db", "2", "wait", "--interval", "1",
                           "--timeout", "120"});
    ASSERT_TRUE(wait.waitForStarted());
    // Counts session-list queries on sessions whose login into `database` is in the current log.
    // Requests whose login has been cleared from the log are not counted.
    const auto polls = [&](const QString& database) {
        int n = 0;
        QSet<int> sessions;
        for (const QJsonObject& e : m_server->log()) {
            if (e.value("event") == "login" && e.value("database") == database)
                sessions.insert(e.value("session").toInt());
            if (e.value("event") == "request" && sessions.contains(e.value("session").toInt()) &&
                e.value("text").toString().startsWith("SELECT aseID,aseUser AS ukxName"))
                ++n;
        }
        return n;
    };
    // Polls `done` every 20 ms for up to 30 s, and returns its final value so a timeout shows up
    // as a failed ASSERT.
    const auto within = [&](auto done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 30000)
            QThread::msleep(20);
        return done();
    };
    ASSERT_TRUE(m_server->clearLog());
    // Both entries have been polled once while their 10 sessions were still active, so the first
    // progress line counts 20.
    ASSERT_TRUE(within([&] { return polls("demo") >= 1 && polls("demo2") >= 1; }));
    // Moving demo2's activity an hour back leaves Test with no active sessions at its next poll.
    sql("UPDATE _AppSessions SET aseLastActivityTime = DATEADD(hh, -1, GETDATE())", "demo2");
    // The next poll of Test sees it drained; after that it is done.
    ASSERT_TRUE(m_server->clearLog());
    ASSERT_TRUE(within([&] { return polls("demo2") >= 1; }));
    ASSERT_TRUE(m_server->clearLog());
    // Production is polled twice more, and Test is not polled at all during that time.
    ASSERT_TRUE(within([&] { return polls("demo") >= 2; }));
    EXPECT_EQ(polls("demo2"), 0) << "a drained entry is not polled again";
    // Moves the server's clock 75 s on, so Production's sessions no longer count as active either,
    // and the wait ends with both drained.
    ASSERT_TRUE(m_server->shiftClock(75));
    ASSERT_TRUE(wait.waitForFinished(30000));
    const QString out = QString::fromUtf8(wait.readAllStandardOutput());
    const QString err = QString::fromUtf8(wait.readAllStandardError());
    noteOutput(out + err);
    EXPECT_EQ(wait.exitCode(), 0) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(
        inOrder(out, {"entry 1 \"Production\"", ": no sessions active after ", "entry 2 \"Test\"",
                      ": no sessions active after ", "2 databases after "}))
        << out.toStdString();
    EXPECT_TRUE(out.endsWith("drained: Production, Test\n")) << out.toStdString();
    // Progress at first counts both entries (20). Once Test has drained, the line names only
    // Production with its 10.
    EXPECT_TRUE(inOrder(err, {"2 databases, 20 sessions: Production 10, Test 10; 0 s\n",
                              "2 databases, 10 sessions: Production 10; "}))
        << err.toStdString();
}

// The plan of every entry, including the unreachable one, is shown before the single question.
// Answering no changes nothing, and answering yes changes the two reachable entries.
TEST_F(KxStatusSeveral, TheQuestionShowsThePlanOfEveryEntryFirst)
{
    const QByteArray question = "Do you really want to change status? [y/N] ";
    for (const QByteArray answer : {"n\n", "y\n"}) {
        const TerminalRun t = runOnTerminal(
            program(), {"--ini", iniPath(), "--all", "set", "demand-except", "--user", "anna"},
            answer, question);
        const QString out = QString::fromUtf8(t.output);
        noteOutput(out);
        // Lines end in "\r\n" because the terminal turns each newline into CR LF. Of the 10
        // sessions, anna's 2 are spared and 8 are asked to leave.
        EXPECT_TRUE(inOrder(out, {"Production: Normal \u2192 Demand to terminate except user "
                                  "(except user \"anna\"), 8 sessions to leave, 2 spared\r\n",
                                  "Test: Normal \u2192 Demand to terminate except user (except "
                                  "user \"anna\"), 8 sessions to leave, 2 spared\r\n",
                                  "Training: Cannot connect to 127.0.0.1,1 / demo.",
                                  QString::fromLatin1(question)}))
            << t.output.toStdString();
        EXPECT_EQ(t.output.count(question), 1);
        if (answer == "n\n") {
            EXPECT_EQ(t.code, 1) << t.output.toStdString();
            EXPECT_TRUE(out.contains("kxstatus: status not changed")) << t.output.toStdString();
            EXPECT_EQ(storedStatus("demo"), 0);
            EXPECT_EQ(storedStatus("demo2"), 0);
        } else {
            // Answering yes exits 2: the reachable entries store 21 with "anna", but Training
            // cannot be reached.
            EXPECT_EQ(t.code, 2) << t.output.toStdString();
            EXPECT_EQ(storedStatus("demo"), 21);
            EXPECT_EQ(storedStatus("demo2"), 21);
            EXPECT_EQ(storedUser("demo2").toString(), "anna");
        }
    }
}

TEST_F(KxStatusSeveral, TheDryRunWritesAndLocksNothing)
{
    // The setups build on each other: the _Params update denied in one case is granted again in
    // the next, and so is _Packages. So the cases must stay in this order.
    const struct
    {
        const char* what;
        QStringList args;
        std::function<void()> setup;
        int code;
        QStringList lines; // of the first entry's plan
    } cases[] = {
        {"demand",
         {"set", "demand"},
         {},
         0,
         {"  now:          \"Normal\" (0), excepted user \"admin\"\n",
          "  would become: \"Demand\" (11)\n", "  sessions:     10 active, 10 to leave, 0 spared\n",
          "  write:        changes the one _Params row valid now for the status\n",
          "  may update:   _Params yes\n", "  could be changed\n"}},
        {"sparing the excepted user",
         {"set", "terminate-except", "--user", "ANNA"},
         {},
         0,
         {"  would become: \"Terminate with timeout except user:\" (22), excepted user "
          "\"ANNA\"\n",
          "  sessions:     10 active, 8 to leave, 2 spared\n",
          "  spared:       anna@LAPTOP-ANNA, anna@PC-ANNA\n",
          "                changes the one _Params row valid now for the excepted user\n"}},
        {"normal asks nobody to leave",
         {"set", "normal"},
         {},
         0,
         {"  sessions:     10 active, none asked to leave\n",
          "  may update:   _Params yes, _Packages yes\n"}},
        {"a login that may not update _Params",
         {"set", "demand"},
         [this] { ASSERT_TRUE(m_server->deny("kx", "UPDATE", "_Params")); },
         2,
         {"  may update:   _Params no\n",
          "  could not be changed: the login may not update _Params\n"}},
        {"normal, and a login that may not clear the package flags",
         {"set", "normal"},
         [this] {
             ASSERT_TRUE(m_server->grant("kx", "UPDATE", "_Params"));
             ASSERT_TRUE(m_server->deny("kx", "UPDATE", "_Packages"));
         },
         2,
         {"  may update:   _Params yes, _Packages no\n"}},
        {"no row valid now",
         {"set", "demand"},
         [this] {
             ASSERT_TRUE(m_server->grant("kx", "UPDATE", "_Packages"));
             sql("UPDATE _Params SET paramValidityTo = '2001-01-01' WHERE paramGroup=0 AND "
                 "paramCode=1");
         },
         2,
         {"  now:          none (the console reads 0), excepted user \"admin\"\n",
          "  write:        no _Params row for the status is valid now: the write would change "
          "nothing\n"}},
    };
    // Concatenates every value of _Params and _Packages in both databases, in ID order. NULL is
    // written as "NULL" so it cannot compare equal to an empty string.
    const auto dump = [&] {
        QString all;
        for (const char* db : {"demo", "demo2"})
            for (const char* q : {"SELECT * FROM _Params ORDER BY paramID",
                                  "SELECT * FROM _Packages ORDER BY pkgID"})
                for (const kx::test::Row& row : rows(q, db))
                    for (const QVariant& v : row)
                        all += (v.isNull() ? QStringLiteral("NULL") : v.toString()) + '|';
        return all;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setup)
            c.setup();
        // Taken after the setup, so only the dry run itself is compared.
        const QString before = dump();
        ASSERT_TRUE(m_server->clearLog());
        // One entry as text, then two entries as JSON. The exit code must be the same in both, and
        // it is 2 whenever the plan could not be carried out.
        const Outcome one = kx(QStringList{"--db", "1"} + c.args + QStringList{"--dry-run"});
        EXPECT_EQ(one.code, c.code) << one.text();
        EXPECT_TRUE(inOrder(one.out, c.lines)) << one.text();
        EXPECT_TRUE(one.out.endsWith("dry run: nothing was written\n")) << one.text();
        const Outcome two =
            kx(QStringList{"--db", "1", "--db", "2", "--json"} + c.args + QStringList{"--dry-run"});
        EXPECT_EQ(two.code, c.code) << two.text();
        const QJsonArray plans = jsonArray(two);
        ASSERT_EQ(plans.size(), 2) << two.text();
        // could_change is true exactly when the case exits 0. All 10 sessions are counted as
        // active either way.
        EXPECT_EQ(plans[0].toObject().value("could_change").toBool(), c.code == 0);
        EXPECT_EQ(plans[0].toObject().value("sessions_active").toInt(), 10) << two.text();

        EXPECT_EQ(dump(), before) << "_Params and _Packages rows as they were";
        const QStringList requests = newSessionRequests();
        EXPECT_FALSE(requests.isEmpty());
        // No request may contain UPDATE, INSERT, DELETE or COMMIT as a word. The exception is a
        // permission probe, where HAS_PERMS_BY_NAME names "UPDATE" as a permission and does not
        // run it.
        for (const QString& r : requests) {
            EXPECT_FALSE(
                r.contains(QRegularExpression("\\b(UPDATE|INSERT|DELETE)\\b",
                                              QRegularExpression::CaseInsensitiveOption)) &&
                !r.contains("HAS_PERMS_BY_NAME"))
                << r.toStdString();
            EXPECT_FALSE(r.contains(QRegularExpression("\\bCOMMIT\\b"))) << r.toStdString();
        }
    }
}

TEST_F(KxStatusSeveral, ThePlanShowsLoginsWithTheirControlCharactersEscaped)
{
    // A stored excepted user that would retitle the administrator's terminal.
    sql(QStringLiteral("UPDATE _Params SET paramValText = 'boss\x1b]0;owned\x07' WHERE "
                       "paramCode=3"));
    // The control characters must reach the plan as the text \x1b and \x07, whether the login is
    // only shown (demand) or kept as the one to be stored (demand-except on all entries).
    const struct
    {
        const char* what;
        QStringList args;
        QStringList shown; // as the plan must show them
    } cases[] = {
        {"the stored login, one entry",
         {"--db", "1", "set", "demand", "--dry-run"},
         {"excepted user \"boss\\x1b]0;owned\\x07\""}},
        {"the stored login kept, several entries",
         {"--all", "set", "demand-except", "--dry-run"},
         {"  now:          \"Normal\" (0), excepted user \"boss\\x1b]0;owned\\x07\"\n",
          ", excepted user \"boss\\x1b]0;owned\\x07\"\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = kx(c.args);
        // No raw ESC or BEL may appear on either stream, including in the error for the
        // unreachable entry.
        EXPECT_FALSE(r.out.contains(QChar(0x1b)) || r.out.contains(QChar(0x07))) << r.text();
        EXPECT_FALSE(r.err.contains(QChar(0x1b)) || r.err.contains(QChar(0x07))) << r.text();
        for (const QString& s : c.shown)
            EXPECT_TRUE(r.out.contains(s)) << r.text();
    }
}

TEST_F(KxStatusSeveral, AFailedLastPollShowsTheServersWordsEscaped)
{
    // The first poll sees the sessions; the server fails the second, the
    // last before the timeout, with words that would clear the terminal.
    QProcess wait;
    ASSERT_TRUE(m_server->clearLog());
    // With a 1 s interval and a 1 s timeout, each entry has a first poll and then a last one at
    // the timeout.
    wait.start(program(), {"--ini", iniPath(), "--db", "1", "--db", "2", "wait", "--interval", "1",
                           "--timeout", "1"});
    ASSERT_TRUE(wait.waitForStarted());
    QElapsedTimer t;
    t.start();
    // Both entries' first polls: the failure is then the next, last one's.
    int polls = 0;
    // Spins every 5 ms until both entries' first session-list queries are in the log. That way the
    // failure set up next hits a last poll.
    while (polls < 2 && t.elapsed() < 30000) {
        polls = 0;
        for (const QJsonObject& e : m_server->log())
            polls += e.value("event") == "request" &&
                             e.value("text").toString().startsWith("SELECT aseID,aseUser")
                         ? 1
                         : 0;
        if (polls < 2)
            QThread::msleep(5);
    }
    ASSERT_GE(polls, 2);
    // The server's message carries a clear-screen sequence and a title change. It has to come back
    // escaped in the report of the failed last poll.
    ASSERT_TRUE(m_server->failNext(50000, "^SELECT aseID,aseUser", "gone\x1b[2J\x1b]0;owned\x07"));
    ASSERT_TRUE(wait.waitForFinished(30000));
    const QString out = QString::fromUtf8(wait.readAllStandardOutput());
    const QString err = QString::fromUtf8(wait.readAllStandardError());
    noteOutput(out + err);
    // Exit 3 is the timed-out code: the wait ended at its timeout, with sessions still seen on the
    // entries' earlier polls.
    EXPECT_EQ(wait.exitCode(), 3) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains("which failed: ")) << out.toStdString();
    EXPECT_TRUE(out.contains("gone\\x1b[2J\\x1b]0;owned\\x07")) << out.toStdString();
    EXPECT_FALSE(out.contains(QChar(0x1b)) || err.contains(QChar(0x1b))) << out.toStdString();
}

} // namespace
