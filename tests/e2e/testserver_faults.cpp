// Faults asked for through the control channel reach the client as the
// errors a real server or network would cause.
#include "TestServer.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <sqlext.h>

using namespace kx::test;

namespace {

class FaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
        ASSERT_TRUE(conn.connect(server.connectionString())) << conn.lastErrorText().toStdString();
    }
    TestServer server{[] {
        TestServerOptions o;
        o.initScripts << TestServer::scriptPath("sample.sql");
        return o;
    }()};
    OdbcConnection conn;
};

// The log's "disconnect" event of `session` (any session for -1), waited for
// a moment: the server logs it once it has seen the client go.
QJsonObject disconnectOf(TestServer& server, int session = -1)
{
    for (int i = 0; i < 250; ++i) {
        for (const QJsonObject& e : server.log())
            if (e.value("event").toString() == "disconnect" &&
                (session < 0 || e.value("session").toInt() == session))
                return e;
        QThread::msleep(20);
    }
    return {};
}

} // namespace

TEST_F(FaultTest, FailNextMatchingStatementOnce)
{
    const QString deadlock = "Transaction (Process ID 51) was deadlocked on lock resources with "
                             "another process and has been chosen as the deadlock victim. Rerun "
                             "the transaction.";
    ASSERT_TRUE(server.failNext(1205, "^UPDATE _Packages", deadlock, 13));
    // A statement that does not match runs as usual.
    EXPECT_TRUE(conn.exec("SELECT * FROM _Packages")) << conn.lastErrorText().toStdString();
    EXPECT_FALSE(conn.exec("UPDATE _Packages SET pkgChanging=0"));
    EXPECT_EQ(conn.lastError().native, 1205);
    EXPECT_TRUE(conn.lastError().message.endsWith(deadlock)) << conn.lastErrorText().toStdString();
    EXPECT_EQ(conn.scalar("SELECT COUNT(*) FROM _Packages WHERE pkgChanging = 1"), QVariant("2"));
    // Armed once: the retry goes through.
    EXPECT_TRUE(conn.exec("UPDATE _Packages SET pkgChanging=0"));
    EXPECT_EQ(conn.rowCount(), 7);
}

TEST_F(FaultTest, FailureCanHitTheCommit)
{
    ASSERT_TRUE(conn.setAutocommit(false));
    ASSERT_TRUE(conn.exec("UPDATE _Packages SET pkgChanging=0"));
    ASSERT_TRUE(server.failNext(3930, "COMMIT", "The current transaction cannot be committed."));
    EXPECT_FALSE(conn.commit());
    EXPECT_EQ(conn.lastError().native, 3930) << conn.lastErrorText().toStdString();
}

TEST_F(FaultTest, DropNextMatchingStatementLosesOnlyThatConnection)
{
    OdbcConnection bystander;
    ASSERT_TRUE(bystander.connect(server.connectionString()));
    ASSERT_TRUE(server.dropNext("FROM _AppSessions"));
    EXPECT_TRUE(bystander.exec("SELECT * FROM _Packages"));
    EXPECT_FALSE(bystander.connectionDead());
    EXPECT_FALSE(conn.exec("SELECT * FROM _AppSessions"));
    EXPECT_TRUE(conn.connectionDead()) << conn.lastErrorText().toStdString();
    EXPECT_FALSE(conn.exec("SELECT 1"));
    EXPECT_EQ(conn.lastError().state, "08S01") << conn.lastErrorText().toStdString();
    EXPECT_TRUE(bystander.exec("SELECT * FROM _AppSessions"))
        << bystander.lastErrorText().toStdString();
}

TEST_F(FaultTest, StoppedListenerRefusesNewClientsAndKeepsData)
{
    ASSERT_TRUE(conn.exec("UPDATE _Packages SET pkgUserName = 'kept' WHERE pkgID = 1"));
    ASSERT_TRUE(server.stopListening());
    OdbcConnection late;
    EXPECT_FALSE(late.connect(server.connectionString()));
    bool unreachable = false;
    for (const OdbcError& e : late.errors())
        unreachable = unreachable || e.state == "08001";
    EXPECT_TRUE(unreachable) << late.lastErrorText().toStdString();
    EXPECT_TRUE(conn.exec("SELECT 1")); // the live session goes on
    ASSERT_TRUE(server.startListening());
    ASSERT_TRUE(late.connect(server.connectionString())) << late.lastErrorText().toStdString();
    EXPECT_EQ(late.scalar("SELECT pkgUserName FROM _Packages WHERE pkgID = 1"), QVariant("kept"));
}

TEST_F(FaultTest, DelayedReplyRunsIntoTheQueryTimeoutAndIsCancelled)
{
    ASSERT_TRUE(server.setDelay(20000));
    SQLHSTMT st = nullptr;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, conn.handle(), &st)));
    SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)"UPDATE _Packages SET pkgChanging=0", SQL_NTS);
    EXPECT_EQ(rc, SQL_ERROR);
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[512];
    SQLSMALLINT len;
    SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, text, sizeof text, &len);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "HYT00");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    ASSERT_TRUE(server.setDelay(0));
    // The cancelled statement never ran and the connection is still usable.
    EXPECT_EQ(conn.scalar("SELECT COUNT(*) FROM _Packages WHERE pkgChanging = 1"), QVariant("2"))
        << conn.lastErrorText().toStdString();
    bool attention = false;
    for (const QJsonObject& e : server.log())
        attention = attention || e.value("kind").toString() == "attention";
    EXPECT_TRUE(attention);
}

TEST_F(FaultTest, LogRecordsRequestsPerSession)
{
    ASSERT_TRUE(server.clearLog());
    ASSERT_TRUE(conn.exec("SELECT * FROM nosuch") == false);
    ASSERT_TRUE(conn.exec("SELECT pkgID FROM _Packages"));
    QList<QJsonObject> requests;
    for (const QJsonObject& e : server.log())
        if (e.value("event") == "request")
            requests << e;
    ASSERT_GE(requests.size(), 2);
    const QJsonObject& failed = requests.at(requests.size() - 2);
    const QJsonObject& ok = requests.last();
    EXPECT_TRUE(failed.value("text").toString().contains("SELECT * FROM nosuch"));
    EXPECT_EQ(failed.value("error").toInt(), 208);
    EXPECT_TRUE(ok.value("text").toString().contains("SELECT pkgID FROM _Packages"));
    EXPECT_EQ(ok.value("error").toInt(), 0);
    EXPECT_EQ(ok.value("session"), failed.value("session"));
    EXPECT_TRUE(ok.contains("round_trip_ms"));
    EXPECT_FALSE(ok.value("kind").toString().isEmpty());
}

// The driver's connection-string Timeout bounds every wait, the commit
// included (a statement's query timeout would not reach the commit). A
// statement that runs out is cancelled and the link stays usable; on a
// commit that runs out the driver gives the link up without a cancel, so
// the server finishes the commit it has (as a real server would).
TEST_F(FaultTest, TheDriversTimeoutBoundsStatementsAndTheCommit)
{
    OdbcConnection timed;
    ASSERT_TRUE(timed.connect(server.connectionString() + ";Timeout=1"))
        << timed.lastErrorText().toStdString();
    ASSERT_TRUE(timed.setAutocommit(false));
    ASSERT_TRUE(timed.exec("UPDATE _Packages SET pkgChanging=0"));
    ASSERT_TRUE(server.setDelay(20000));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(timed.exec("SELECT COUNT(*) FROM _Packages"));
    EXPECT_EQ(timed.lastError().state, "HYT00");
    EXPECT_LT(t.elapsed(), 10000);
    ASSERT_TRUE(server.setDelay(0));
    EXPECT_EQ(timed.scalar("SELECT COUNT(*) FROM _Packages WHERE pkgChanging = 1"), QVariant("0"))
        << "still connected, the update still pending";

    ASSERT_TRUE(server.setDelay(20000));
    t.restart();
    EXPECT_FALSE(timed.commit());
    EXPECT_EQ(timed.lastError().state, "HYT00");
    EXPECT_LT(t.elapsed(), 10000);
    ASSERT_TRUE(server.setDelay(0));
    EXPECT_FALSE(timed.commit()) << "the link is given up";
}

// What SQL Server does after errors that end the transaction: a deadlock
// victim's transaction is rolled back (@@TRANCOUNT 0, its locks gone), an
// error of severity 20 or more rolls back and ends the connection once the
// client has the message; other errors leave the transaction as it was.
TEST_F(FaultTest, ErrorsThatEndTheTransactionRollItBack)
{
    const struct
    {
        const char* what;
        int number;
        int severity;
        bool rolledBack;
        bool connectionEnds;
    } cases[] = {
        {"deadlock victim", 1205, 13, true, false},
        {"deadlock victim, armed at the default severity", 1205, 16, true, false},
        {"fatal error", 50000, 20, true, true},
        {"fatal error, higher", 50000, 24, true, true},
        {"ordinary error", 50000, 16, false, false},
    };
    OdbcConnection other;
    ASSERT_TRUE(other.connect(server.connectionString()));
    ASSERT_TRUE(other.exec("SET LOCK_TIMEOUT 100"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OdbcConnection victim;
        ASSERT_TRUE(victim.connect(server.connectionString("demo", "kx", "secret", "APP=victim;")));
        ASSERT_TRUE(victim.setAutocommit(false));
        ASSERT_TRUE(victim.exec("UPDATE _Packages SET pkgUserName = 'pending' WHERE pkgID = 1"));
        ASSERT_TRUE(server.clearLog());
        ASSERT_TRUE(server.failNext(c.number, "^SELECT 'next'", "Chosen", c.severity));

        EXPECT_FALSE(victim.exec("SELECT 'next'"));
        EXPECT_EQ(victim.lastError().native, c.number);
        EXPECT_TRUE(victim.lastError().message.endsWith("Chosen"))
            << victim.lastErrorText().toStdString();
        // The pending write is gone (or still pending) and so is its lock.
        EXPECT_EQ(other.scalar("SELECT pkgUserName FROM _Packages WHERE pkgID = 1"),
                  QVariant("Accounting"));
        EXPECT_EQ(other.exec("UPDATE _Packages SET pkgFileName = pkgFileName WHERE pkgID = 2"),
                  c.rolledBack)
            << other.lastErrorText().toStdString();
        if (c.connectionEnds) {
            EXPECT_FALSE(victim.exec("SELECT 1"));
            EXPECT_TRUE(victim.connectionDead()) << victim.lastErrorText().toStdString();
            EXPECT_FALSE(disconnectOf(server).isEmpty());
        } else {
            EXPECT_EQ(victim.scalar("SELECT @@TRANCOUNT"), QVariant(c.rolledBack ? "0" : "1"));
        }
    }
}

// The log tells when a client's session ends, and whether it left a
// transaction open (which the server rolled back).
TEST_F(FaultTest, TheLogRecordsTheEndOfEachSession)
{
    OdbcConnection a;
    ASSERT_TRUE(a.connect(server.connectionString("demo", "kx", "secret", "APP=a;")));
    ASSERT_TRUE(a.setAutocommit(false));
    ASSERT_TRUE(a.exec("UPDATE _Packages SET pkgChanging = 1 WHERE pkgID = 1"));
    int session = -1;
    for (const QJsonObject& e : server.log())
        if (e.value("event").toString() == "login" && e.value("app").toString() == "a")
            session = e.value("session").toInt();
    ASSERT_GT(session, 0);
    a.disconnect();
    const QJsonObject end = disconnectOf(server, session);
    ASSERT_FALSE(end.isEmpty());
    EXPECT_TRUE(end.value("open_transaction").toBool());
    EXPECT_EQ(conn.scalar("SELECT pkgChanging FROM _Packages WHERE pkgID = 1"), QVariant("0"));
}
