// Per-login object permissions: a denied statement fails as on SQL Server
// (error 229) and changes nothing, and HAS_PERMS_BY_NAME tells the same
// without running anything.
#include "TestServer.h"

#include <gtest/gtest.h>

using namespace kx::test;

namespace {

// Each test gets its own server loaded from sample.sql with an extra login "other:pw". SetUp opens
// one connection as the default login and one as "other" on database demo.
class PermissionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
        ASSERT_TRUE(kx.connect(server.connectionString())) << kx.lastErrorText().toStdString();
        ASSERT_TRUE(other.connect(server.connectionString("demo", "other", "pw")))
            << other.lastErrorText().toStdString();
    }

    // The options come from an immediately invoked lambda because the server is built in the
    // member initializer. Members are built in declaration order, so the server exists before
    // SetUp uses it.
    TestServer server{[] {
        TestServerOptions o;
        o.logins << QStringLiteral("other:pw");
        o.initScripts << TestServer::scriptPath("sample.sql");
        return o;
    }()};
    OdbcConnection kx;
    OdbcConnection other;
};

TEST_F(PermissionsTest, ADeniedStatementFailsWithError229AndChangesNothing)
{
    // "KX" and "_params" differ in case from the login and table used below, yet the UPDATE on
    // _Params is denied. So the deny matches names case-insensitively.
    ASSERT_TRUE(server.deny("KX", "UPDATE", "_params"));
    ASSERT_TRUE(server.deny("kx", "SELECT", "_Packages"));
    // The denied text is matched with contains, so a prefix is enough. An empty string means the
    // statement must run for kx.
    const struct
    {
        const char* sql;
        const char* denied; // empty: allowed
    } cases[] = {
        {"UPDATE _Params SET paramValNum = 11 WHERE paramGroup=0 AND paramCode=1",
         "The UPDATE permission was denied on the object '_Params', database 'demo', schema "
         "'dbo'."},
        {"UPDATE dbo.[_Params] SET paramValText = 'x'", "The UPDATE permission was denied"},
        {"SELECT COUNT(*) FROM _Packages", "The SELECT permission was denied on the object "
                                           "'_Packages', database 'demo', schema 'dbo'."},
        {"SELECT p.pkgID FROM _Params a JOIN _Packages p ON 1=1", "The SELECT permission"},
        {"SELECT COUNT(*) FROM _Params", ""},
        {"UPDATE _Packages SET pkgChanging = 0 WHERE 1=0", ""},
        {"INSERT INTO _AppSessions (aseUser, aseStartTime, aseLastActivityTime) VALUES ('x', "
         "GETDATE(), GETDATE())",
         ""},
    };
    for (const auto& c : cases) {
        // A statement must run exactly when no denial is expected. For a denied one, the native
        // code and the message are checked too.
        const bool ran = kx.exec(QLatin1String(c.sql));
        EXPECT_EQ(ran, !*c.denied) << c.sql << ": " << kx.lastErrorText().toStdString();
        if (*c.denied) {
            EXPECT_EQ(kx.lastError().native, 229) << c.sql;
            EXPECT_TRUE(kx.lastError().message.contains(QLatin1String(c.denied)))
                << kx.lastError().message.toStdString();
        }
        // Another login is not concerned.
        EXPECT_TRUE(other.exec(QLatin1String(c.sql)))
            << c.sql << ": " << other.lastErrorText().toStdString();
    }
    // Only other's unfiltered UPDATE dbo.[_Params] SET paramValText = 'x' set that value. So the
    // count of 3 is every _Params row, and it shows kx's denied copy changed nothing.
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM _Params WHERE paramValText = 'x'")->toInt(), 3)
        << "the other login's update ran";
    ASSERT_TRUE(other.exec("UPDATE _Params SET paramValText = 'kept'"));
    // kx's UPDATE is still denied here. All three rows must keep the value written through other.
    EXPECT_FALSE(kx.exec("UPDATE _Params SET paramValText = 'lost'"));
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM _Params WHERE paramValText = 'kept'")->toInt(), 3);

    // grant lifts the earlier deny, after which the same kind of UPDATE runs for kx.
    ASSERT_TRUE(server.grant("kx", "UPDATE", "_Params"));
    EXPECT_TRUE(kx.exec("UPDATE _Params SET paramValText = 'now'"))
        << kx.lastErrorText().toStdString();
}

TEST_F(PermissionsTest, HasPermsByNameAnswersWithoutRunningAnything)
{
    ASSERT_TRUE(server.deny("kx", "UPDATE", "_Params"));
    // The log is cleared so that the scan at the end sees only the statements of this test.
    ASSERT_TRUE(server.clearLog());
    // Each case gives the expected result per login. Integers convert to QVariant, and a default
    // QVariant stands for SQL NULL.
    const struct
    {
        const char* arguments;
        QVariant kx; // null: NULL
        QVariant other;
    } cases[] = {
        {"'_Params', 'OBJECT', 'UPDATE'", 0, 1},
        {"'dbo._Params', 'OBJECT', 'update'", 0, 1},
        {"'[demo].[dbo].[_Params]', 'OBJECT', 'UPDATE'", 0, 1},
        {"'_Params', 'OBJECT', 'SELECT'", 1, 1},
        {"'_Packages', 'OBJECT', 'UPDATE'", 1, 1},
        {"'_Packages', 'OBJECT', 'UPDATE', 'pkgChanging', 'COLUMN'", 1, 1},
        // No such object, no such permission, no class: NULL.
        {"'XParams', 'OBJECT', 'UPDATE'", QVariant(), QVariant()},
        {"'_Params', 'OBJECT', 'FLY'", QVariant(), QVariant()},
        {"'_Params', NULL, 'UPDATE'", QVariant(), QVariant()},
    };
    for (const auto& c : cases) {
        const QString sql = QStringLiteral("SELECT HAS_PERMS_BY_NAME(%1)").arg(c.arguments);
        // Every case is asked on both connections; the pair holds the connection and its expected
        // value.
        for (auto [conn, expected] : {std::pair{&kx, c.kx}, std::pair{&other, c.other}}) {
            const auto v = conn->scalar(sql);
            ASSERT_TRUE(v.has_value())
                << c.arguments << ": " << conn->lastErrorText().toStdString();
            // Nullness is compared first. A number is compared only when one is expected.
            EXPECT_EQ(v->isNull(), expected.isNull()) << c.arguments;
            if (!expected.isNull()) {
                EXPECT_EQ(v->toInt(), expected.toInt()) << c.arguments;
            }
        }
    }
    // Every argument list has 'UPDATE' followed by a quote. So "UPDATE _" could only appear in the
    // log if an actual UPDATE on a table starting with "_" had run.
    for (const QJsonObject& entry : server.log())
        EXPECT_FALSE(entry.value("text").toString().contains("UPDATE _"))
            << entry.value("text").toString().toStdString();
    // With only two arguments the statement must fail, and scalar then returns no value.
    EXPECT_FALSE(kx.scalar("SELECT HAS_PERMS_BY_NAME('_Params', 'OBJECT')").has_value());
}

} // namespace
