// The statements the console runs, and what lies outside the subset.
#include "TestServer.h"

#include <gtest/gtest.h>

using namespace kx::test;

namespace {

// Lists sessions active within the last 70 seconds, newest start first, with aseUser renamed
// ukxName. The strict ">" decides the boundary case.
const char* kSessions = "SELECT aseID,aseUser AS ukxName,aseHostInfo,aseStartTime FROM "
                        "_AppSessions WHERE aseLastActivityTime > DATEADD(s,-70,GETDATE()) "
                        "ORDER BY aseStartTime DESC";
const char* kPackages = "SELECT * FROM _Packages WHERE pkgType IN (3, 7)";
// Both reads pick the _Params row of group 0 whose validity range contains the current time: code
// 1 for the numeric status, code 3 for the text user.
const char* kReadStatus = "SELECT paramValNum FROM _Params WHERE GETDATE() BETWEEN "
                          "paramValidityFrom AND paramValidityTo AND paramGroup=0 AND paramCode=1";
const char* kReadUser = "SELECT paramValText FROM _Params WHERE GETDATE() BETWEEN "
                        "paramValidityFrom AND paramValidityTo AND paramGroup=0 AND paramCode=3";

// The literal is inserted verbatim, so the caller quotes and escapes it. For example, "'O''Brien'"
// stores O'Brien and "NULL" stores SQL NULL.
QString writeParam(const char* column, const QString& literal, int code)
{
    return QString("UPDATE _Params SET %1 = %2  WHERE GETDATE() BETWEEN paramValidityFrom AND "
                   "paramValidityTo AND paramGroup=0 AND paramCode=%3")
        .arg(column, literal)
        .arg(code);
}

// Each test gets a fresh server loaded from sample.sql and one default connection opened in SetUp.
class SqlTest : public ::testing::Test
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

} // namespace

TEST_F(SqlTest, SessionsListHonoursTheSeventySecondBoundary)
{
    const QDateTime now =
        QDateTime::fromString("2030-06-15 12:00:00.000", "yyyy-MM-dd HH:mm:ss.zzz");
    // The clock is frozen before it is set, so GETDATE() stays at now for every statement until
    // shifted.
    ASSERT_TRUE(server.freezeClock());
    ASSERT_TRUE(server.setClock(now));
    // Removes the sample sessions, so only the four rows inserted below exist.
    ASSERT_TRUE(conn.exec("DELETE FROM _AppSessions"));
    struct Row_
    {
        const char* user;
        int idleSeconds;
        int startedMinutesAgo;
    };
    // Idle 69, 70, 71 and 0 seconds. Against now-70 s, only 69 and 0 pass the strict ">", leaving
    // listed69 and fresh. listed69 started 30 minutes ago and fresh 40, so listed69 sorts first.
    for (Row_ r : {Row_{"listed69", 69, 30}, Row_{"exactly70", 70, 20}, Row_{"gone71", 71, 10},
                   Row_{"fresh", 0, 40}}) {
        QString sql =
            QString("INSERT INTO _AppSessions (aseUser, aseHostInfo, aseStartTime, "
                    "aseLastActivityTime) VALUES ('%1', 'host', '%2', '%3')")
                .arg(r.user)
                .arg(now.addSecs(-60 * r.startedMinutesAgo).toString("yyyy-MM-dd HH:mm:ss"))
                .arg(now.addSecs(-r.idleSeconds).toString("yyyy-MM-dd HH:mm:ss.zzz"));
        ASSERT_TRUE(conn.exec(sql)) << conn.lastErrorText().toStdString();
    }
    auto rows = conn.query(kSessions);
    ASSERT_TRUE(rows) << conn.lastErrorText().toStdString();
    EXPECT_EQ(conn.columnNames(), QStringList({"aseID", "ukxName", "aseHostInfo", "aseStartTime"}));
    QStringList users;
    for (const Row& r : *rows)
        users << r.at(1).toString();
    // Latest start first; 70 s back is not "later than 70 s back".
    EXPECT_EQ(users, QStringList({"listed69", "fresh"}));
    // The start time comes back with ".000" appended, in the same format as the expected string.
    EXPECT_EQ(rows->at(0).at(3).toString(),
              now.addSecs(-30 * 60).toString("yyyy-MM-dd HH:mm:ss.zzz"));

    // The clock moves on: one second later the 69 s session is gone too.
    ASSERT_TRUE(server.shiftClock(1));
    rows = conn.query(kSessions);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->at(0).at(1), QVariant("fresh"));
}

TEST_F(SqlTest, ParameterStatementsReadAndWriteTheRowValidNow)
{
    // Numeric values arrive as text with four decimals, so 0 reads "0.0000" and 112 reads
    // "112.0000".
    EXPECT_EQ(conn.scalar(kReadStatus), QVariant("0.0000"));
    EXPECT_EQ(conn.scalar(kReadUser), QVariant("admin"));

    ASSERT_TRUE(conn.exec(writeParam("paramValNum", "112", 1)));
    EXPECT_EQ(conn.rowCount(), 1); // the expired row keeps its value
    EXPECT_EQ(conn.scalar(kReadStatus), QVariant("112.0000"));

    ASSERT_TRUE(conn.exec(writeParam("paramValText", "'O''Brien'", 3)));
    EXPECT_EQ(conn.scalar(kReadUser), QVariant("O'Brien"));
    // The literal NULL must come back as a null value, not the string "NULL".
    ASSERT_TRUE(conn.exec(writeParam("paramValText", "NULL", 3)));
    auto rows = conn.query(kReadUser);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_TRUE(rows->at(0).at(0).isNull());

    // Outside every validity range nothing is read or written, and that is no error.
    ASSERT_TRUE(
        server.setClock(QDateTime::fromString("2150-01-01 00:00:00", "yyyy-MM-dd HH:mm:ss")));
    rows = conn.query(kReadStatus);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->isEmpty());
    ASSERT_TRUE(conn.exec(writeParam("paramValNum", "5", 1)));
    EXPECT_EQ(conn.rowCount(), 0);
}

TEST_F(SqlTest, PackagesQueryAndFlagClearing)
{
    auto rows = conn.query(kPackages);
    ASSERT_TRUE(rows) << conn.lastErrorText().toStdString();
    EXPECT_EQ(conn.columnNames(),
              QStringList({"pkgID", "pkgType", "pkgChanging", "pkgUserName", "pkgFileName"}));
    // Four of the seven packages have type 3 or 7; the full-table update below reports 7 rows.
    ASSERT_EQ(rows->size(), 4);
    for (const Row& r : *rows)
        EXPECT_TRUE(r.at(1) == QVariant("3") || r.at(1) == QVariant("7"));
    EXPECT_TRUE(rows->at(2).at(2).isNull()); // a NULL flag stays NULL on the wire

    ASSERT_TRUE(conn.exec("UPDATE _Packages SET pkgChanging=0"));
    EXPECT_EQ(conn.rowCount(), 7);
    // Every row was set to 0, so none remain flagged.
    EXPECT_EQ(conn.scalar("SELECT COUNT(*) FROM _Packages WHERE pkgChanging = 1"), QVariant("0"));
}

TEST_F(SqlTest, ValuesOfEachTypeArriveIntact)
{
    ASSERT_TRUE(conn.exec("CREATE TABLE t (id int IDENTITY(1,1) PRIMARY KEY, b bit NULL, "
                          "n numeric(10,2) NULL, f float NULL, d datetime NULL, "
                          "v varchar(20) NULL, w nvarchar(20) NULL)"))
        << conn.lastErrorText().toStdString();
    // The varchar value is written as UTF-8 bytes concatenated with '', and the nvarchar one as an
    // N literal.
    ASSERT_TRUE(
        conn.exec("INSERT INTO t (b, n, f, d, v, w) VALUES (1, -1234.5, 0.25, "
                  "'20240229 23:59:59.997', 'Gr\xc3\xbc\xc3\x9f' + '', N'\xe2\x82\xac uro')"))
        << conn.lastErrorText().toStdString();
    ASSERT_TRUE(conn.exec("INSERT INTO t (b) VALUES (NULL)"));
    auto rows = conn.query("SELECT id, b, n, f, d, v, w FROM t ORDER BY id");
    ASSERT_TRUE(rows) << conn.lastErrorText().toStdString();
    ASSERT_EQ(rows->size(), 2);
    // Each type reads back as text. bit is "1", numeric(10,2) is "-1234.50" with both decimals,
    // float is "0.25", and the datetime keeps its .997 milliseconds.
    EXPECT_EQ(rows->at(0), (Row{"1", "1", "-1234.50", "0.25", "2024-02-29 23:59:59.997",
                                QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"),
                                QString::fromUtf8("\xe2\x82\xac uro")}));
    // The second row set only b, and to NULL, so every column after id must be null.
    for (int c = 1; c < 7; ++c)
        EXPECT_TRUE(rows->at(1).at(c).isNull()) << c;
    // SCOPE_IDENTITY() gives the identity of the last insert on this connection, the second row,
    // so 2.
    EXPECT_EQ(conn.scalar("SELECT SCOPE_IDENTITY()"), QVariant("2"));
}

TEST_F(SqlTest, StatementsOutsideTheSubsetGetSqlServerErrors)
{
    struct Case
    {
        const char* sql;
        int native;
        const char* text;
    };
    // Native numbers and messages match SQL Server's. Messages are checked with endsWith, since
    // the reported text may carry a prefix before the server's own.
    const Case cases[] = {
        {"SELECT * FROM nosuch", 208, "Invalid object name 'nosuch'."},
        {"SELECT nosuch FROM _Params", 207, "Invalid column name 'nosuch'."},
        {"UPDATE _Params SET nosuch = 1", 207, "Invalid column name 'nosuch'."},
        {"SELEC 1", 102, "Incorrect syntax near 'SELEC'."},
        {"SELECT 1 LIMIT 1", 102, "Incorrect syntax near 'LIMIT'."},
        {"PRAGMA table_info(_Params)", 102, "Incorrect syntax near 'PRAGMA'."},
        {"INSERT OR REPLACE INTO _Packages VALUES (1)", 102, "Incorrect syntax near 'OR'."},
        {"SELECT strftime('%s','now')", 195,
         "'strftime' is not a recognized built-in function name."},
        {"SELECT @x", 137, "Must declare the scalar variable \"@x\"."},
        {"SELECT 'open", 105, "Unclosed quotation mark after the character string 'open'."},
        {"SET FOO ON", 195, "'FOO' is not a recognized SET option."},
        {"COMMIT", 3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."},
        {"INSERT INTO _Packages (pkgType) VALUES (1)", 515,
         "Cannot insert the value NULL into column 'pkgUserName', table 'demo.dbo._Packages'; "
         "column does not allow nulls. INSERT fails."},
        {"USE nodb", 911,
         "Database 'nodb' does not exist. Make sure that the name is entered correctly."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_FALSE(conn.exec(c.sql));
        EXPECT_EQ(conn.lastError().native, c.native) << conn.lastErrorText().toStdString();
        EXPECT_TRUE(conn.lastError().message.endsWith(c.text))
            << conn.lastErrorText().toStdString();
    }
    // A batch with a syntax error anywhere runs none of it.
    EXPECT_FALSE(conn.exec("UPDATE _Packages SET pkgChanging = 1 SELEC 1"));
    // The sample data has two flagged packages. If the UPDATE had run, all seven would be flagged.
    EXPECT_EQ(conn.scalar("SELECT COUNT(*) FROM _Packages WHERE pkgChanging = 1"), QVariant("2"));
}

TEST_F(SqlTest, SetOptionsAndSessionFunctionsAreAccepted)
{
    for (const char* sql :
         {"SET TRANSACTION ISOLATION LEVEL READ COMMITTED", "SET IMPLICIT_TRANSACTIONS OFF",
          "SET TEXTSIZE 2147483647", "SET ANSI_NULLS, QUOTED_IDENTIFIER ON", "SET NOCOUNT OFF",
          "USE demo"}) {
        SCOPED_TRACE(sql);
        EXPECT_TRUE(conn.exec(sql)) << conn.lastErrorText().toStdString();
    }
    // Of the pkgIDs from 2 to 6, the two highest come first because of DESC, and TOP keeps only
    // those two.
    auto rows = conn.query("SELECT TOP 2 pkgUserName FROM _Packages WHERE pkgID BETWEEN 2 AND 6 "
                           "ORDER BY pkgID DESC");
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (QList<Row>{{"Help files"}, {"Core runtime"}}));
    auto spid = conn.scalar("SELECT @@SPID");
    ASSERT_TRUE(spid);
    // @@SPID must be at least 51, above the range SQL Server keeps for system sessions.
    EXPECT_GE(spid->toInt(), 51);
}

// varchar is single-byte text in the collation's code page, Windows-1252:
// its typographic characters (0x80-0x9F) are kept, others become "?", as
// SQL Server stores them.
TEST_F(SqlTest, VarcharHoldsTheWindows1252CodePage)
{
    ASSERT_TRUE(conn.exec("CREATE TABLE cp (id int PRIMARY KEY, v varchar(40) NULL)"));
    const struct
    {
        const char* stored;
        const char* read;
    } cases[] = {
        {"Zo\u00eb \u2013 \u0152uvre \u20ac5 \u2122", "Zo\u00eb \u2013 \u0152uvre \u20ac5 \u2122"},
        {"\u201equoted\u201c \u2026 \u0161\u017e\u0178",
         "\u201equoted\u201c \u2026 \u0161\u017e\u0178"},
        {"\u0416 and \u0141", "? and ?"},
    };
    int id = 0;
    for (const auto& c : cases) {
        ++id;
        // The text goes into the literal unescaped, which works only because no case contains a
        // single quote.
        ASSERT_TRUE(conn.exec(QStringLiteral("INSERT INTO cp (id, v) VALUES (%1, '%2')")
                                  .arg(id)
                                  .arg(QString::fromUtf8(c.stored))))
            << conn.lastErrorText().toStdString();
        EXPECT_EQ(conn.scalar(QStringLiteral("SELECT v FROM cp WHERE id = %1").arg(id)),
                  QVariant(QString::fromUtf8(c.read)))
            << c.stored;
    }
}
