// The data module and the database components without a server: construction,
// closed state, statement texts and how settings reach the driver.
#include "kxDatMod.h"

#include <tk/Application.h>
#include <tk/db/Connection.h>
#include <tk/db/Error.h>
#include <tk/db/Query.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

class FakeChooser : public IDbChooser
{
public:
    int count() const override { return int(m_items.size()); }
    void appendItem(const QString&, std::shared_ptr<const TDbInfo> entry) override
    {
        m_items.push_back(std::move(entry));
    }
    const TDbInfo* entryAt(int index) const override
    {
        return index >= 0 && index < count() ? m_items[size_t(index)].get() : nullptr;
    }
    int selectedIndex() const override { return m_selected; }
    void setSelectedIndex(int index) override { m_selected = index < count() ? index : -1; }

private:
    std::vector<std::shared_ptr<const TDbInfo>> m_items;
    int m_selected = -1;
};

TEST(DataModule, ConstructionOpensNothingAndSetsTheListStatements)
{
    QObject owner;
    auto* dm = new TDM(&owner);
    ASSERT_NE(dm->Conn, nullptr);
    EXPECT_FALSE(dm->IsConnected());
    EXPECT_FALSE(dm->Conn->AutoCommit());
    EXPECT_EQ(dm->Conn->TransactIsolationLevel(),
              tk::db::Connection::IsolationLevel::tiReadCommitted);
    EXPECT_FALSE(dm->Conn->LoginPrompt());
    for (tk::db::Query* q : {dm->dstExec, dm->dstAppSessions, dm->dstPackages}) {
        EXPECT_EQ(q->connection(), dm->Conn);
        EXPECT_FALSE(q->Active());
        EXPECT_EQ(q->parent(), dm);
    }
    EXPECT_EQ(dm->dstExec->SQL(), QString());
    EXPECT_EQ(dm->dstAppSessions->SQL(),
              "SELECT aseID,aseUser AS ukxName,aseHostInfo,aseStartTime FROM _AppSessions WHERE "
              "aseLastActivityTime > DATEADD(s,-70,GETDATE()) ORDER BY aseStartTime DESC");
    EXPECT_EQ(dm->dstPackages->SQL(), "SELECT * FROM _Packages WHERE pkgType IN (3, 7)");
    // Closing and freeing a module that never connected is quiet.
    EXPECT_NO_THROW(dm->CloseAll());
    EXPECT_NO_THROW(dm->CloseAll());
    EXPECT_NO_THROW(delete dm);
}

TEST(DataModule, StatementTemplatesAreFilledExactlyAndInOnePass)
{
    EXPECT_EQ(TDM::ReadStatement("paramValNum", 0, 1),
              "SELECT paramValNum FROM _Params WHERE GETDATE() BETWEEN paramValidityFrom AND "
              "paramValidityTo AND paramGroup=0 AND paramCode=1");
    EXPECT_EQ(TDM::WriteStatement("paramValNum", "112", 0, 1),
              "UPDATE _Params SET paramValNum = 112  WHERE GETDATE() BETWEEN paramValidityFrom "
              "AND paramValidityTo AND paramGroup=0 AND paramCode=1");
    // A value that looks like a placeholder stays as it is.
    EXPECT_EQ(TDM::WriteStatement("paramValText", "'%s%d%1'", 0, 3),
              "UPDATE _Params SET paramValText = '%s%d%1'  WHERE GETDATE() BETWEEN "
              "paramValidityFrom AND paramValidityTo AND paramGroup=0 AND paramCode=3");
}

TEST(DataModule, ConnectionParamsOfTheSelectedEntry)
{
    TDM dm(nullptr);
    FakeChooser chooser;
    auto first = std::make_shared<TDbInfo>();
    first->Host = "srv1";
    first->Name = "KX";
    first->Login = "5C14"; // "sa"
    first->Pswd = "5c14";  // "sa" again: each value starts from the key
    auto second = std::make_shared<TDbInfo>();
    second->Host = "srv2";
    second->Name = "Maintenance";
    chooser.appendItem("a", first);
    chooser.appendItem("b", second);

    try {
        dm.GetConnectionParams(chooser);
        FAIL() << "no selection must fail";
    } catch (const std::exception& e) {
        EXPECT_EQ(tk::exceptionText(e), "List index out of bounds (-1)");
    }
    chooser.setSelectedIndex(0);
    EXPECT_EQ(dm.GetConnectionParams(chooser),
              QByteArray("Host=srv1\r\nDatabase=KX\r\nLogin=sa\r\nPswd=sa\r\n"));
    chooser.setSelectedIndex(1);
    EXPECT_EQ(dm.GetConnectionParams(chooser),
              QByteArray("Host=srv2\r\nDatabase=Maintenance\r\nLogin=\r\nPswd=\r\n"));
}

TEST(DataModule, StatementsBeforeAnyConnectFailWithoutReachingAServer)
{
    TDM dm(nullptr);
    EXPECT_THROW(dm.dstAppSessions->Open(), tk::db::Error);
    EXPECT_FALSE(dm.IsConnected());
    EXPECT_FALSE(dm.dstAppSessions->Active());
}

TEST(Connection, HostForms)
{
    struct Case
    {
        QString host;
        QString server;
        QString port;
        bool error;
    };
    const Case cases[] = {
        {"srv", "srv", "", false},
        {"srv,1433", "srv", "1433", false},
        {" srv , 50123 ", "srv", "50123", false},
        {"tcp:srv,1500", "srv", "1500", false},
        {"srv\\SQLEXPRESS", "srv\\SQLEXPRESS", "", false},
        {"127.0.0.1,1", "127.0.0.1", "1", false},
        {"srv,", "srv", "", true},
        {"srv,0", "srv", "", true},
        {"srv,65536", "srv", "", true},
        {"srv,12ab", "srv", "", true},
        {"", "", "", true},
        {",1433", "", "1433", true},
    };
    for (const auto& c : cases) {
        const auto parts = tk::db::Connection::parseHost(c.host);
        EXPECT_EQ(!parts.error.isEmpty(), c.error) << c.host.toStdString();
        if (!c.error) {
            EXPECT_EQ(parts.server, c.server) << c.host.toStdString();
            EXPECT_EQ(parts.port, c.port) << c.host.toStdString();
        }
    }
}

TEST(Connection, SettingsReachTheDriverAsSeparateAttributes)
{
    tk::db::Connection conn;
    conn.SetHostName("db.example,1533");
    conn.SetDatabase("KX");
    conn.SetUser("O'Brien");
    conn.SetPassword("a;b}c");
    conn.SetProperties({"workstation=PC-07", "appname=KXAppStatusController"});
    const QString cs = conn.connectionString();
    EXPECT_TRUE(cs.startsWith("DRIVER={" + tk::db::Connection::defaultDriver() + "};"))
        << cs.toStdString();
    EXPECT_TRUE(cs.contains(";SERVER=db.example;PORT=1533;")) << cs.toStdString();
    EXPECT_TRUE(cs.contains(";DATABASE=KX;"));
    EXPECT_TRUE(cs.contains(";UID=O'Brien;"));
    // Braced in the form the build's driver (FreeTDS) reads: "}" as it is.
    EXPECT_TRUE(cs.contains(";PWD={a;b}c};")) << cs.toStdString();
    EXPECT_TRUE(cs.contains(";WSID=PC-07;"));
    EXPECT_TRUE(cs.contains(";APP=KXAppStatusController;"));

    conn.SetProperties({"workstation=", "appname=KXAppStatusController"});
    EXPECT_FALSE(conn.connectionString().contains("WSID")) << "an empty workstation sends none";
}

// A value is braced only when the driver would misread it bare, in the form
// the driver reads: FreeTDS takes every "}" inside braces as it is up to the
// first "};", the standard form (Microsoft's drivers) doubles "}" inside.
TEST(Connection, ValuesAreWrittenInTheFormTheDriverReads)
{
    using Q = tk::db::Connection::ValueQuoting;
    const struct
    {
        QString value;
        std::optional<QString> freeTds;
        QString standard;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"", "", ""},
        {"O'Brien", "O'Brien", "O'Brien"},
        {"a;b", "{a;b}", "{a;b}"},
        {"a}b", "a}b", "{a}}b}"},
        {"}", "}", "{}}}"},
        {"a=b", "a=b", "{a=b}"},
        {"p w;d}=1{x", "{p w;d}=1{x}", "{p w;d}}=1{x}"},
        {"{x", "{{x}", "{{x}"},
        {"x;}", "{x;}}", "{x;}}}"},
        {" lead", "{ lead}", "{ lead}"},
        {"trail ", "{trail }", "{trail }"},
        {"back\\slash", "back\\slash", "back\\slash"},
        {"x};y", std::nullopt, "{x}};y}"},
        {"};", std::nullopt, "{}};}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tk::db::Connection::attributeValue(c.value, Q::FreeTds), c.freeTds)
            << c.value.toStdString();
        EXPECT_EQ(tk::db::Connection::attributeValue(c.value, Q::Standard), c.standard)
            << c.value.toStdString();
    }
    // The driver's name chooses the form.
    EXPECT_EQ(tk::db::Connection::quotingFor("FreeTDS"), Q::FreeTds);
    EXPECT_EQ(tk::db::Connection::quotingFor("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"),
              Q::FreeTds);
    EXPECT_EQ(tk::db::Connection::quotingFor("ODBC Driver 18 for SQL Server"), Q::Standard);

    tk::db::Connection conn;
    conn.SetDriver("ODBC Driver 18 for SQL Server");
    conn.SetHostName("srv");
    conn.SetUser("kx");
    conn.SetPassword("x};y");
    EXPECT_TRUE(conn.connectionString().contains(";PWD={x}};y};"));
    conn.SetDriver("FreeTDS");
    try {
        conn.connectionString();
        FAIL() << "FreeTDS cannot be given \"};\"";
    } catch (const tk::db::Error& e) {
        EXPECT_TRUE(e.message().contains("The password holds \"};\"")) << e.what();
        EXPECT_FALSE(e.message().contains("x};y")) << "never the password";
    }
}

TEST(Query, OnlySingleTableSelectsCanBeWrittenBack)
{
    const std::pair<QString, QString> cases[] = {
        {"SELECT * FROM _Packages WHERE pkgType IN (3, 7)", "_Packages"},
        {"select a, b from dbo.[My Table] order by a", "dbo.[My Table]"},
        {"SELECT * FROM _Packages", "_Packages"},
        {"SELECT * FROM a JOIN b ON a.x=b.x", ""},
        {"SELECT * FROM a, b", ""},
        {"SELECT * FROM a WHERE x IN (SELECT y FROM b)", ""},
        {"UPDATE _Packages SET pkgChanging=0", ""},
    };
    for (const auto& [sql, table] : cases) {
        tk::db::Query q;
        q.SetSQL(sql);
        EXPECT_EQ(q.updateTable(), table) << sql.toStdString();
    }
}

} // namespace
