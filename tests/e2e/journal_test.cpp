// The record of every status and excepted-user write in the system journal:
// one per write, from a click in the console and from kxstatus set, for
// writes confirmed, changing nothing and failed; the production path through
// libsystemd to a journal socket of the test's own in a private mount
// namespace, a journal that is missing and one that takes nothing.
#include "ConsoleFixture.h"
#include "JournalSink.h"
#include "KxStatusFixture.h"

#include "kxUtils.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace kxtest;
using Record = kx::test::JournalSink::Record;

namespace {

// Returns the login name of the process's real uid through getpwuid. When the uid has no passwd
// entry it falls back to the uid as a number, so KX_USER and the " by ..." part of each expected
// message still have a value to compare against.
QByteArray osUser()
{
    const passwd* pw = getpwuid(getuid());
    return pw ? QByteArray(pw->pw_name) : QByteArray::number(getuid());
}

// The separator bytes between the old and new value in every expected MESSAGE, kept as raw bytes
// so the comparison with what the writer sends is byte for byte.
const QByteArray kArrow = "\xe2\x86\x92";

// The fields every record holds, whoever made it.
void expectCommonFields(const Record& r, const QByteArray& program)
{
    EXPECT_EQ(r.value("SYSLOG_IDENTIFIER"), "kx-appstatus");
    EXPECT_EQ(r.value("MESSAGE_ID"), "9e66c0bf0bec4a99a08d4be4d9b129ad");
    // The program is the Qt application name for the console and "kxstatus" for the command line,
    // so this one helper serves both fixtures.
    EXPECT_EQ(r.value("KX_PROGRAM"), program);
    EXPECT_EQ(r.value("KX_USER"), osUser());
    EXPECT_TRUE(r.contains("MESSAGE"));
}

// --- the console ----------------------------------------------------------

class JournalConsole : public ConsoleFixture
{
protected:
    // The sink must be open before its path is exported, and the variable is set before the test
    // calls start(). KX_JOURNAL_SOCKET sends the console's records to the test's socket rather
    // than the system journal.
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        ASSERT_TRUE(m_sink.isOpen());
        qputenv("KX_JOURNAL_SOCKET", QFile::encodeName(m_sink.path()));
    }
    void TearDown() override
    {
        // Unset before the base teardown, so later tests in the same process do not send to a
        // socket that closes with this fixture.
        qunsetenv("KX_JOURNAL_SOCKET");
        ConsoleFixture::TearDown();
    }

    // One sink per test, and its records pile up across all cases of a test.
    kx::test::JournalSink m_sink;
};

TEST_F(JournalConsole, OneRecordForEveryWriteOfAClick)
{
    start();
    const QByteArray host = "127.0.0.1," + QByteArray::number(m_server->port());
    const QByteArray entry = host + " - demo (" + host + " / demo): ";
    const QByteArray by = " by " + osUser() + ", ";
    // The cases run in order against one server and share its state: each case's old status is the
    // previous case's new one. For example, the first goes Normal to Demand and the second starts
    // from Demand, so reordering them breaks the expected messages.
    const struct
    {
        const char* what;
        const char* button;
        QString login;        // typed into the login prompt; empty: no prompt
        QString failPattern;  // a server error armed on this request
        // Holds one MESSAGE per record, and results holds the matching KX_RESULT at the same
        // index.
        QStringList messages; // the records' MESSAGE, in order
        QStringList results;
    } cases[] = {
        {"Demand",
         "btnDemandForTermination",
         {},
         {},
         {entry + "Normal " + kArrow + " Demand" + by + "confirmed"},
         {"confirmed"}},
        {"an except status and its login",
         "btnTerminateWithTimeoutExcl",
         "anna",
         {},
         {entry + "Demand " + kArrow + " Terminate with timeout except user" + by + "confirmed",
          entry + "excepted user admin " + kArrow + " anna" + by + "confirmed"},
         {"confirmed", "confirmed"}},
        {"a refused status write",
         "btnNormal",
         {},
         "UPDATE _Params SET paramValNum",
         {entry + "Terminate with timeout except user " + kArrow + " Normal" + by +
          "failed: [FreeTDS][SQL Server]Write refused by the test"},
         {"failed"}},
        {"a login the column cannot hold",
         "btnDemandForTerminationExcl",
         QString::fromUtf8("\xc5\x81ukasz"),
         {},
         {entry + "Terminate with timeout except user " + kArrow +
              " Demand to terminate except user" + by + "confirmed",
          entry + "excepted user anna " + kArrow + " \xc5\x81ukasz" + by +
              "failed: The login \"\xc5\x81ukasz\" has characters outside Western "
              "(Windows-1252), such as \"\xc5\x81\", which the database cannot store; the "
              "excepted user is not changed."},
         {"confirmed", "failed"}},
    };
    // Counts the records from earlier cases; a case's own records are expected at indices seen to
    // seen+n-1 of the sink's list.
    int seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Armed before the click, so the status UPDATE matching the pattern fails with the given
        // text; the message then carries the driver's prefix before that text.
        if (!c.failPattern.isEmpty()) {
            ASSERT_TRUE(m_server->failNext(547, c.failPattern, "Write refused by the test"));
        }
        // Stays -1 when no error box opens, which skips the check further down.
        int recordsAtErrorBox = -1;
        // The handlers for the login prompt and the error box are armed inside the confirm
        // handler, before it clicks Yes, because those dialogs open only after Yes.
        onNextDialog([&](QWidget* confirm) {
            if (!c.login.isEmpty())
                onNextDialog([&](QWidget* input) {
                    setInputText(input, c.login);
                    clickButton(input, "OK");
                });
            // An error box is expected both for an armed server failure and for any record whose
            // result is failed, such as the login the column cannot hold.
            if (!c.failPattern.isEmpty() || c.results.contains("failed"))
                onNextDialog([&](QWidget* error) {
                    // The record is on its way before the box waits for the user.
                    recordsAtErrorBox = int(m_sink.waitFor(seen + int(c.messages.size())).size());
                    clickButton(error, "OK");
                });
            clickButton(confirm, "Yes");
        });
        click(c.button);
        ASSERT_TRUE(waitForNoDialog());
        cancelPending();
        // Waits for the running total, for example 0+1=1 after the first case and 1+2=3 after the
        // second.
        const QList<Record> records = m_sink.waitFor(seen + int(c.messages.size()));
        ASSERT_EQ(records.size(), seen + c.messages.size());
        if (recordsAtErrorBox >= 0) {
            // An equal count at the box shows that the failed write's record was sent before the
            // modal box blocked.
            EXPECT_EQ(recordsAtErrorBox, seen + c.messages.size());
        }
        for (qsizetype i = 0; i < c.messages.size(); ++i) {
            const Record& r = records[seen + i];
            expectCommonFields(r, QCoreApplication::applicationName().toUtf8());
            EXPECT_EQ(QString::fromUtf8(r.value("MESSAGE")), c.messages[i]);
            EXPECT_EQ(QString::fromLatin1(r.value("KX_RESULT")), c.results[i]);
            EXPECT_EQ(r.value("KX_ENTRY"), "1");
            EXPECT_EQ(r.value("KX_ENTRY_TEXT"), host + " - demo");
            EXPECT_EQ(r.value("KX_HOST"), host);
            EXPECT_EQ(r.value("KX_DATABASE"), "demo");
            // Confirmed writes log at syslog priority 5 and failed ones at 4.
            EXPECT_EQ(r.value("PRIORITY"), c.results[i] == "confirmed" ? "5" : "4");
            // KX_ERROR is present exactly on failed records.
            EXPECT_EQ(r.contains("KX_ERROR"), c.results[i] == "failed");
        }
        seen += int(c.messages.size());
    }
    // The status fields of the first record: before and after, code and text.
    const Record first = m_sink.records().value(0);
    EXPECT_EQ(first.value("KX_WRITE"), "status");
    EXPECT_EQ(first.value("KX_OLD_STATUS"), "0");
    EXPECT_EQ(first.value("KX_OLD_STATUS_TEXT"), "Normal");
    EXPECT_EQ(first.value("KX_NEW_STATUS"), "11");
    EXPECT_EQ(first.value("KX_NEW_STATUS_TEXT"), "Demand");
    // Status records carry the current excepted user too; before any login change it is admin.
    EXPECT_EQ(first.value("KX_EXCEPTED_USER"), "admin");
    EXPECT_EQ(first.value("KX_ROWS"), "1");
    // Index 2 is the login record of the second case (index 1 is its status record). KX_STATUS
    // holds the status just written in that case.
    const Record login = m_sink.records().value(2);
    EXPECT_EQ(login.value("KX_WRITE"), "excepted_user");
    EXPECT_EQ(login.value("KX_STATUS"), "22");
    EXPECT_EQ(login.value("KX_OLD_EXCEPTED_USER"), "admin");
    EXPECT_EQ(login.value("KX_EXCEPTED_USER"), "anna");
    // A click answered No writes nothing and records nothing.
    onNextDialog([](QWidget* confirm) { clickButton(confirm, "No"); });
    click("btnNormal");
    ASSERT_TRUE(waitForNoDialog());
    // The count stays at seen, so the No click added no record.
    EXPECT_EQ(m_sink.records().size(), seen);
}

// --- kxstatus ------------------------------------------------------------

class JournalKxStatus : public KxStatusTest
{
protected:
    // Runs kxstatus with the test's ini and KX_JOURNAL_SOCKET pointing at the given path, in an
    // otherwise unchanged system environment.
    Outcome kxJournal(const QStringList& args, const QString& socket)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KX_JOURNAL_SOCKET", socket);
        return run(program(), QStringList{"--ini", iniPath()} + args, {}, env);
    }

    // This fixture has no SetUp of its own, so each test checks isOpen itself where it relies on
    // the sink.
    kx::test::JournalSink m_sink;
};

TEST_F(JournalKxStatus, OneRecordForEveryWriteOfSet)
{
    ASSERT_TRUE(m_sink.isOpen());
    const QByteArray host = "127.0.0.1," + QByteArray::number(m_server->port());
    const QByteArray entry = host + " - demo (" + host + " / demo): ";
    const QByteArray by = " by " + osUser() + ", ";
    const struct
    {
        const char* what;
        QStringList args;
        // Runs before the command to arm a server failure or change a row; it is empty for the
        // plain cases.
        std::function<void()> before;
        // The expected exit code, as the cases show: 0 when confirmed, 2 for a failed write, 4
        // when nothing changed.
        int code;
        QStringList messages;
    } cases[] = {
        {"confirmed",
         {"set", "demand", "--yes"},
         {},
         0,
         {entry + "Normal " + kArrow + " Demand" + by + "confirmed"}},
        {"an except status and its login",
         {"set", "demand-except", "--user", "o'brien", "--yes"},
         {},
         0,
         {entry + "Demand " + kArrow + " Demand to terminate except user" + by + "confirmed",
          entry + "excepted user admin " + kArrow + " o'brien" + by + "confirmed"}},
        {"failed",
         {"set", "terminate", "--yes"},
         [this] {
             ASSERT_TRUE(m_server->failNext(547, "UPDATE _Params SET paramValNum",
                                            "Write refused by the test"));
         },
         2,
         {entry + "Demand to terminate except user " + kArrow + " Terminate with timeout" + by +
          "failed: [FreeTDS][SQL Server]Write refused by the test"}},
        {"no row valid now",
         {"set", "normal", "--yes"},
         [this] {
             // Moves the validity end of the status row into the past, so no row is valid now; the
             // record then reads Normal to Normal and "changed nothing".
             sql("UPDATE _Params SET paramValidityTo = '2001-01-01' WHERE paramGroup=0 AND "
                 "paramCode=1");
         },
         4,
         {entry + "Normal " + kArrow + " Normal" + by +
          "changed nothing: no _Params row is valid now"}},
    };
    int seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            c.before();
        const Outcome r = kxJournal(c.args, m_sink.path());
        EXPECT_EQ(r.code, c.code) << r.text();
        const QList<Record> records = m_sink.waitFor(seen + int(c.messages.size()));
        ASSERT_EQ(records.size(), seen + c.messages.size()) << r.text();
        for (qsizetype i = 0; i < c.messages.size(); ++i) {
            expectCommonFields(records[seen + i], "kxstatus");
            EXPECT_EQ(QString::fromUtf8(records[seen + i].value("MESSAGE")), c.messages[i]);
        }
        seen += int(c.messages.size());
    }
    // Every datagram received across all cases is checked, both for the plain password and for its
    // Scramble form under kxCredentialKey.
    for (const QByteArray& d : m_sink.datagrams()) {
        EXPECT_FALSE(d.contains(kPassword)) << "never a password";
        EXPECT_FALSE(d.contains(Scramble(kPassword, kxCredentialKey)));
    }
}

// Each entry's worker records its own writes; an entry that cannot be
// reached writes nothing and records nothing. A display text's control
// characters are shown escaped in the message and kept in their field.
TEST_F(JournalKxStatus, EveryReachableEntryOfSeveralRecordsItsOwnWrite)
{
    QByteArray ini = standardIni();
    // Count=3 adds a third entry, and the first entry's alias gets an escape byte with following
    // characters.
    ini.replace("Count=2", "Count=3");
    ini.replace("Name=demo\r\n[DB2]", "Name=demo\r\nAlias=Prod\x1b[2J\r\n[DB2]");
    // DB3 points at port 1 on localhost, the entry the test's comment calls unreachable.
    ini += "[DB3]\r\nHost=127.0.0.1,1\r\nName=demo\r\nAlias=Training\r\n";
    writeIni(ini);
    const Outcome r = kxJournal({"--all", "set", "terminate", "--yes"}, m_sink.path());
    // Exit code 2 comes from the entry that fails, while the two reachable entries still write and
    // record.
    EXPECT_EQ(r.code, 2) << r.text();
    // The workers' records may arrive in any order; sorting by KX_ENTRY gives a fixed order, "1"
    // before "2".
    QList<Record> records = m_sink.waitFor(2);
    ASSERT_EQ(records.size(), 2) << r.text();
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return a.value("KX_ENTRY") < b.value("KX_ENTRY");
    });
    EXPECT_EQ(records[0].value("KX_ENTRY_TEXT"), "Prod\x1b[2J");
    // In MESSAGE the escape byte appears as the four characters \x1b, while KX_ENTRY_TEXT above
    // keeps the raw byte.
    EXPECT_TRUE(records[0].value("MESSAGE").startsWith("Prod\\x1b[2J (127.0.0.1,"))
        << records[0].value("MESSAGE").toStdString();
    EXPECT_EQ(records[1].value("KX_ENTRY_TEXT"), "Second");
    EXPECT_EQ(records[1].value("KX_DATABASE"), "demo2");
    for (const Record& rec : records)
        EXPECT_EQ(rec.value("KX_RESULT"), "confirmed");
}

// Without a journal the write goes on and nothing is said about it.
TEST_F(JournalKxStatus, NoJournalChangesNothingButTheRecord)
{
    // A path in the sink's folder that nothing is bound to.
    const Outcome r =
        kxJournal({"set", "terminate", "--yes"}, m_sink.folder() + "/nobody-listens-here");
    EXPECT_EQ(r.code, 0) << r.text();
    // An empty stderr means no warning about the missing journal.
    EXPECT_TRUE(r.err.isEmpty()) << r.text();
    // The terminate write still went through and stored 12.
    EXPECT_EQ(storedStatus(), 12);
}

// The production path: libsystemd's sd_journal_sendv to
// /run/systemd/journal/socket, which a private mount namespace points at a
// socket of the test's own (or at a journal that is not there, or one that
// takes nothing). Skipped where mount namespaces are not permitted.
class JournalThroughLibsystemd : public JournalKxStatus
{
protected:
    void SetUp() override
    {
        JournalKxStatus::SetUp();
        // The namespace mounts a tmpfs over /run/systemd, so the tests need the folder to exist.
        if (!QFileInfo(QStringLiteral("/run/systemd")).isDir())
            GTEST_SKIP() << "no /run/systemd to mount over";
        // Tries the same unshare and tmpfs mount the tests use; failing, or running past 10
        // seconds, skips the test.
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {"--mount", "--propagation", "private", "sh", "-c",
                                                "mount -t tmpfs tmpfs /run/systemd"});
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
            GTEST_SKIP() << "mount namespaces are not permitted here: "
                         << probe.readAllStandardError().toStdString();
    }

    // kxstatus ARGS with /run/systemd/journal being `journalFolder` (empty:
    // a journal folder without a socket).
    Outcome kxInNamespace(const QStringList& args, const QString& journalFolder)
    {
        // Each argument is wrapped in single quotes, with every inner ' turned into '\''. For
        // example, o'brien becomes 'o'\''brien', which sh hands to kxstatus unchanged.
        QStringList quoted;
        for (const QString& a : QStringList{program(), "--ini", iniPath()} + args)
            quoted << "'" + QString(a).replace("'", "'\\''") + "'";
        // The tmpfs hides the host's journal inside the namespace only; mkdir leaves an empty
        // journal folder when nothing is bound over it.
        QString script = "mount -t tmpfs tmpfs /run/systemd && mkdir /run/systemd/journal";
        if (!journalFolder.isEmpty())
            script += " && mount --bind '" + journalFolder + "' /run/systemd/journal";
        // exec replaces the shell, so the exit code in the outcome is kxstatus's own.
        script += " && exec " + quoted.join(' ');
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without KX_JOURNAL_SOCKET, kxstatus takes the libsystemd path instead of the test's
        // socket.
        env.remove("KX_JOURNAL_SOCKET");
        return run("unshare", {"--mount", "--propagation", "private", "sh", "-c", script}, {}, env);
    }
};

TEST_F(JournalThroughLibsystemd, TheSameRecordReachesTheJournalSocket)
{
    // A second sink, reached through KX_JOURNAL_SOCKET, that gives a reference record for the same
    // command.
    kx::test::JournalSink seam;
    const Outcome viaSeam = kxJournal({"set", "demand", "--yes"}, seam.path());
    ASSERT_EQ(viaSeam.code, 0) << viaSeam.text();
    // Resets the status, so the second run makes the same Normal-to-Demand write and the two
    // records can match byte for byte.
    storeStatus(0);
    const Outcome r = kxInNamespace({"set", "demand", "--yes"}, m_sink.folder());
    ASSERT_EQ(r.code, 0) << r.text();
    const QList<Record> records = m_sink.waitFor(1);
    ASSERT_EQ(records.size(), 1) << r.text();
    // The same fields as the test's seam sends, byte for byte.
    EXPECT_EQ(records[0], seam.waitFor(1).value(0));
    expectCommonFields(records[0], "kxstatus");
}

TEST_F(JournalThroughLibsystemd, AMissingOrStuckJournalNeverHoldsTheWriteUp)
{
    // No journal at all.
    const Outcome missing = kxInNamespace({"set", "demand", "--yes"}, QString());
    // The status still moves to 11 although no journal socket exists.
    EXPECT_EQ(missing.code, 0) << missing.text();
    EXPECT_TRUE(missing.err.isEmpty()) << missing.text();
    EXPECT_EQ(storedStatus(), 11);

    // A journal that takes nothing: its socket full before the write.
    const QByteArray path = QFile::encodeName(m_sink.path());
    // The struct is zero-initialised, so the copied path needs no terminator of its own.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Non-blocking, so sendto returns -1 once the socket's queue is full instead of waiting; the
    // loop counts the datagrams accepted.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    const QByteArray filler(1024, 'x');
    int sent = 0;
    while (::sendto(fd, filler.constData(), size_t(filler.size()), 0,
                    reinterpret_cast<const sockaddr*>(&address), sizeof address) > 0)
        ++sent;
    ::close(fd);
    // At least one datagram went in, which shows the socket was reachable before it filled.
    ASSERT_GT(sent, 0);
    // This run's record cannot be queued, yet the write must finish with exit code 0, an empty
    // stderr and status 12.
    const Outcome stuck = kxInNamespace({"set", "terminate", "--yes"}, m_sink.folder());
    EXPECT_EQ(stuck.code, 0) << stuck.text();
    EXPECT_TRUE(stuck.err.isEmpty()) << stuck.text();
    EXPECT_EQ(storedStatus(), 12);
}

} // namespace
