// The data module against the loopback server through the real driver: the
// login, the transaction model, the parameter store, its error boxes and the
// requests each operation costs on the wire.
#include "DialogAnswerer.h"
#include "TestServer.h"
#include "kxDatMod.h"
#include "kxUtils.h"

#include <tk/Application.h>
#include <tk/Dialogs.h>
#include <tk/System.h>
#include <tk/db/Connection.h>
#include <tk/db/Error.h>
#include <tk/db/Query.h>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using kx::test::OdbcConnection;
using kx::test::TestServer;
using kx::test::TestServerOptions;

TestServerOptions sampleOptions()
{
    TestServerOptions o;
    o.logins << QStringLiteral("O'Brien:it's'; --");
    o.initScripts = {TestServer::scriptPath(QStringLiteral("schema.sql")),
                     TestServer::scriptPath(QStringLiteral("sample.sql"))};
    return o;
}

class DataModuleOnServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
        ASSERT_TRUE(other.connect(server.connectionString()))
            << other.lastErrorText().toStdString();
        // The console's sink: the modal "Error" box.
        dm.SetErrorSink(&tk::showErrorBox);
    }

    QByteArray params(const QByteArray& login = "kx", const QByteArray& password = "secret") const
    {
        return "Host=127.0.0.1," + QByteArray::number(server.port()) +
               "\r\nDatabase=demo\r\nLogin=" + login + "\r\nPswd=" + password + "\r\n";
    }

    // Requests of the data module's sessions since the log was cleared (the
    // second session's requests are left out).
    QList<QJsonObject> requestsOf(const QString& app = QStringLiteral("KXAppStatusController"))
    {
        QList<int> sessions;
        QList<QJsonObject> result;
        for (const QJsonObject& o : server.log()) {
            const int session = o.value("session").toInt();
            if (o.value("event").toString() == "login" && o.value("app").toString() == app)
                sessions << session;
        }
        for (const QJsonObject& o : requestLog) {
            Q_UNUSED(o);
        }
        for (const QJsonObject& o : server.log()) {
            if (o.value("event").toString() == "request" &&
                sessions.contains(o.value("session").toInt()))
                result << o;
        }
        return result;
    }

    // Requests logged after `mark` entries of the log, for every session of
    // the data module.
    QStringList requestTextsSince(qsizetype mark)
    {
        const QList<QJsonObject> all = server.log();
        QList<int> sessions;
        for (const QJsonObject& o : all) {
            if (o.value("event").toString() == "login" &&
                o.value("app").toString() == "KXAppStatusController")
                sessions << o.value("session").toInt();
        }
        QStringList texts;
        for (qsizetype i = mark; i < all.size(); ++i) {
            const QJsonObject& o = all[i];
            if (o.value("event").toString() == "request" &&
                sessions.contains(o.value("session").toInt()))
                texts << o.value("text").toString();
        }
        return texts;
    }
    qsizetype logMark() { return server.log().size(); }

    QVariant otherValue(const QString& sql)
    {
        const auto v = other.scalar(sql);
        EXPECT_TRUE(v.has_value()) << other.lastErrorText().toStdString();
        return v.value_or(QVariant());
    }
    QVariant statusSeenByOthers()
    {
        return otherValue("SELECT paramValNum FROM _Params WHERE GETDATE() BETWEEN "
                          "paramValidityFrom AND paramValidityTo AND paramGroup=0 AND paramCode=1");
    }

    TestServer server{sampleOptions()};
    OdbcConnection other;
    DialogAnswerer boxes;
    TDM dm{nullptr};
    QList<QJsonObject> requestLog;
};

TEST_F(DataModuleOnServer, LoginCarriesWorkstationAndApplicationAndOpensReadCommitted)
{
    const qsizetype mark = logMark();
    dm.ConnectTo(params());
    ASSERT_TRUE(dm.IsConnected());

    QList<QJsonObject> logins;
    for (const QJsonObject& o : server.log()) {
        if (o.value("event").toString() == "login" &&
            o.value("app").toString() == "KXAppStatusController")
            logins << o;
    }
    ASSERT_EQ(logins.size(), 1);
    const QByteArray computer = tk::ComputerName();
    ASSERT_LE(computer.size(), 15);
    EXPECT_EQ(logins[0].value("workstation").toString(), QString::fromLatin1(computer));
    EXPECT_EQ(logins[0].value("user").toString(), "kx");
    EXPECT_EQ(logins[0].value("database").toString(), "demo");
    EXPECT_TRUE(logins[0].value("ok").toBool());
    // Host and port arrive apart: no stray comma or NUL in the server name.
    EXPECT_EQ(logins[0].value("server").toString(), "127.0.0.1");

    const QStringList opened = requestTextsSince(mark);
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_EQ(opened.front(), "SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
    EXPECT_TRUE(opened.contains("TM_BEGIN_XACT")) << opened.join(" | ").toStdString();
    EXPECT_TRUE(boxes.seen().empty());
}

TEST_F(DataModuleOnServer, ACatalogueEntryWrittenByKxdbiniConnects)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("DB.ini");
    QProcess tool;
    tool.start(QStringLiteral(KXDBINI_PATH),
               {"add", ini, "--host", QStringLiteral("127.0.0.1,%1").arg(server.port()), "--name",
                "demo", "--alias", "Test rig", "--login", "kx", "--password", "secret"});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    struct Chooser : IDbChooser
    {
        std::vector<std::shared_ptr<const TDbInfo>> items;
        int selected = -1;
        int count() const override { return int(items.size()); }
        void appendItem(const QString&, std::shared_ptr<const TDbInfo> e) override
        {
            items.push_back(std::move(e));
        }
        const TDbInfo* entryAt(int i) const override
        {
            return i >= 0 && i < count() ? items[size_t(i)].get() : nullptr;
        }
        int selectedIndex() const override { return selected; }
        void setSelectedIndex(int i) override { selected = i < count() ? i : -1; }
    } chooser;
    dm.LoadDatabaseListFrom(ini, chooser);
    dm.ConnectTo(dm.GetConnectionParams(chooser));
    EXPECT_TRUE(dm.IsConnected());
    bool seen = false;
    for (const QJsonObject& o : server.log()) {
        if (o.value("event").toString() == "login" && o.value("user").toString() == "kx" &&
            o.value("app").toString() == "KXAppStatusController" &&
            o.value("workstation").toString() == QString::fromLatin1(tk::ComputerName()))
            seen = o.value("ok").toBool();
    }
    EXPECT_TRUE(seen);
}

TEST_F(DataModuleOnServer, StatusWriteIsTwoRequestsAndCommitsAtOnceAndAReadIsOne)
{
    dm.ConnectTo(params());
    ASSERT_EQ(dm.GetAppStatus(), 0);

    qsizetype mark = logMark();
    dm.SetAppStatus(112);
    EXPECT_EQ(requestTextsSince(mark),
              QStringList({"UPDATE _Params SET paramValNum = 112  WHERE GETDATE() BETWEEN "
                           "paramValidityFrom AND paramValidityTo AND paramGroup=0 AND paramCode=1",
                           "TM_COMMIT_XACT BEGIN_XACT"}));
    EXPECT_EQ(statusSeenByOthers().toDouble(), 112.0);

    mark = logMark();
    EXPECT_EQ(dm.GetAppStatus(), 112);
    EXPECT_EQ(requestTextsSince(mark).size(), 1);

    mark = logMark();
    EXPECT_EQ(dm.GetExceptedUser(), "admin");
    EXPECT_EQ(requestTextsSince(mark).size(), 1);
    EXPECT_TRUE(boxes.seen().empty());
}

TEST_F(DataModuleOnServer, AStoredStatusAbove255ReadsAsItsLow8Bits)
{
    ASSERT_TRUE(other.exec("UPDATE _Params SET paramValNum=300 WHERE paramGroup=0 AND paramCode=1 "
                           "AND paramValidityTo > '2050-01-01'"))
        << other.lastErrorText().toStdString();
    dm.ConnectTo(params());
    EXPECT_EQ(dm.GetAppStatus(), 300 & 0xFF);
}

TEST_F(DataModuleOnServer, PostedPackageTickIsWrittenBackByKeyAndCommittedWithTheNextWrite)
{
    dm.ConnectTo(params());
    tk::db::Query& packages = *dm.dstPackages;
    packages.Open();
    ASSERT_EQ(packages.RecordCount(), 4); // types 3 and 7 of the sample
    const int id = packages.FieldByName("pkgID").toInt();
    EXPECT_EQ(packages.FieldByName("pkgChanging"), QVariant(false));

    const qsizetype mark = logMark();
    packages.SetFieldValue("pkgChanging", true);
    EXPECT_EQ(packages.state(), tk::db::Query::State::dsEdit);
    // A pending edit is posted by the status write before its UPDATE.
    dm.SetAppStatus(12);
    EXPECT_EQ(packages.state(), tk::db::Query::State::dsBrowse);
    const QStringList sent = requestTextsSince(mark);
    ASSERT_GE(sent.size(), 3) << sent.join(" | ").toStdString();
    EXPECT_EQ(sent[sent.size() - 3],
              QStringLiteral("UPDATE _Packages SET [pkgChanging]=1 WHERE [pkgID]=%1").arg(id));
    EXPECT_EQ(sent.back(), "TM_COMMIT_XACT BEGIN_XACT");
    EXPECT_EQ(otherValue(QStringLiteral("SELECT pkgChanging FROM _Packages WHERE pkgID=%1").arg(id))
                  .toInt(),
              1);

    // Key columns are asked for once per table and connection.
    const qsizetype again = logMark();
    packages.Next();
    packages.SetFieldValue("pkgChanging", false);
    packages.Post();
    const QStringList second = requestTextsSince(again);
    EXPECT_EQ(second.size(), 1) << second.join(" | ").toStdString();
}

TEST_F(DataModuleOnServer, APostThatFindsNoRowKeepsTheEditAndCancelRestoresIt)
{
    dm.ConnectTo(params());
    tk::db::Query& packages = *dm.dstPackages;
    packages.Open();
    const int id = packages.FieldByName("pkgID").toInt();
    ASSERT_TRUE(other.exec(QStringLiteral("DELETE FROM _Packages WHERE pkgID=%1").arg(id)));
    packages.SetFieldValue("pkgChanging", true);
    EXPECT_THROW(packages.Post(), tk::db::Error);
    EXPECT_EQ(packages.state(), tk::db::Query::State::dsEdit);
    EXPECT_EQ(packages.FieldByName("pkgChanging"), QVariant(true)) << "the change is not lost";
    packages.Cancel();
    EXPECT_EQ(packages.state(), tk::db::Query::State::dsBrowse);
    EXPECT_EQ(packages.FieldByName("pkgChanging"), QVariant(false));
    // A failed post of the pending row stops the status write before its UPDATE.
    packages.SetFieldValue("pkgChanging", true);
    EXPECT_THROW(dm.SetAppStatus(12), tk::db::Error);
    EXPECT_EQ(statusSeenByOthers().toDouble(), 0.0);
    EXPECT_TRUE(boxes.seen().empty());
}

TEST_F(DataModuleOnServer, CodeZeroClearsEveryPackageFlagInItsOwnCommitAndRefreshesTheList)
{
    dm.ConnectTo(params());
    dm.dstPackages->Open();
    ASSERT_TRUE(server.failNext(50000, "^UPDATE _Params", "status row locked"));
    dm.SetAppStatus(0);
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(otherValue("SELECT COUNT(*) FROM _Packages WHERE pkgChanging<>0").toInt(), 0);
    EXPECT_EQ(dm.dstPackages->state(), tk::db::Query::State::dsBrowse);
    for (int row = 0; row < dm.dstPackages->RecordCount(); ++row) {
        const QVariant flag = dm.dstPackages->value(row, dm.dstPackages->FieldIndex("pkgChanging"));
        EXPECT_FALSE(flag.toBool()) << row;
    }
}

TEST_F(DataModuleOnServer, AFailingWriteRollsBackEarlierWorkAndShowsTheError)
{
    dm.ConnectTo(params());
    tk::db::Query& packages = *dm.dstPackages;
    packages.Open();
    const int id = packages.FieldByName("pkgID").toInt();
    packages.SetFieldValue("pkgChanging", true);
    packages.Post();

    ASSERT_TRUE(server.failNext(50000, "^UPDATE _Params", "Simulated failure"));
    const qsizetype mark = logMark();
    dm.SetAppStatus(12);
    ASSERT_EQ(boxes.seen().size(), 1u);
    const auto& box = boxes.seen().front();
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.icon, int(QMessageBox::Critical));
    EXPECT_EQ(box.buttons, QStringList{"OK"});
    // The driver's text as it is: no full stop added.
    EXPECT_TRUE(box.text.endsWith("Simulated failure")) << box.text.toStdString();
    EXPECT_TRUE(requestTextsSince(mark).contains("TM_ROLLBACK_XACT BEGIN_XACT"))
        << requestTextsSince(mark).join(" | ").toStdString();

    EXPECT_EQ(statusSeenByOthers().toDouble(), 0.0);
    EXPECT_EQ(otherValue(QStringLiteral("SELECT pkgChanging FROM _Packages WHERE pkgID=%1").arg(id))
                  .toInt(),
              0);
    EXPECT_TRUE(dm.IsConnected());
    // A fresh transaction is open: the next write works.
    boxes.clear();
    dm.SetAppStatus(11);
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_EQ(statusSeenByOthers().toDouble(), 11.0);
}

TEST_F(DataModuleOnServer, ErrorsGoToTheGivenSinkAndNoBoxOpens)
{
    // A command-line tool hands its own sink: each caught error reaches it
    // once, with the driver's text, and no window is needed.
    QStringList reported;
    dm.SetErrorSink([&](const QString& text) { reported << text; });
    dm.ConnectTo(params());

    ASSERT_TRUE(server.failNext(50001, "^SELECT param", "read refused"));
    EXPECT_EQ(dm.GetAppStatus(), 255);
    ASSERT_TRUE(server.failNext(50000, "^UPDATE _Params", "write refused"));
    EXPECT_FALSE(dm.ExecStatement(TDM::WriteStatement("paramValNum", "11", 0, 1)));
    dm.SetExceptedUser(QString::fromUtf8("\u0416"));

    ASSERT_EQ(reported.size(), 3) << reported.join(" | ").toStdString();
    EXPECT_TRUE(reported[0].endsWith("read refused")) << reported[0].toStdString();
    EXPECT_TRUE(reported[1].endsWith("write refused")) << reported[1].toStdString();
    EXPECT_TRUE(reported[2].contains(QString::fromUtf8("\u0416"))) << reported[2].toStdString();
    EXPECT_TRUE(boxes.seen().empty());
}

TEST_F(DataModuleOnServer, AFailingReadShowsTheErrorAndKeepsTheTransaction)
{
    dm.ConnectTo(params());
    tk::db::Query& packages = *dm.dstPackages;
    packages.Open();
    const int id = packages.FieldByName("pkgID").toInt();
    packages.SetFieldValue("pkgChanging", true);
    packages.Post();

    struct Case
    {
        const char* name;
        std::function<void()> read;
    };
    const Case cases[] = {
        {"SelectInteger",
         [&] { EXPECT_EQ(dm.SelectInteger("SELECT paramValNum FROM _Params"), -1); }},
        {"GetAppStatus", [&] { EXPECT_EQ(dm.GetAppStatus(), 255); }},
        {"GetExceptedUser", [&] { EXPECT_EQ(dm.GetExceptedUser(), QString()); }},
        {"SelectText",
         [&] { EXPECT_EQ(dm.SelectText("SELECT paramValText FROM _Params"), QString()); }},
    };
    for (const Case& c : cases) {
        boxes.clear();
        ASSERT_TRUE(server.failNext(50001, "^SELECT param", "read refused"));
        const qsizetype mark = logMark();
        c.read();
        ASSERT_EQ(boxes.seen().size(), 1u) << c.name;
        EXPECT_EQ(boxes.seen().front().title, "Error") << c.name;
        EXPECT_TRUE(boxes.seen().front().text.endsWith("read refused")) << c.name;
        const QStringList sent = requestTextsSince(mark);
        EXPECT_EQ(sent.size(), 1) << c.name << ": " << sent.join(" | ").toStdString();
        EXPECT_FALSE(dm.dstExec->Active()) << c.name;
    }
    // The posted tick survived the failed reads and commits with the next write.
    boxes.clear();
    dm.SetAppStatus(12);
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_EQ(otherValue(QStringLiteral("SELECT pkgChanging FROM _Packages WHERE pkgID=%1").arg(id))
                  .toInt(),
              1);
}

TEST_F(DataModuleOnServer, NoValidParamsRowReadsZeroAndEmptyAndWritesChangeNothing)
{
    ASSERT_TRUE(server.setClock(QDateTime(QDate(2150, 1, 1), QTime(12, 0))));
    dm.ConnectTo(params());
    EXPECT_EQ(dm.GetAppStatus(), 0);
    EXPECT_EQ(dm.GetExceptedUser(), QString());
    dm.SetAppStatus(12);
    dm.SetExceptedUser("someone");
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_EQ(otherValue("SELECT COUNT(*) FROM _Params WHERE paramValNum=12 OR "
                         "paramValText='someone'")
                  .toInt(),
              0);
}

TEST_F(DataModuleOnServer, ExceptedUserIsStoredAndReadBackUnchanged)
{
    dm.ConnectTo(params());
    const QString logins[] = {
        "O'Brien",
        "x'; UPDATE _Params SET paramValNum=99 WHERE 1=1; --",
        "''",
        "d\u00f6rte",
    };
    for (const QString& login : logins) {
        dm.SetExceptedUser(login);
        EXPECT_EQ(dm.GetExceptedUser(), login);
        EXPECT_EQ(otherValue("SELECT paramValText FROM _Params WHERE paramGroup=0 AND "
                             "paramCode=3 AND paramValidityTo > '2050-01-01'")
                      .toString(),
                  login);
    }
    EXPECT_EQ(statusSeenByOthers().toDouble(), 0.0) << "the injection attempt ran nothing";
    dm.SetExceptedUser(QString());
    EXPECT_TRUE(otherValue("SELECT paramValText FROM _Params WHERE paramGroup=0 AND paramCode=3 "
                           "AND paramValidityTo > '2050-01-01'")
                    .isNull());
    EXPECT_EQ(dm.GetExceptedUser(), QString());
    EXPECT_TRUE(boxes.seen().empty());
}

TEST_F(DataModuleOnServer, AnOddLoginConnectsWithItsCredentialsUnchanged)
{
    dm.ConnectTo(params("O'Brien", "it's'; --"));
    EXPECT_TRUE(dm.IsConnected());
    EXPECT_EQ(dm.GetAppStatus(), 0);
}

TEST_F(DataModuleOnServer, ARefusedLoginFailsWithTheDriversMessageAndKeepsTheSettings)
{
    try {
        dm.ConnectTo(params("kx", "wrong"));
        FAIL() << "a wrong password must fail";
    } catch (const tk::db::Error& e) {
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_TRUE(e.message().contains("Login failed")) << e.message().toStdString();
    }
    EXPECT_FALSE(dm.IsConnected());
    EXPECT_EQ(dm.Conn->Password(), "wrong");
    // A later use retries with the same settings, and fails the same way.
    EXPECT_EQ(dm.GetAppStatus(), 255);
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_TRUE(boxes.seen().front().text.contains("Login failed"));
}

TEST_F(DataModuleOnServer, ReconnectsOnDemandAfterTheServerDroppedTheConnection)
{
    dm.ConnectTo(params());
    ASSERT_EQ(dm.GetAppStatus(), 0);
    dm.dstAppSessions->Open();
    ASSERT_TRUE(server.dropAll());

    // The first use finds the link gone: it reports it and closes everything.
    EXPECT_EQ(dm.GetAppStatus(), 255);
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_FALSE(dm.IsConnected());
    EXPECT_FALSE(dm.dstAppSessions->Active());

    // The next one opens again with the last settings.
    boxes.clear();
    dm.dstAppSessions->Open();
    EXPECT_TRUE(dm.IsConnected());
    EXPECT_GT(dm.dstAppSessions->RecordCount(), 0);
    dm.SetAppStatus(5);
    EXPECT_TRUE(boxes.seen().empty());
    // The drop took the second session too.
    other.disconnect();
    ASSERT_TRUE(other.connect(server.connectionString()));
    EXPECT_EQ(statusSeenByOthers().toDouble(), 5.0);
}

TEST_F(DataModuleOnServer, ConnectToAClosedPortFailsWithinTheLoginTimeout)
{
    ASSERT_TRUE(server.stopListening());
    QElapsedTimer t;
    t.start();
    try {
        dm.ConnectTo(params());
        FAIL() << "nobody listens";
    } catch (const tk::db::Error& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    // A guard against hanging, not a speed measurement.
    EXPECT_LT(t.elapsed(), (dm.Conn->LoginTimeout() + 10) * 1000);
    EXPECT_FALSE(dm.IsConnected());
    EXPECT_TRUE(boxes.seen().empty()) << "ConnectTo reports to its caller, not in a box";
}

TEST(DataModuleLogin, AHostThatNeverAnswersTheLoginFailsWithinTheLoginTimeout)
{
    // The bound itself is the data module's (15 s, see the next test); one
    // second shows that the driver keeps to it without making the suite wait.
    // A loopback listener that never accepts: the kernel completes the TCP
    // handshake, then nothing ever answers, as with a hung server.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const QByteArray params = "Host=127.0.0.1," + QByteArray::number(ntohs(addr.sin_port)) +
                              "\r\nDatabase=demo\r\nLogin=kx\r\nPswd=secret\r\n";

    DialogAnswerer boxes;
    TDM dm(nullptr);
    dm.Conn->SetLoginTimeout(1);
    QElapsedTimer t;
    t.start();
    try {
        dm.ConnectTo(params);
        ADD_FAILURE() << "nobody answers";
    } catch (const tk::db::Error& e) {
        EXPECT_TRUE(e.message().startsWith("Cannot connect to 127.0.0.1,")) << e.what();
    }
    // A guard against hanging, not a speed measurement.
    EXPECT_LT(t.elapsed(), 11 * 1000);
    EXPECT_FALSE(dm.IsConnected());
    EXPECT_TRUE(boxes.seen().empty());
    ::close(fd);
}

// SQL Server's clients wait 15 s for a login: links over a VPN and
// "host\instance" lookups take more than a few seconds.
TEST_F(DataModuleOnServer, ALoginSlowerThanFiveSecondsStillConnects)
{
    ASSERT_TRUE(server.delayLogins(5500));
    QElapsedTimer t;
    t.start();
    EXPECT_NO_THROW(dm.ConnectTo(params()));
    EXPECT_GE(t.elapsed(), 5500);
    EXPECT_TRUE(dm.IsConnected());
    EXPECT_EQ(dm.Conn->LoginTimeout(), TDM::LoginTimeout);
    EXPECT_EQ(TDM::LoginTimeout, 15);
}

TEST_F(DataModuleOnServer, ConnectToAgainDropsUncommittedWork)
{
    dm.ConnectTo(params());
    dm.dstPackages->Open();
    const int id = dm.dstPackages->FieldByName("pkgID").toInt();
    dm.dstPackages->SetFieldValue("pkgChanging", true);
    dm.dstPackages->Post();
    dm.ConnectTo(params());
    EXPECT_FALSE(dm.dstPackages->Active());
    EXPECT_EQ(otherValue(QStringLiteral("SELECT pkgChanging FROM _Packages WHERE pkgID=%1").arg(id))
                  .toInt(),
              0);
    dm.CloseAll();
    EXPECT_FALSE(dm.IsConnected());
    EXPECT_NO_THROW(dm.CloseAll());
}

TEST_F(DataModuleOnServer, SessionsQueryListsOnlyRecentActivity)
{
    ASSERT_TRUE(server.freezeClock());
    const QDateTime now = server.clock();
    ASSERT_TRUE(other.exec("DELETE FROM _AppSessions"));
    const auto at = [&](int secondsBack) {
        return now.addSecs(-secondsBack).toString("yyyy-MM-dd HH:mm:ss.zzz");
    };
    for (const auto& [user, back] : {std::pair{"exactly70", 70}, {"within69", 69}, {"old", 500}}) {
        ASSERT_TRUE(other.exec(QStringLiteral("INSERT INTO _AppSessions (aseUser, aseHostInfo, "
                                              "aseStartTime, aseLastActivityTime) VALUES ('%1', "
                                              "'h', '%2', '%3')")
                                   .arg(user, at(1000 + back), at(back))))
            << other.lastErrorText().toStdString();
    }
    dm.ConnectTo(params());
    dm.dstAppSessions->Open();
    ASSERT_EQ(dm.dstAppSessions->RecordCount(), 1);
    EXPECT_EQ(dm.dstAppSessions->FieldByName("ukxName").toString(), "within69");
    EXPECT_EQ(dm.dstAppSessions->FieldNames(),
              QStringList({"aseID", "ukxName", "aseHostInfo", "aseStartTime"}));
}

// --- credentials ---

QByteArray paramsFor(int port, const QByteArray& login, const QByteArray& password)
{
    return "Host=127.0.0.1," + QByteArray::number(port) + "\r\nDatabase=demo\r\nLogin=" + login +
           "\r\nPswd=" + password + "\r\n";
}

// Logins and passwords as the catalogue holds them (Windows-1252 bytes 0x20
// to 0xFF, 1 to 128 of them) reach the server unchanged through the real
// driver: the special characters of connection strings, blanks at either end,
// the typographic characters of 0x80-0x9F and the five bytes Windows leaves
// unassigned. Logins hold no backslash: that is the form DOMAIN\user of a
// Windows login, which the driver signs on with Windows authentication.
TEST(DataModuleCredentials, AnyLoginAndPasswordReachesTheServerUnchanged)
{
    std::vector<std::pair<QByteArray, QByteArray>> pairs = {
        {"kx", "p w;d=1{x"}, // braced
        {"semi;colon", ";"},
        {"{braced", "{"},
        {"}", "}"},
        {"a}b", "}}"},
        {"x{;", "{;"},
        {"eq=als", "=="},
        {"O'Brien", "it's'; --"},
        {" lead", "trail "},
        {"  both  ", " "},
        {"back", "\\slash\\"},
        {"euro\x80", "\x80 \x96"},
        {"Zo\xeb\x96\x8c", "\x81\x8d\x8f\x90\x9d"},
        {QByteArray(128, 'L'), QByteArray(128, 'P')},
        {"\xa0\xff", "\xa0\xff \x9f"},
        {"q", "x"},
        // "\x8e" is U+017D, which the driver manager reads as "}"; "\x86" is
        // U+2020, a blank to it.
        {"\x8e}", "a\x8e}b"},
        {"\x86lead", "trail\x86"},
    };
    // And pairs of random bytes, the same on every run, of the two kinds a
    // connection string can carry: without ";" and "{" between two letters
    // (written bare), or without "}" and "\x8e" (written braced).
    std::mt19937 random(16);
    std::uniform_int_distribution<int> length(1, 126), byte(0x20, 0xFF), coin(0, 1);
    const auto randomText = [&](bool login) {
        const bool bare = coin(random);
        QByteArray text;
        for (int n = length(random); text.size() < n;) {
            const char c = char(byte(random));
            if (login && c == '\\')
                continue;
            if (bare ? (c == ';' || c == '{') : (c == '}' || c == '\x8e'))
                continue;
            text.append(c);
        }
        return bare ? "q" + text + "q" : text;
    };
    for (int i = 0; i < 24; ++i) {
        const QByteArray login = randomText(true);
        pairs.emplace_back(login, randomText(false));
    }

    TestServerOptions o;
    for (const auto& [login, password] : pairs)
        o.credentials.append({tk::fromWindows1252(login), tk::fromWindows1252(password)});
    TestServer server(o);
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    DialogAnswerer boxes;
    for (const auto& [login, password] : pairs) {
        const QString expected = tk::fromWindows1252(login);
        SCOPED_TRACE(login.toHex().toStdString());
        ASSERT_TRUE(server.clearLog());
        TDM dm(nullptr);
        try {
            dm.ConnectTo(paramsFor(server.port(), login, password));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_TRUE(dm.IsConnected());
        QList<QJsonObject> logins;
        for (const QJsonObject& e : server.log())
            if (e.value("event").toString() == "login")
                logins << e;
        ASSERT_EQ(logins.size(), 1);
        EXPECT_EQ(logins[0].value("user").toString(), expected);
        EXPECT_TRUE(logins[0].value("ok").toBool());
    }
    EXPECT_TRUE(boxes.seen().empty());
}

// A value that needs braces (";", "{" at its start, blanks at its ends) and
// holds "}" (or "\x8e", which the driver manager reads as "}") has no form
// that the driver manager and every version of FreeTDS read alike, and a
// login or password longer than SQL Server's 128 characters would be cut by
// the driver: the connection fails before it reaches the server, saying what
// is wrong with the entry, never "Login failed" and never with the password
// in the text. The settings stay, so a later use fails alike.
TEST(DataModuleCredentials, AValueTheDriverCannotBeGivenFailsBeforeAnyConnectionAttempt)
{
    TestServerOptions o;
    // The server would take the first 128 characters.
    o.credentials.append(std::pair<QString, QString>("kx", QString(128, 'P')));
    o.credentials.append(std::pair<QString, QString>(QString(128, 'L'), "secret"));
    TestServer server(o);
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    const struct
    {
        QByteArray login;
        QByteArray password;
        const char* named;
        const char* why;
    } cases[] = {
        {"kx", "pass};word", "password", "cannot be passed to the ODBC driver as it is"},
        {"kx", "};", "password", "cannot be passed to the ODBC driver as it is"},
        {"a};b", "secret", "login", "cannot be passed to the ODBC driver as it is"},
        {"kx", "p w;d}=1{x", "password", "cannot be passed to the ODBC driver as it is"},
        {"x{;}", "secret", "login", "cannot be passed to the ODBC driver as it is"},
        {"kx", "{;}", "password", "cannot be passed to the ODBC driver as it is"},
        {"kx", "a\x8e;DRIVER=x", "password", "cannot be passed to the ODBC driver as it is"},
        {"kx", "\x86\x8e", "password", "cannot be passed to the ODBC driver as it is"},
        {"kx", QByteArray(129, 'P'), "password", "is longer than 128 characters"},
        {QByteArray(129, 'L'), "secret", "login", "is longer than 128 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        ASSERT_TRUE(server.clearLog());
        TDM dm(nullptr);
        QStringList reported;
        dm.SetErrorSink([&](const QString& text) { reported << text; });
        QString text;
        try {
            dm.ConnectTo(paramsFor(server.port(), c.login, c.password));
            ADD_FAILURE() << "connected";
        } catch (const std::exception& e) {
            text = tk::exceptionText(e);
        }
        const QString target = QStringLiteral("127.0.0.1,%1 / demo").arg(server.port());
        EXPECT_TRUE(text.startsWith("Cannot connect to " + target + ".\n")) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("The %1 %2").arg(c.named, c.why)))
            << text.toStdString();
        EXPECT_TRUE(text.contains("no connection was attempted")) << text.toStdString();
        EXPECT_FALSE(text.contains("Login failed")) << text.toStdString();
        if (c.password.size() > 2) {
            EXPECT_FALSE(text.contains(tk::fromWindows1252(c.password))) << text.toStdString();
        }
        EXPECT_FALSE(dm.IsConnected());
        // A later use tries the same settings and reports the same.
        EXPECT_EQ(dm.GetAppStatus(), 255);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported[0], text);
        EXPECT_TRUE(server.log().isEmpty()) << "nothing reached the server";
    }
}

// The parameter text ends a value at a line break and the whole text at a
// character of value 0: a catalogue value holding one would sign on with
// another value (a cut password, or no login at all after a cut host name).
// Refused before any attempt, naming the value; later uses are refused alike.
TEST(DataModuleCredentials, AValueTheParameterTextCannotCarryIsRefused)
{
    TestServerOptions o;
    o.credentials.append(std::pair<QString, QString>("kx", "ab"));
    TestServer server(o);
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    const QByteArray host = "127.0.0.1," + QByteArray::number(server.port());
    const struct
    {
        QByteArray params;
        const char* named;
    } cases[] = {
        {"Host=" + host + "\r\nDatabase=demo\r\nLogin=kx\r\nPswd=ab\rcd\r\n", "password"},
        {"Host=" + host + "\r\nDatabase=demo\r\nLogin=kx\r\nPswd=ab\n\r\n", "password"},
        {"Host=" + host + "\r\nDatabase=demo\r\nLogin=kx\r\nPswd=ab" + QByteArray(1, '\0') +
             "cd\r\n",
         "password"},
        {"Host=" + host + "\r\nDatabase=demo\r\nLogin=kx\nPswd=evil\r\nPswd=ab\r\n", "password"},
        {"Host=" + host + QByteArray(1, '\0') + "x\r\nDatabase=demo\r\nLogin=kx\r\nPswd=ab\r\n",
         "host name"},
        {"Host=" + host + "\r\nDatabase=de\rmo\r\nLogin=kx\r\nPswd=ab\r\n", "database name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.toStdString());
        ASSERT_TRUE(server.clearLog());
        TDM dm(nullptr);
        QStringList reported;
        dm.SetErrorSink([&](const QString& text) { reported << text; });
        QString text;
        try {
            dm.ConnectTo(c.params);
            ADD_FAILURE() << "connected";
        } catch (const std::exception& e) {
            text = tk::exceptionText(e);
        }
        EXPECT_TRUE(text.startsWith("Cannot connect to 127.0.0.1,")) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("The %1 holds a line break or a character of "
                                                 "value 0")
                                      .arg(c.named)))
            << text.toStdString();
        EXPECT_TRUE(text.contains("no connection was attempted")) << text.toStdString();
        EXPECT_FALSE(dm.IsConnected());
        EXPECT_EQ(dm.GetAppStatus(), 255);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported[0], text);
        EXPECT_TRUE(server.log().isEmpty()) << "nothing reached the server";
    }
    // The same text without the break signs on.
    TDM dm(nullptr);
    EXPECT_NO_THROW(dm.ConnectTo("Host=" + host + "\r\nDatabase=demo\r\nLogin=kx\r\nPswd=ab\r\n"));
}

// --- reading integers ---

TEST_F(DataModuleOnServer, SelectIntegerReadsWholeNumbersWithin32BitsAndFailsOnTheRest)
{
    dm.ConnectTo(params());
    const struct
    {
        const char* sql;
        std::int32_t value;
        bool reported;
    } cases[] = {
        {"SELECT 42", 42, false},
        {"SELECT -2147483648", -2147483647 - 1, false},
        {"SELECT 2147483647", 2147483647, false},
        {"SELECT 12.0", 12, false},
        {"SELECT '17'", 17, false},
        {"SELECT NULL", 0, false},
        {"SELECT paramValNum FROM _Params WHERE 1=0", 0, false},
        {"SELECT 2147483648", -1, true},
        {"SELECT -2147483649", -1, true},
        {"SELECT 3000000000.0", -1, true},
        {"SELECT 12.5", -1, true},
        {"SELECT 'abc'", -1, true},
        {"SELECT '1.5'", -1, true},
        {"SELECT '99999999999'", -1, true},
    };
    for (const auto& c : cases) {
        boxes.clear();
        EXPECT_EQ(dm.SelectInteger(c.sql), c.value) << c.sql;
        ASSERT_EQ(boxes.seen().size(), c.reported ? 1u : 0u) << c.sql;
        if (c.reported) {
            EXPECT_EQ(boxes.seen().front().title, "Error") << c.sql;
            EXPECT_TRUE(boxes.seen().front().text.contains("not a whole number"))
                << boxes.seen().front().text.toStdString();
        }
        EXPECT_FALSE(dm.dstExec->Active()) << c.sql;
    }
    // A stored status beyond 32 bits is a failed read: 255, no button.
    boxes.clear();
    ASSERT_TRUE(other.exec("UPDATE _Params SET paramValNum = 3000000000 WHERE paramGroup=0 AND "
                           "paramCode=1"));
    EXPECT_EQ(dm.GetAppStatus(), 255);
    EXPECT_EQ(boxes.seen().size(), 1u);
    EXPECT_TRUE(dm.IsConnected());
}

// --- transactions after failures ---

// After every failure a transaction is open again: work posted afterwards is
// pending until the next write commits it (never committed on its own), and
// work of before the failure that the failure rolled back never comes back.
TEST_F(DataModuleOnServer, ATransactionIsOpenAgainAfterFailuresThatEndedIt)
{
    const char* const deadlock = "Transaction (Process ID 51) was deadlocked on lock resources "
                                 "with another process and has been chosen as the deadlock "
                                 "victim. Rerun the transaction.";
    const struct
    {
        const char* what;
        std::function<void()> fail;
        bool closes; // the failure leaves the connection closed
    } cases[] = {
        {"the rollback of a failed write fails",
         [&] {
             ASSERT_TRUE(server.failNext(50000, "^UPDATE _Params", "write refused"));
             ASSERT_TRUE(server.failNext(50000, "TM_ROLLBACK", "rollback refused"));
             dm.SetAppStatus(12);
         },
         true},
        {"a status write chosen as deadlock victim",
         [&] {
             ASSERT_TRUE(server.failNext(1205, "^UPDATE _Params", deadlock, 13));
             dm.SetAppStatus(12);
         },
         false},
        {"a read chosen as deadlock victim",
         [&] {
             ASSERT_TRUE(server.failNext(1205, "^SELECT paramValNum", deadlock, 13));
             EXPECT_EQ(dm.GetAppStatus(), 255);
         },
         false},
        {"a fatal error on a read",
         [&] {
             ASSERT_TRUE(server.failNext(50000, "^SELECT paramValNum", "fatal", 20));
             EXPECT_EQ(dm.GetAppStatus(), 255);
             // The server ended the connection: the next use finds it lost.
             EXPECT_EQ(dm.GetExceptedUser(), QString());
         },
         true},
    };
    tk::db::Query& packages = *dm.dstPackages;
    const auto flag = [&](const char* name) {
        return otherValue(QStringLiteral("SELECT pkgChanging FROM _Packages WHERE "
                                         "pkgUserName = '%1'")
                              .arg(QLatin1String(name)))
            .toInt();
    };
    // Ticks a package in the list and posts it, opening the list if closed.
    const auto tick = [&](const char* name) {
        if (!packages.Active())
            packages.Open();
        for (int row = 0; row < packages.RecordCount(); ++row) {
            if (packages.value(row, packages.FieldIndex("pkgUserName")).toString() == name)
                packages.setValue(row, packages.FieldIndex("pkgChanging"), true);
        }
        packages.Post();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(other.exec("UPDATE _Packages SET pkgChanging = 0"));
        dm.ConnectTo(params());
        tick("Accounting");
        boxes.clear();
        c.fail();
        EXPECT_FALSE(boxes.seen().empty());
        EXPECT_EQ(dm.IsConnected(), !c.closes);

        // Posted after the failure: pending, not committed on its own.
        tick("Reports");
        EXPECT_EQ(flag("Reports"), 0) << "committed without a write";
        EXPECT_EQ(flag("Accounting"), 0);
        // The next write commits what is pending, and only that.
        boxes.clear();
        dm.SetAppStatus(5);
        EXPECT_TRUE(boxes.seen().empty()) << boxes.seen().front().text.toStdString();
        EXPECT_EQ(flag("Reports"), 1);
        EXPECT_EQ(flag("Accounting"), 0) << "rolled back by the failure, never committed";
        // And a later failed write rolls back what was posted before it.
        tick("Warehouse");
        ASSERT_TRUE(server.failNext(50000, "^UPDATE _Params", "write refused"));
        dm.SetAppStatus(6);
        EXPECT_EQ(flag("Warehouse"), 0);
        dm.SetAppStatus(7);
        EXPECT_EQ(flag("Warehouse"), 0);
        EXPECT_EQ(statusSeenByOthers().toDouble(), 7.0);
    }
}

} // namespace
