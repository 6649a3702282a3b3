// Transactions as the console's client runs them: autocommit off, read
// committed, commit and rollback through the driver, and a second session.
#include "TestServer.h"

#include <gtest/gtest.h>

using namespace kx::test;

namespace {

// The tests expect this read to give "0.0000" from sample.sql until some session commits a change,
// returned as text with four decimal places.
const char* kStatus = "SELECT paramValNum FROM _Params WHERE GETDATE() BETWEEN paramValidityFrom "
                      "AND paramValidityTo AND paramGroup=0 AND paramCode=1";

// Uses the same WHERE clause as kStatus, so the row written is the row read. For example,
// setStatus(112) is read back as "112.0000".
QString setStatus(int code)
{
    return QString("UPDATE _Params SET paramValNum = %1  WHERE GETDATE() BETWEEN "
                   "paramValidityFrom AND paramValidityTo AND paramGroup=0 AND paramCode=1")
        .arg(code);
}

// Server options that run sample.sql at start, which creates the _Params, _Packages and
// _AppSessions rows the tests read and write.
TestServerOptions withSample()
{
    TestServerOptions o;
    o.initScripts << TestServer::scriptPath("sample.sql");
    return o;
}

// The parameter is a TDS_Version value. The empty string leaves the version to the driver.
class TransactionTest : public ::testing::TestWithParam<const char*>
{
protected:
    // Autocommit is turned off and read committed is set before any statement, so every statement
    // in a test runs inside the console's transaction. The other session keeps autocommit, so each
    // of its writes commits at once.
    void SetUp() override
    {
        ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
        // "" adds nothing to the connection string, while "7.3" adds "TDS_Version=7.3;".
        QString extra = *GetParam() ? QString("TDS_Version=%1;").arg(GetParam()) : QString();
        ASSERT_TRUE(console.connect(server.connectionString("demo", "kx", "secret", extra)))
            << console.lastErrorText().toStdString();
        ASSERT_TRUE(console.setAutocommit(false)) << console.lastErrorText().toStdString();
        ASSERT_TRUE(console.setReadCommitted()) << console.lastErrorText().toStdString();
        ASSERT_TRUE(other.connect(server.connectionString()))
            << other.lastErrorText().toStdString();
    }
    // Declared before both connections, so the server is built first and destroyed last, after
    // console and other have closed.
    TestServer server{withSample()};
    OdbcConnection console; // manual commit, like the console
    OdbcConnection other;   // autocommit, like a client application
};

} // namespace

TEST_P(TransactionTest, OthersSeeOnlyCommittedWrites)
{
    ASSERT_TRUE(console.exec(setStatus(112))) << console.lastErrorText().toStdString();
    EXPECT_EQ(console.scalar(kStatus), QVariant("112.0000")); // its own write
    EXPECT_EQ(other.scalar(kStatus), QVariant("0.0000"));     // not yet committed
    ASSERT_TRUE(console.commit()) << console.lastErrorText().toStdString();
    EXPECT_EQ(other.scalar(kStatus), QVariant("112.0000"));

    // A new transaction is open at once: the next write is pending again.
    ASSERT_TRUE(console.exec(setStatus(7)));
    // The value 7 is pending in the console's new transaction, so the other session still reads
    // the committed 112.
    EXPECT_EQ(other.scalar(kStatus), QVariant("112.0000"));
    ASSERT_TRUE(console.rollback()) << console.lastErrorText().toStdString();
    EXPECT_EQ(console.scalar(kStatus), QVariant("112.0000"));
    EXPECT_EQ(other.scalar(kStatus), QVariant("112.0000"));

    // The other way round: the console reads what the client committed.
    ASSERT_TRUE(other.exec("UPDATE _AppSessions SET aseHostInfo = 'moved' WHERE aseID = 1"));
    EXPECT_EQ(console.scalar("SELECT aseHostInfo FROM _AppSessions WHERE aseID = 1"),
              QVariant("moved"));
    // Although the console has only read since the rollback, a transaction is open again, because
    // autocommit is still off.
    EXPECT_EQ(console.scalar("SELECT @@TRANCOUNT"), QVariant("1"));
}

TEST_P(TransactionTest, ClosingRollsBackWhatIsUncommitted)
{
    // Clears pkgChanging on every row inside an uncommitted transaction. The count of 2 afterwards
    // shows that the disconnect undid it.
    ASSERT_TRUE(console.exec("UPDATE _Packages SET pkgChanging=0"));
    console.disconnect();
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM _Packages WHERE pkgChanging = 1"), QVariant("2"));
}

TEST_P(TransactionTest, DroppedConnectionIsLostAndRolledBack)
{
    ASSERT_TRUE(console.exec(setStatus(99)));
    // The server cuts every connection while the 99 is still uncommitted.
    ASSERT_TRUE(server.dropAll());
    EXPECT_FALSE(console.exec(kStatus));
    EXPECT_TRUE(console.connectionDead()) << console.lastErrorText().toStdString();
    EXPECT_FALSE(console.exec("SELECT 1"));
    // 08S01 is the ODBC SQLSTATE for a communication link failure.
    EXPECT_EQ(console.lastError().state, "08S01") << console.lastErrorText().toStdString();
    OdbcConnection again;
    ASSERT_TRUE(again.connect(server.connectionString()));
    // A fresh session sees 0, so the 99 was rolled back.
    EXPECT_EQ(again.scalar(kStatus), QVariant("0.0000"));
}

INSTANTIATE_TEST_SUITE_P(TdsVersions, TransactionTest,
                         ::testing::Values("", "7.1", "7.2", "7.3", "7.4"), [](const auto& info) {
                             // Turns "" into "auto" and "7.1" into "7_1", because gtest parameter
                             // names allow only letters, digits and underscores.
                             std::string v = *info.param ? info.param : "auto";
                             for (char& c : v)
                                 if (c == '.')
                                     c = '_';
                             return v;
                         });

TEST(TransactionSql, TransactSqlFormsCountAndEndTransactions)
{
    TestServer server(withSample());
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    OdbcConnection a, b;
    ASSERT_TRUE(a.connect(server.connectionString()));
    ASSERT_TRUE(b.connect(server.connectionString()));
    struct Step
    {
        const char* sql;
        const char* tranCount;
        const char* seenByOther;
    };
    // Nested BEGINs raise the count to 2, and the inner COMMIT only lowers it. Each guarded COMMIT
    // or ROLLBACK at count 0 does nothing. With IMPLICIT_TRANSACTIONS on, the UPDATE opens a
    // transaction itself, and b sees 5 only after COMMIT.
    const Step steps[] = {
        {"BEGIN TRANSACTION", "1", "0.0000"},
        {"BEGIN TRAN", "2", "0.0000"},
        {"UPDATE _Params SET paramValNum = 3 WHERE paramGroup=0 AND paramCode=1 AND "
         "paramValidityTo > GETDATE()",
         "2", "0.0000"},
        {"COMMIT", "1", "0.0000"}, // inner commit: nothing permanent yet
        {"IF @@TRANCOUNT > 0 COMMIT", "0", "3.0000"},
        {"IF @@TRANCOUNT > 0 COMMIT", "0", "3.0000"}, // no transaction: nothing happens
        {"BEGIN TRANSACTION UPDATE _Params SET paramValNum = 4 WHERE paramCode=1", "1", "3.0000"},
        {"IF @@TRANCOUNT > 0 ROLLBACK", "0", "3.0000"},
        {"SET IMPLICIT_TRANSACTIONS ON", "0", "3.0000"},
        {"UPDATE _Params SET paramValNum = 5 WHERE paramCode=1 AND paramValidityTo > GETDATE()",
         "1", "3.0000"},
        {"COMMIT TRANSACTION", "0", "5.0000"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.sql);
        ASSERT_TRUE(a.exec(s.sql)) << a.lastErrorText().toStdString();
        EXPECT_EQ(a.scalar("SELECT @@TRANCOUNT"), QVariant(s.tranCount));
        EXPECT_EQ(b.scalar(kStatus), QVariant(s.seenByOther));
    }
    // With no transaction open, ROLLBACK fails with native error 3903.
    EXPECT_FALSE(a.exec("ROLLBACK"));
    EXPECT_EQ(a.lastError().native, 3903);
}

TEST(TransactionSql, AWriterWaitsForAnotherSessionsPendingWriteUpToItsLockTimeout)
{
    TestServer server(withSample());
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    OdbcConnection holder, writer;
    ASSERT_TRUE(holder.connect(server.connectionString()));
    ASSERT_TRUE(holder.setAutocommit(false));
    ASSERT_TRUE(writer.connect(server.connectionString()));
    // Holder leaves this update uncommitted. The writer below updates a different table and still
    // has to wait.
    ASSERT_TRUE(holder.exec("UPDATE _Packages SET pkgChanging = 1 WHERE pkgID = 1"));

    // With a 100 ms lock timeout, the blocked update ends with error 1222 instead of waiting
    // without limit.
    ASSERT_TRUE(writer.exec("SET LOCK_TIMEOUT 100"));
    EXPECT_FALSE(writer.exec("UPDATE _AppSessions SET aseHostInfo = 'x' WHERE aseID = 1"));
    EXPECT_EQ(writer.lastError().native, 1222) << writer.lastErrorText().toStdString();
    // Reading is never blocked, and sees the committed state.
    EXPECT_EQ(writer.scalar("SELECT pkgChanging FROM _Packages WHERE pkgID = 1"), QVariant("0"));

    // Once the holder commits, the same update succeeds, and the writer now reads the committed 1.
    ASSERT_TRUE(holder.commit());
    EXPECT_TRUE(writer.exec("UPDATE _AppSessions SET aseHostInfo = 'x' WHERE aseID = 1"))
        << writer.lastErrorText().toStdString();
    EXPECT_EQ(writer.scalar("SELECT pkgChanging FROM _Packages WHERE pkgID = 1"), QVariant("1"));
}
