// kxstatus set: the console's writes, the login rule of the "-except"
// statuses, the read-back, and the question on a terminal.
#include "KxStatusFixture.h"

using namespace kxtest;

namespace {

// Adds two counts read from the test server, which the tests compare before and after a set:
// package rows flagged for change, and the status writes sent by the newest kxstatus session.
class KxStatusSet : public KxStatusTest
{
protected:
    // A count of _Packages rows with pkgChanging = 1. Only "Normal" is expected to bring it to 0;
    // the other statuses must leave it as they found it.
    int flaggedPackages()
    {
        return value("SELECT COUNT(*) FROM _Packages WHERE pkgChanging = 1").toInt();
    }
    // Each write the tool sends shows in newSessionWrites() as a request that starts with "batch
    // UPDATE". The count is what tells a write that was skipped from one that was sent.
    int statusWrites()
    {
        int n = 0;
        for (const QString& r : newSessionWrites())
            n += r.startsWith("batch UPDATE");
        return n;
    }
};

// Each case sets a status and checks the stored code, the read-back block and the number of writes
// sent. "terminate" appears twice to show that a status already stored is still written and not
// skipped.
TEST_F(KxStatusSet, WritesTheStatusAndReadsItBack)
{
    const struct
    {
        const char* name;
        int code;
        const char* shown;
    } cases[] = {{"demand", 11, "Demand"},
                 {"terminate", 12, "Terminate with timeout"},
                 {"terminate", 12, "Terminate with timeout"}, // the same again is written again
                 {"normal", 0, "Normal"}};
    for (const auto& c : cases) {
        // The log is cleared so that the write count below covers this case only.
        ASSERT_TRUE(m_server->clearLog());
        // Taken before the set so that a non-"Normal" status can be shown to leave the package
        // flags untouched.
        const int flagsBefore = flaggedPackages();
        const Outcome r = kx({"set", c.name, "--yes"});
        ASSERT_EQ(r.code, 0) << c.name << r.text();
        EXPECT_TRUE(r.err.isEmpty()) << r.text();
        EXPECT_EQ(storedStatus(), c.code) << c.name;
        EXPECT_TRUE(r.out.contains(
            QStringLiteral("status:        %1\nshown as:      %2\n").arg(c.code).arg(c.shown)))
            << r.text();
        // Worked through the cases: demand and terminate each send 1 batch UPDATE, and normal
        // sends 2, in line with the package flags it clears.
        EXPECT_EQ(statusWrites(), c.code == 0 ? 2 : 1)
            << newSessionWrites().join('\n').toStdString();
        // Only "Normal" clears the package flags.
        EXPECT_EQ(flaggedPackages(), c.code == 0 ? 0 : flagsBefore) << c.name;
        // The plain statuses never write the login, so the sample's "admin" stays in place.
        EXPECT_EQ(storedUser().toString(), "admin") << "left as it is";
    }
}

// Which login the "-except" statuses store: the one given with --user, otherwise the stored one,
// otherwise "kxadmin". An empty --user stores NULL.
TEST_F(KxStatusSet, ExceptStatusesStoreTheGivenOrTheStoredLoginOrKxadmin)
{
    const struct
    {
        const char* what;
        const char* status;
        QVariant storedBefore; // null: NULL
        QStringList user;      // --user LOGIN, if any
        QVariant storedAfter;
        const char* shownUser;
    } cases[] = {
        {"the stored login", "demand-except", "admin", {}, "admin", "admin"},
        {"the given login",
         "terminate-except",
         "admin",
         {"--user", "o'brien"},
         "o'brien",
         "o'brien"},
        {"kxadmin when none is stored", "demand-except", QVariant(), {}, "kxadmin", "kxadmin"},
        {"an empty login stores NULL",
         "terminate-except",
         "admin",
         {"--user", ""},
         QVariant(),
         "(none)"},
        {"Latin-1 letters",
         "demand-except",
         QVariant(),
         {"--user", "J\u00f6rg"},
         "J\u00f6rg",
         "J\u00f6rg"},
    };
    for (const auto& c : cases) {
        // Gives the login row (paramCode 3) its starting value before each case. A null
        // storedBefore becomes SQL NULL, not an empty string, because the "kxadmin" fallback
        // depends on that difference.
        sql(c.storedBefore.isNull()
                ? QStringLiteral("UPDATE _Params SET paramValText = NULL WHERE paramCode=3")
                : QStringLiteral("UPDATE _Params SET paramValText = '%1' WHERE paramCode=3")
                      .arg(c.storedBefore.toString()));
        // Each case starts from "Normal", so no case depends on what the one before it stored.
        storeStatus(0);
        const Outcome r = kx(QStringList{"set", c.status, "--yes"} + c.user);
        ASSERT_EQ(r.code, 0) << c.what << r.text();
        // demand-except is stored as 21 and terminate-except as 22.
        EXPECT_EQ(storedStatus(), QLatin1String(c.status) == "demand-except" ? 21 : 22) << c.what;
        const QVariant user = storedUser();
        // Nullness and text are compared separately because NULL and "" both turn into "" through
        // toString(). For example, the empty --user case is only told apart by isNull().
        EXPECT_EQ(user.isNull(), c.storedAfter.isNull()) << c.what;
        EXPECT_EQ(user.toString(), c.storedAfter.toString()) << c.what;
        // The read-back shows "(none)" for a NULL login. This is how the empty-login case differs
        // from a stored empty string.
        EXPECT_TRUE(r.out.contains(QStringLiteral("excepted user: %1\n").arg(c.shownUser)))
            << c.what << r.text();
    }
}

// What the console itself accepts silently: a write that changes nothing.
TEST_F(KxStatusSet, NothingValidNowIsNotConfirmed)
{
    // Every status row (group 0, code 1) now ends in the past, so no row is valid now. The
    // console's write then matches nothing and succeeds without changing anything.
    sql("UPDATE _Params SET paramValidityTo = '2001-01-01' WHERE paramGroup=0 AND paramCode=1");
    const Outcome r = kx({"set", "demand", "--yes"});
    // Exit 4 means the write ran but the read-back did not confirm it. This is not the
    // failed-write code 2.
    EXPECT_EQ(r.code, 4) << r.text();
    ASSERT_EQ(r.errLines().size(), 1) << r.text();
    EXPECT_EQ(r.errLines()[0], "kxstatus: status not confirmed: no _Params row for the status "
                               "(group 0, code 1) is valid now, so the write changed nothing");
    EXPECT_TRUE(r.out.contains("status:        none (no _Params row valid now")) << r.text();
    // No row anywhere holds 11, which shows the write touched no row at all, not even an invalid
    // one.
    EXPECT_EQ(value("SELECT COUNT(*) FROM _Params WHERE paramValNum = 11").toInt(), 0)
        << "no row written";

    // The status row back, the login's row gone: the status is written, the login not.
    sql("UPDATE _Params SET paramValidityTo = '2099-12-31' WHERE paramGroup=0 AND paramCode=1 "
        "AND paramValNum = 0");
    // The status row with value 0 is valid again, while the login row only becomes valid in 2098.
    // So the status write lands and the login write matches nothing.
    sql("UPDATE _Params SET paramValidityFrom = '2098-01-01' WHERE paramGroup=0 AND paramCode=3");
    const Outcome except = kx({"set", "terminate-except", "--user", "anna", "--yes"});
    EXPECT_EQ(except.code, 4) << except.text();
    EXPECT_EQ(except.errLines(),
              QStringList{"kxstatus: excepted user not confirmed: no _Params row for it (group 0, "
                          "code 3) is valid now, so the write changed nothing"});
    // The status write counts as done even though the login was not confirmed, and the login keeps
    // its previous "admin".
    EXPECT_EQ(storedStatus(), 22);
    EXPECT_EQ(storedUser().toString(), "admin");
}

// The status UPDATE is refused with error 547. This checks that the exit code is 2, that the
// status stays 0, and that the read-back is still printed.
TEST_F(KxStatusSet, AFailedWriteExitsTwoAndShowsWhatIsStored)
{
    ASSERT_TRUE(m_server->failNext(547, "UPDATE _Params SET paramValNum", "Write refused"));
    const Outcome r = kx({"set", "demand-except", "--user", "anna", "--yes"});
    EXPECT_EQ(r.code, 2) << r.text();
    ASSERT_EQ(r.errLines().size(), 1) << r.text();
    EXPECT_TRUE(r.errLines()[0].startsWith("kxstatus: ")) << r.text();
    EXPECT_TRUE(r.errLines()[0].contains("Write refused")) << r.text();
    // As in the console, the login is still written after a failed status write.
    EXPECT_EQ(storedStatus(), 0);
    EXPECT_EQ(storedUser().toString(), "anna");
    // The block printed after the failure shows what was read back (0), not the status that was
    // asked for.
    EXPECT_TRUE(r.out.contains("status:        0\n")) << r.text();
    EXPECT_TRUE(r.out.contains("excepted user: anna\n")) << r.text();
}

// A login the excepted user column (Windows-1252, 255 characters) cannot hold
// would be stored mangled after the status: refused before connecting.
TEST_F(KxStatusSet, ALoginTheColumnCannotHoldIsRefusedBeforeAnythingIsWritten)
{
    // Logins that cannot be stored: "Ł" is outside Windows-1252, U+1F600 is outside the Basic
    // Multilingual Plane, and 256 characters is one more than the column's 255.
    const struct
    {
        const char* status;
        QString login;
        const char* error;
    } cases[] = {
        {"demand-except", QStringLiteral("\u0141ukasz"), "holds \"\u0141\" (U+0141)"},
        {"terminate-except", QStringLiteral("J\U0001F600rg"), "(U+1F600)"},
        {"demand-except", QString(256, u'\u00e4'), "has 256 characters; at most 255"},
    };
    for (const auto& c : cases) {
        // The log is cleared so the "login" check below only sees events from this run.
        ASSERT_TRUE(m_server->clearLog());
        const Outcome r = kx({"set", c.status, "--user", c.login, "--yes"});
        // Exit 1 is a refusal of the arguments, given before any connection, so nothing is printed
        // on standard output.
        EXPECT_EQ(r.code, 1) << r.text();
        ASSERT_EQ(r.errLines().size(), 1) << r.text();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.error))) << r.text();
        EXPECT_TRUE(r.out.isEmpty()) << r.text();
        // The server's log must have no "login" event at all. That proves the check happens before
        // connecting, not just before writing.
        for (const QJsonObject& e : m_server->log())
            EXPECT_NE(e.value("event").toString(), "login") << "not even connected";
        EXPECT_EQ(storedStatus(), 0);
        EXPECT_EQ(storedUser().toString(), "admin");
    }
    // Every letter of the code page is taken.
    const QString western = QStringLiteral("\u017d\u00e9\u0153\u2019s");
    // Ž, é, œ and ’ are outside Latin-1 but are in Windows-1252, so the check follows the code
    // page and not a plain 8-bit range.
    const Outcome r = kx({"set", "demand-except", "--user", western, "--yes"});
    EXPECT_EQ(r.code, 0) << r.text();
    EXPECT_EQ(storedUser().toString(), western);
}

// The status is committed before the login is written, as in the console: a
// failing second write leaves the new status with the old login, and set
// says exactly that, from what it reads back.
TEST_F(KxStatusSet, TheLoginsWriteFailingAfterTheStatusSaysWhatIsStored)
{
    // Three ways the login's write can fail after the status has been committed. Severity 20 also
    // ends the connection, so the read-back that follows has to cope with a broken link.
    const struct
    {
        const char* what;
        int number;
        int severity;
        const char* text;
    } cases[] = {
        {"a refused write", 547, 16, "The UPDATE statement conflicted with the CHECK constraint"},
        {"a deadlock victim", 1205, 13,
         "Transaction (Process ID 51) was deadlocked on lock resources with another process"},
        {"a fatal error that ends the link", 50000, 20, "A severe error occurred"},
    };
    for (const auto& c : cases) {
        // Every case starts from "Normal", so 21 afterwards can only have come from this run.
        storeStatus(0);
        // The pattern is anchored on the login's UPDATE (paramValText), so the status write before
        // it goes through and only the second write fails.
        ASSERT_TRUE(
            m_server->failNext(c.number, "^UPDATE _Params SET paramValText", c.text, c.severity));
        const Outcome r = kx({"set", "demand-except", "--user", "anna", "--yes"});
        // Exit 4, as for an unconfirmed write: the status went through and only the login did not.
        EXPECT_EQ(r.code, 4) << c.what << r.text();
        EXPECT_EQ(storedStatus(), 21) << c.what;
        EXPECT_EQ(storedUser().toString(), "admin") << c.what;
        EXPECT_TRUE(r.out.contains("status:        21\n")) << c.what << r.text();
        EXPECT_TRUE(r.out.contains("excepted user: admin\n")) << c.what << r.text();
        const QStringList lines = r.errLines();
        // Two lines on standard error: the server's own message first, then the summary built from
        // the read-back, which names both what was committed and the login that is still stored.
        ASSERT_EQ(lines.size(), 2) << c.what << r.text();
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.text))) << c.what << r.text();
        EXPECT_EQ(lines[1], "kxstatus: excepted user not written: the status \"Demand to "
                            "terminate except user:\" (21) is stored and committed, and the "
                            "excepted user is \"admin\" (read back)")
            << c.what;
    }
}

// Standard input is a pipe that carries "y\n", but with no terminal the answer is not read at all.
// Only --yes allows the change.
TEST_F(KxStatusSet, RefusesWithoutATerminalUnlessYes)
{
    ASSERT_TRUE(m_server->clearLog());
    const Outcome r = kx({"set", "demand"}, "y\n");
    EXPECT_EQ(r.code, 1) << r.text();
    EXPECT_EQ(r.errLines(), QStringList{"kxstatus: not asking without a terminal: give --yes to "
                                        "change the status"});
    EXPECT_EQ(storedStatus(), 0);
    // There are no requests from a new session, so the refusal comes before connecting.
    EXPECT_TRUE(newSessionRequests().isEmpty()) << "not even connected";
}

TEST_F(KxStatusSet, AsksOnATerminal)
{
    const QByteArray question = "Do you really want to change status? [y/N] ";
    // Worked answers: "y" and "YES" change the status (exit 0, stored 11). "n", an empty line,
    // "yess" and Ctrl-D leave it at 0 with exit 1, so only a whole yes is accepted, whatever its
    // case.
    const struct
    {
        QByteArray answer;
        int code;
        int stored;
    } cases[] = {{"y\n", 0, 11},   {"n\n", 1, 0},    {"\n", 1, 0},
                 {"YES\n", 0, 11}, {"yess\n", 1, 0}, {"\x04", 1, 0}}; // Ctrl-D: end of input
    for (const auto& c : cases) {
        storeStatus(0);
        const TerminalRun t =
            runOnTerminal(program(), {"--ini", iniPath(), "set", "demand"}, c.answer, question);
        noteOutput(QString::fromUtf8(t.output));
        const std::string seen = t.output.toStdString();
        EXPECT_EQ(t.code, c.code) << seen;
        EXPECT_EQ(storedStatus(), c.stored) << seen;
        // The question appears exactly once, so an answer that is not accepted is taken as "no"
        // and the question is not asked again.
        EXPECT_EQ(t.output.count(question), 1) << seen;
        // The change being confirmed is shown before the question, with both names and codes.
        EXPECT_TRUE(t.output.contains("from \"Normal\" (0) to \"Demand\" (11)")) << seen;
        if (c.code == 0)
            EXPECT_TRUE(t.output.contains("shown as:      Demand")) << seen;
        else
            EXPECT_TRUE(t.output.contains("kxstatus: status not changed")) << seen;
    }
    // --yes asks nothing, also on a terminal.
    const TerminalRun yes =
        runOnTerminal(program(), {"--ini", iniPath(), "set", "terminate-except", "--yes"});
    noteOutput(QString::fromUtf8(yes.output));
    EXPECT_EQ(yes.code, 0) << yes.output.toStdString();
    // The question does not appear even though a terminal is attached, because --yes skips it.
    EXPECT_FALSE(yes.output.contains(question));
    EXPECT_EQ(storedStatus(), 22);

    // The question names the login that will be stored.
    const TerminalRun except =
        runOnTerminal(program(), {"--ini", iniPath(), "set", "demand-except"}, "n\n", question);
    noteOutput(QString::fromUtf8(except.output));
    // Without --user, the question names the login that is already stored ("admin"), since that is
    // the one that will be kept.
    EXPECT_TRUE(except.output.contains("to \"Demand to terminate except user:\" (21) except user "
                                       "\"admin\""))
        << except.output.toStdString();
}

} // namespace
