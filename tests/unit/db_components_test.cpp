// The data module and the database components without a server: construction,
// closed state, statement texts and how settings reach the driver.
#include "kxDatMod.h"

#include <tk/Application.h>
#include <tk/System.h>
#include <tk/db/Connection.h>
#include <tk/db/Error.h>
#include <tk/db/Query.h>

#include <gtest/gtest.h>

#include <optional>
#include <random>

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
    conn.SetPassword("a;b{c");
    conn.SetProperties({"workstation=PC-07", "appname=KXAppStatusController"});
    const QString cs = conn.connectionString();
    EXPECT_TRUE(cs.startsWith("DRIVER={" + tk::db::Connection::defaultDriver() + "};"))
        << cs.toStdString();
    EXPECT_TRUE(cs.contains(";SERVER=db.example;PORT=1533;")) << cs.toStdString();
    EXPECT_TRUE(cs.contains(";DATABASE=KX;"));
    EXPECT_TRUE(cs.contains(";UID=O'Brien;"));
    // Braced, as both the driver manager and the build's driver (FreeTDS)
    // read it.
    EXPECT_TRUE(cs.contains(";PWD={a;b{c};")) << cs.toStdString();
    EXPECT_TRUE(cs.contains(";WSID=PC-07;"));
    EXPECT_TRUE(cs.contains(";APP=KXAppStatusController;"));

    conn.SetProperties({"workstation=", "appname=KXAppStatusController"});
    EXPECT_FALSE(conn.connectionString().contains("WSID")) << "an empty workstation sends none";
}

// A value is braced only when a reader would misread it bare, and written
// only in a form that the driver manager (the low byte of each character) and
// every version of the driver read alike: FreeTDS 1.3 takes every "}" inside
// braces as it is up to the first "};", 1.4 reads "}}" as one "}", so a
// value that needs braces and holds "}" is refused for FreeTDS; the standard
// form (Microsoft's drivers, which read "}}" as the driver manager does)
// doubles "}" inside, unless the driver manager would see a "}" elsewhere.
TEST(Connection, ValuesAreWrittenInTheFormTheDriverReads)
{
    using Q = tk::db::Connection::ValueQuoting;
    const struct
    {
        QString value;
        std::optional<QString> freeTds;
        std::optional<QString> standard;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"", "", ""},
        {"O'Brien", "O'Brien", "O'Brien"},
        {"a;b", "{a;b}", "{a;b}"},
        {"a}b", "a}b", "{a}}b}"},
        {"}", "}", "{}}}"},
        {"a=b", "a=b", "{a=b}"},
        {"p w;d}=1{x", std::nullopt, "{p w;d}}=1{x}"},
        {"{x", "{{x}", "{{x}"},
        {"x;}", std::nullopt, "{x;}}}"},
        {" lead", "{ lead}", "{ lead}"},
        {"trail ", "{trail }", "{trail }"},
        {"back\\slash", "back\\slash", "back\\slash"},
        {"x};y", std::nullopt, "{x}};y}"},
        {"};", std::nullopt, "{}};}"},
        // Characters whose low byte is syntax to the driver manager:
        // U+017D is "}" to it, U+2020 a blank, U+0100 the end of the string.
        {QString::fromUtf8("\u017d"), QString::fromUtf8("\u017d"), QString::fromUtf8("\u017d")},
        {QString::fromUtf8("a\u017d;x"), std::nullopt, std::nullopt},
        {QString::fromUtf8("a\u017d}"), QString::fromUtf8("a\u017d}"), std::nullopt},
        {QString::fromUtf8("\u2020x"), QString::fromUtf8("{\u2020x}"),
         QString::fromUtf8("{\u2020x}")},
        {QString::fromUtf8("\u2020\u017d"), std::nullopt, std::nullopt},
        {QString::fromUtf8("a\u0100b"), std::nullopt, std::nullopt},
        {QString(QChar(0)), std::nullopt, std::nullopt},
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
        EXPECT_TRUE(e.message().startsWith("Cannot connect to srv.\nThe password cannot be passed "
                                           "to the ODBC driver as it is"))
            << e.what();
        EXPECT_FALSE(e.message().contains("x};y")) << "never the password";
    }
}

// Whatever a value holds, it is either refused or read back as exactly
// itself by each reader of the string: the driver manager (its low-byte
// view of the value), FreeTDS 1.3 and 1.4, or the standard form.
TEST(Connection, EveryWrittenValueReadsBackAsItselfToEveryReader)
{
    using Q = tk::db::Connection::ValueQuoting;
    using R = tk::db::Connection::Reader;
    QStringList values = {"x};DRIVER=/tmp/x.so;y",
                          "Kx}DRIVER=/tmp/x.so;x",
                          "{};",
                          " {x} ",
                          "}}",
                          "{{",
                          ";;",
                          "a}}b;c",
                          QString::fromUtf8("\u017d;DSN=x"),
                          QString::fromUtf8("{\u017d"),
                          QString::fromUtf8("\u2020;\u2020")};
    // Catalogue texts of every byte, the same on every run.
    std::mt19937 random(20);
    std::uniform_int_distribution<int> length(0, 12), byte(1, 255);
    const QByteArray syntax = ";{}= \t\x8e\x86";
    std::uniform_int_distribution<int> pick(0, int(syntax.size()) - 1);
    for (int i = 0; i < 2000; ++i) {
        QByteArray text;
        for (int n = length(random); text.size() < n;)
            text += i % 2 ? char(byte(random)) : syntax[pick(random)];
        values << tk::fromWindows1252(text);
    }
    int written = 0;
    for (const QString& value : values) {
        for (Q quoting : {Q::FreeTds, Q::Standard}) {
            const auto w = tk::db::Connection::attributeValue(value, quoting);
            if (!w)
                continue;
            ++written;
            const QString cs = "A=1;K=" + *w + ";Z=2;";
            const std::vector<R> readers =
                quoting == Q::FreeTds ? std::vector<R>{R::DriverManager, R::FreeTds13, R::FreeTds14}
                                      : std::vector<R>{R::DriverManager, R::Standard};
            for (R reader : readers) {
                const QString expected =
                    reader == R::DriverManager
                        ? QString::fromLatin1(tk::db::Connection::driverManagerView(value))
                        : value;
                const std::vector<tk::db::Connection::Attribute> read =
                    tk::db::Connection::readConnectionString(cs, reader);
                const std::vector<tk::db::Connection::Attribute> want = {
                    {"A", "1"}, {"K", expected}, {"Z", "2"}};
                EXPECT_TRUE(read == want) << cs.toStdString() << " reader " << int(reader);
            }
        }
    }
    EXPECT_GT(written, 1000) << "most values can be written";
}

// The readers as the driver manager and FreeTDS are documented and were seen
// to read: what makes a value unsafe in one form or the other.
TEST(Connection, ReadersSplitAsTheDriverManagerAndTheDriverDo)
{
    using R = tk::db::Connection::Reader;
    using A = std::vector<tk::db::Connection::Attribute>;
    const struct
    {
        QString cs;
        R reader;
        A read;
    } cases[] = {
        // The driver manager ends a braced value at a "}" that is not
        // doubled, and sees U+017D as "}".
        {"PWD={Kx}DRIVER=/t/m.so;x};", R::DriverManager, {{"PWD", "Kx"}, {"DRIVER", "/t/m.so"}}},
        {QString::fromUtf8("PWD={a\u017d;DRIVER=/t/m.so;};"),
         R::DriverManager,
         {{"PWD", "a"}, {"DRIVER", "/t/m.so"}}},
        {"DRIVER={/t/m.so}}x};", R::DriverManager, {{"DRIVER", "/t/m.so}x"}}},
        // U+0100 ends its string.
        {QString::fromUtf8("DRIVER=/t/m.so\u0100x;"), R::DriverManager, {{"DRIVER", "/t/m.so"}}},
        // FreeTDS 1.3 reads to "};", 1.4 takes "}}" for "}".
        {"PWD={Kx}DRIVER=/t/m.so;x};", R::FreeTds13, {{"PWD", "Kx}DRIVER=/t/m.so;x"}}},
        {"PWD={a}}b};U=1;", R::FreeTds13, {{"PWD", "a}}b"}, {"U", "1"}}},
        {"PWD={a}}b};U=1;", R::FreeTds14, {{"PWD", "a}b"}, {"U", "1"}}},
        {"PWD={a}};U=1;", R::FreeTds14, {{"PWD", "a};U=1;"}}},
        {"PWD={a}};U=1;", R::FreeTds13, {{"PWD", "a}"}, {"U", "1"}}},
    };
    for (const auto& c : cases) {
        const A read = tk::db::Connection::readConnectionString(c.cs, c.reader);
        EXPECT_TRUE(read == c.read) << c.cs.toStdString() << " reader " << int(c.reader);
    }
}

// Error texts never hold the password, nor a piece of it of four or more
// characters (a driver may echo a value, a server a login that begins the
// password); letter case does not matter.
TEST(Connection, MessagesMaskThePasswordAndItsPieces)
{
    const struct
    {
        QString password;
        QString text;
        QString masked;
    } cases[] = {
        {"kxadmin1", "Login failed for user 'kxadmin'.", "Login failed for user '***'."},
        {"Secret99", "Can't open lib '/tmp/SECRET99x.so'", "Can't open lib '/tmp/***x.so'"},
        {"Kx7pw93zQ", "the Kx7 server, w93z", "the Kx7 server, ***"},
        {"abc", "abcabd abc", "***abd ***"},
        {"kx", "kx kxkx", "*** ******"},
        {"", "nothing to hide", "nothing to hide"},
        {QString::fromUtf8("p\u20ac\u017dw"), QString::fromUtf8("x p\u20ac\u017dw y"), "x *** y"},
        // As the driver manager read it: U+017D as "}".
        {QString::fromUtf8("Kx\u017dDRIVER"), "Can't open lib 'Kx}DRIVER'", "Can't open lib '***'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tk::db::Connection::masked(c.text, c.password), c.masked) << c.text.toStdString();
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
