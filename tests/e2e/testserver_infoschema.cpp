// INFORMATION_SCHEMA.COLUMNS and TABLES as SQL Server answers them, through
// the real driver.
#include "TestServer.h"

#include <gtest/gtest.h>

using namespace kx::test;

namespace {

// Uses a server with default options; the expected rows show its tables in catalog demo and schema
// dbo.
class InfoSchemaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
        ASSERT_TRUE(conn.connect(server.connectionString())) << conn.lastErrorText().toStdString();
    }

    // "COLUMN_NAME DATA_TYPE IS_NULLABLE ..." per column of the rows `where` selects.
    QStringList columns(const QString& where)
    {
        // The condition is pasted into the SQL text, so callers write string literals in SQL
        // quoting; ordering by TABLE_NAME and ORDINAL_POSITION fixes the row order that the list
        // comparisons rely on.
        const auto rows = conn.query(
            "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, IS_NULLABLE, CHARACTER_MAXIMUM_LENGTH, "
            "NUMERIC_PRECISION, NUMERIC_SCALE, DATETIME_PRECISION, TABLE_SCHEMA, TABLE_CATALOG "
            "FROM INFORMATION_SCHEMA.COLUMNS WHERE " +
            where + " ORDER BY TABLE_NAME, ORDINAL_POSITION");
        // EXPECT rather than ASSERT, because ASSERT cannot return from a function that yields a
        // value; a failed query gives an empty list through value_or.
        EXPECT_TRUE(rows.has_value()) << conn.lastErrorText().toStdString();
        QStringList out;
        for (const Row& r : rows.value_or(QList<Row>())) {
            QStringList cells;
            for (const QVariant& v : r)
                cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
            out << cells.join(' ');
        }
        return out;
    }

    TestServer server;
    OdbcConnection conn;
};

TEST_F(InfoSchemaTest, ColumnsOfATableWithTheirTypes)
{
    // Integer columns report precision 10 and scale 0, datetime a precision of 3, numeric 18 and
    // 4, and varchar its length, 255.
    EXPECT_EQ(columns("TABLE_NAME = '_Params'"),
              QStringList({"_Params paramID int NO NULL 10 0 NULL dbo demo",
                           "_Params paramGroup int NO NULL 10 0 NULL dbo demo",
                           "_Params paramCode int NO NULL 10 0 NULL dbo demo",
                           "_Params paramValidityFrom datetime NO NULL NULL NULL 3 dbo demo",
                           "_Params paramValidityTo datetime NO NULL NULL NULL 3 dbo demo",
                           "_Params paramValNum numeric YES NULL 18 4 NULL dbo demo",
                           "_Params paramValText varchar YES 255 NULL NULL NULL dbo demo"}));
    // More kinds: sysname shows as nvarchar(128), text has length 2147483647, float precision 53,
    // money 19 and 4, smallint 5, datetime2 precision 7.
    ASSERT_TRUE(conn.exec("CREATE TABLE Kinds (a bit, b nvarchar(40) NOT NULL, c text, "
                          "d float, e money, f sysname, g smallint, h datetime2)"));
    EXPECT_EQ(columns("TABLE_NAME = 'Kinds'"),
              QStringList({"Kinds a bit YES NULL NULL NULL NULL dbo demo",
                           "Kinds b nvarchar NO 40 NULL NULL NULL dbo demo",
                           "Kinds c text YES 2147483647 NULL NULL NULL dbo demo",
                           "Kinds d float YES NULL 53 NULL NULL dbo demo",
                           "Kinds e money YES NULL 19 4 NULL dbo demo",
                           "Kinds f nvarchar YES 128 NULL NULL NULL dbo demo",
                           "Kinds g smallint YES NULL 5 0 NULL dbo demo",
                           "Kinds h datetime2 YES NULL NULL NULL 7 dbo demo"}));
}

// Equality on the name is exact ("_" is no wildcard there) and, under the
// server's default collation, without regard to case; LIKE keeps its
// wildcards.
TEST_F(InfoSchemaTest, NamesCompareExactlyExceptForCase)
{
    // With _Params gone and XParams present, '=' on '_Params' must find nothing while LIKE
    // '_Params' matches XParams through the "_" wildcard.
    ASSERT_TRUE(conn.exec("CREATE TABLE XParams (paramGroup int)"));
    ASSERT_TRUE(conn.exec("DROP TABLE _Params"));
    const struct
    {
        const char* where;
        QStringList tables;
    } cases[] = {
        {"TABLE_NAME = '_Params'", {}},
        {"TABLE_NAME = 'xparams'", {"XParams"}},
        {"TABLE_NAME = N'_PACKAGES' AND COLUMN_NAME = 'pkgChanging'", {"_Packages"}},
        {"TABLE_NAME LIKE '_Params'", {"XParams"}},
    };
    for (const auto& c : cases) {
        QStringList tables;
        // The first space-separated field is the table name; removeDuplicates keeps one entry per
        // table, since each column gives a row.
        for (const QString& row : columns(QLatin1String(c.where)))
            tables << row.section(' ', 0, 0);
        tables.removeDuplicates();
        EXPECT_EQ(tables, c.tables) << c.where;
    }
    const auto listed = conn.query("SELECT TABLE_NAME, TABLE_TYPE FROM INFORMATION_SCHEMA.TABLES "
                                   "ORDER BY TABLE_NAME");
    ASSERT_TRUE(listed.has_value()) << conn.lastErrorText().toStdString();
    // Three tables remain, XParams last.
    ASSERT_EQ(listed->size(), 3);
    // "_" sorts before the letters, as in the server's collation.
    EXPECT_EQ(listed->at(2).at(0).toString(), "XParams");
    EXPECT_EQ(listed->at(0).at(1).toString(), "BASE TABLE");
}

// The views follow the session's own work, also uncommitted, and refuse writes.
TEST_F(InfoSchemaTest, FollowsTheSessionAndRefusesWrites)
{
    // With autocommit off the CREATE stays uncommitted, yet the same session already sees it; the
    // rollback then removes it from the views.
    ASSERT_TRUE(conn.setAutocommit(false));
    ASSERT_TRUE(conn.exec("CREATE TABLE Fresh (id int)"));
    EXPECT_EQ(columns("TABLE_NAME = 'Fresh'"),
              QStringList{"Fresh id int YES NULL 10 0 NULL dbo demo"});
    ASSERT_TRUE(conn.rollback());
    EXPECT_TRUE(columns("TABLE_NAME = 'Fresh'").isEmpty());

    for (const char* write : {"DELETE FROM INFORMATION_SCHEMA.COLUMNS",
                              "UPDATE INFORMATION_SCHEMA.TABLES SET TABLE_NAME = 'x'"}) {
        // Each write must fail with native error 259.
        EXPECT_FALSE(conn.exec(QLatin1String(write))) << write;
        EXPECT_EQ(conn.lastError().native, 259) << conn.lastErrorText().toStdString();
    }
    // After the refused DELETE all five _Packages columns are still listed.
    EXPECT_EQ(columns("TABLE_NAME = '_Packages'").size(), 5);
}

} // namespace
