// Catalogue calls and parameters, as a data layer uses them to write rows back.
#include "TestServer.h"

#include <gtest/gtest.h>

#include <sqlext.h>

using namespace kx::test;

namespace {

// Reads every remaining row of the open result set, taking the listed columns by their 1-based
// ODBC ordinals as text, so a number such as SQL_INTEGER comes back as its decimal string; a NULL
// cell becomes the word "NULL" so it compares with literal expectations. The cursor is left at its
// end and callers close it.
QList<QStringList> fetchAll(SQLHSTMT st, QList<int> columns)
{
    QList<QStringList> out;
    while (SQL_SUCCEEDED(SQLFetch(st))) {
        QStringList row;
        for (int c : columns) {
            // Zeroed so that a cell whose SQLGetData call fails reads as an empty string; values
            // longer than the buffer are cut short.
            char buf[256] = {};
            SQLLEN ind = 0;
            SQLGetData(st, SQLUSMALLINT(c), SQL_C_CHAR, buf, sizeof buf, &ind);
            row << (ind == SQL_NULL_DATA ? QString("NULL") : QString::fromUtf8(buf));
        }
        out << row;
    }
    return out;
}

// Each test gets its own server loaded with sample.sql, one connection and one statement handle.
// SetUp must go in this order, because the statement is allocated from conn.handle() and the
// connection needs a running server. An ASSERT failure in SetUp returns early and leaves st null,
// which is why TearDown checks it.
class CatalogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
        ASSERT_TRUE(conn.connect(server.connectionString())) << conn.lastErrorText().toStdString();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, conn.handle(), &st)));
    }
    void TearDown() override
    {
        if (st)
            SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    // Built by an immediately invoked lambda so the options exist inside the member initializer;
    // declared first, the server is destroyed after conn.
    TestServer server{[] {
        TestServerOptions o;
        o.initScripts << TestServer::scriptPath("sample.sql");
        return o;
    }()};
    OdbcConnection conn;
    SQLHSTMT st = nullptr;
};

} // namespace

TEST_F(CatalogTest, PrimaryKeysNameTheKeyOfEachTable)
{
    for (auto [table, key] : {std::pair{"_Packages", "pkgID"}, std::pair{"_AppSessions", "aseID"},
                              std::pair{"_Params", "paramID"}}) {
        SCOPED_TRACE(table);
        // Null catalog and schema with length 0 leave those parts unrestricted, and SQL_NTS takes
        // the name up to its terminating NUL; each of these keys has one column, so exactly one
        // row with KEY_SEQ 1 is expected.
        SQLRETURN rc = SQLPrimaryKeys(st, nullptr, 0, nullptr, 0, (SQLCHAR*)table, SQL_NTS);
        ASSERT_TRUE(SQL_SUCCEEDED(rc));
        // TABLE_NAME, COLUMN_NAME, KEY_SEQ
        EXPECT_EQ(fetchAll(st, {3, 4, 5}), (QList<QStringList>{{table, key, "1"}}));
        // The cursor must be closed before the same handle runs the next catalog call.
        SQLCloseCursor(st);
    }
}

TEST_F(CatalogTest, ColumnsDescribeTypesAndNullability)
{
    // Rows come in column order; NULLABLE reads "0" for a NOT NULL column and "1" for a nullable
    // one.
    SQLRETURN rc =
        SQLColumns(st, nullptr, 0, nullptr, 0, (SQLCHAR*)"_Packages", SQL_NTS, nullptr, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(rc));
    // COLUMN_NAME, DATA_TYPE, NULLABLE
    EXPECT_EQ(fetchAll(st, {4, 5, 11}),
              (QList<QStringList>{{"pkgID", QString::number(SQL_INTEGER), "0"},
                                  {"pkgType", QString::number(SQL_INTEGER), "0"},
                                  {"pkgChanging", QString::number(SQL_BIT), "1"},
                                  {"pkgUserName", QString::number(SQL_VARCHAR), "0"},
                                  {"pkgFileName", QString::number(SQL_VARCHAR), "0"}}));
}

TEST_F(CatalogTest, ResultColumnsCarryTheirSqlTypes)
{
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
        st,
        (SQLCHAR*)"SELECT paramID, paramValidityFrom, paramValNum, paramValText, GETDATE() "
                  "FROM _Params",
        SQL_NTS)));
    // One expected type per selected column; GETDATE() is described as a timestamp, like the
    // stored datetime column.
    const SQLSMALLINT expected[] = {SQL_INTEGER, SQL_TYPE_TIMESTAMP, SQL_NUMERIC, SQL_VARCHAR,
                                    SQL_TYPE_TIMESTAMP};
    for (SQLUSMALLINT c = 1; c <= 5; ++c) {
        SCOPED_TRACE(c);
        SQLCHAR name[64];
        SQLSMALLINT nameLen, type, digits, nullable;
        SQLULEN size;
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLDescribeCol(st, c, name, sizeof name, &nameLen, &type, &size, &digits, &nullable)));
        EXPECT_EQ(type, expected[c - 1]);
        // For the numeric column, size is its precision (18) and digits its scale (4).
        if (type == SQL_NUMERIC) {
            EXPECT_EQ(size, 18u);
            EXPECT_EQ(digits, 4);
        }
        // Only paramID's nullability is checked.
        if (c == 1) {
            EXPECT_EQ(nullable, SQL_NO_NULLS);
        }
    }
}

TEST_F(CatalogTest, BoundParametersWriteAndReadRows)
{
    // Both values are passed as text although pkgType and pkgID are integers; the single expected
    // row shows the comparison still selects only pkgType 3 with pkgID above 1.
    auto rows = conn.query("SELECT pkgUserName FROM _Packages WHERE pkgType = ? AND pkgID > ?",
                           {QVariant("3"), QVariant("1")});
    ASSERT_TRUE(rows) << conn.lastErrorText().toStdString();
    EXPECT_EQ(*rows, (QList<Row>{{"Payroll"}}));
    // A null QVariant writes SQL NULL into the nullable pkgChanging, and the apostrophe in "It's
    // new" travels as a bound value, with no quoting in the SQL text.
    ASSERT_TRUE(conn.query("UPDATE _Packages SET pkgChanging = ?, pkgUserName = ? WHERE pkgID = ?",
                           {QVariant(), QVariant("It's new"), QVariant("2")}))
        << conn.lastErrorText().toStdString();
    // Rows affected by the UPDATE: only pkgID 2.
    EXPECT_EQ(conn.rowCount(), 1);
    rows = conn.query("SELECT pkgChanging, pkgUserName FROM _Packages WHERE pkgID = 2");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_TRUE(rows->at(0).at(0).isNull());
    EXPECT_EQ(rows->at(0).at(1), QVariant("It's new"));
}
