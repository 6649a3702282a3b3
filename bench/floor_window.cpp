// The start-up floors: bare Qt programs that show one window and report when
// it is on screen, the same way the console's benchmark child does.
//
//   floor_window                          one empty window
//   floor_window text odbc CONN SQL...    one window with a line of text, shown
//                                         after a login through bare ODBC in
//                                         manual commit at read committed and the
//                                         given statements, every row fetched
//
// The second is what any console of this kind pays at least: the font
// database that the first text needs, the driver loaded into a fresh process,
// the login and the reads.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>

namespace {

bool runStatements(const char* connection, char** sql, int count)
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return false;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    bool ok =
        SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)) &&
        SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr,
                                       reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection)),
                                       SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)) &&
        SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION,
                                        reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_COMMITTED), 0)) &&
        SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
    for (int i = 0; ok && i < count; ++i) {
        SQLHSTMT st = SQL_NULL_HSTMT;
        ok = SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st)) &&
             SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(sql[i]), SQL_NTS));
        SQLSMALLINT columns = 0;
        SQLNumResultCols(st, &columns);
        char buf[512];
        while (ok && SQL_SUCCEEDED(SQLFetch(st)))
            for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
                SQLLEN ind = 0;
                SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &ind);
            }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    if (dbc != SQL_NULL_HDBC) {
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(640, 480);
    int next = 1;
    if (next < argc && std::strcmp(argv[next], "text") == 0) {
        new QLabel(QStringLiteral("Active application sessions"), &window);
        ++next;
    }
    if (next + 1 < argc && std::strcmp(argv[next], "odbc") == 0) {
        if (!runStatements(argv[next + 1], argv + next + 2, argc - next - 2)) {
            fprintf(stderr, "floor_window: the login or a statement failed\n");
            return 1;
        }
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    printf("shown\n");
    fflush(stdout);
    return 0;
}
