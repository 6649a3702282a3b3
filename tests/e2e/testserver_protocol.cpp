// Bad input: the server answers or hangs up, and keeps serving everyone else.
#include "TestServer.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using namespace kx::test;

namespace {

// Sends raw bytes and reads until the server hangs up; false when it did
// not within the receive timeout.
bool sendRaw(int port, const QByteArray& bytes)
{
    // The descriptor is used as returned, without a check.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A 20-second receive timeout bounds each recv. A server that neither answers nor hangs up
    // makes recv fail with a timeout, and the function returns false.
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return false;
    }
    ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    char buf[4096];
    ssize_t k;
    // Drains until recv returns 0 for an orderly close, or -1 for a timeout or error.
    while ((k = ::recv(fd, buf, sizeof buf, 0)) > 0) {
    }
    // A reset counts as hanging up as well as an orderly close. Any other failure, a timeout
    // included, yields false.
    bool closed = k == 0 || errno == ECONNRESET;
    ::close(fd);
    return closed;
}

// Builds a TDS packet from an 8-byte header plus payload. The header holds type, status (1 by
// default), and the big-endian total length including the header, then four zero bytes. A 12-byte
// payload gives length 20, sent as 0x00 0x14.
QByteArray packet(uint8_t type, const QByteArray& payload, uint8_t status = 1)
{
    QByteArray p;
    int len = int(payload.size()) + 8;
    p.append(char(type)).append(char(status)).append(char(len >> 8)).append(char(len & 0xFF));
    p.append(QByteArray(4, '\0'));
    return p + payload;
}

} // namespace

TEST(TestServerProtocol, MalformedPacketsEndOnlyTheirConnection)
{
    TestServer server;
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    // This pre-login packet is prepended to the later cases, so their second packet arrives after
    // a pre-login rather than first.
    const QByteArray prelogin =
        packet(0x12, QByteArray("\x00\x00\x06\x00\x06\xff\x09\x00\x00\x00\x00\x00", 12));
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // The cases include non-TDS text, a header whose length field is below its own 8 bytes, a
    // login with no pre-login, and packets of wrong size or type after a pre-login.
    const Case cases[] = {
        {"not TDS at all", QByteArray("GET / HTTP/1.0\r\n\r\n")},
        {"length below the header", QByteArray("\x12\x01\x00\x03\x00\x00\x00\x00", 8)},
        {"login before anything", packet(0x10, QByteArray(20, '\x01'))},
        {"truncated login", prelogin + packet(0x10, QByteArray(30, '\0'))},
        {"login with wild offsets", prelogin + packet(0x10, QByteArray(120, '\xff'))},
        {"batch instead of login", prelogin + packet(0x01, QByteArray("S\0E\0", 4))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each raw connection must be closed by the server within the receive timeout.
        EXPECT_TRUE(sendRaw(server.port(), c.bytes));
    }
    // After all the bad connections, a normal driver connection must still log in and query.
    OdbcConnection conn;
    ASSERT_TRUE(conn.connect(server.connectionString())) << conn.lastErrorText().toStdString();
    EXPECT_EQ(conn.scalar("SELECT 1"), QVariant("1"));
}

TEST(TestServerProtocol, OddStatementsGetErrorsNotCrashes)
{
    TestServer server;
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    OdbcConnection conn;
    ASSERT_TRUE(conn.connect(server.connectionString())) << conn.lastErrorText().toStdString();
    // Incomplete or unsupported statements, SET ROWCOUNT 5 among them. Each must fail with a
    // nonzero native error while the same connection stays usable.
    const char* statements[] = {
        "SELECT (",
        "SELECT CAST(",
        "SELECT CAST(1 AS)",
        "IF",
        "IF 1 = 1",
        "EXEC",
        "EXEC sp_pkeys",
        "EXEC nosuch_proc 1, 2",
        "SELECT DATEADD(",
        "SELECT DATEADD(foo, 1, GETDATE())",
        "SELECT DATEADD(s, 1, 'soon')",
        "CREATE TABLE",
        "CREATE TABLE x (",
        "CREATE TABLE x (a nosuchtype)",
        "SET",
        "USE",
        "INSERT",
        "SELECT TOP",
        "SELECT TOP x 1",
        "SELECT 1 +",
        "/* open comment",
        "BEGIN",
        "DELETE",
        "UPDATE",
        "SELECT [open",
        "SELECT 1 WHERE 1 = (SELECT",
        "SET ROWCOUNT 5",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(conn.exec(sql));
        EXPECT_NE(conn.lastError().native, 0) << conn.lastErrorText().toStdString();
        EXPECT_FALSE(conn.connectionDead());
    }
    // Values come back as text, so SELECT 2 reads as the string "2".
    EXPECT_EQ(conn.scalar("SELECT 2"), QVariant("2"));
}

TEST(TestServerProtocol, RefusesToListenBeyondLoopback)
{
    // Each non-loopback address, IPv4, IPv6 or a host name, is tried for both the listen and the
    // control option.
    for (const char* address : {"0.0.0.0:0", "192.168.1.10:0", "[::]:0", "example.org:0"}) {
        for (const char* option : {"--listen", "--control"}) {
            SCOPED_TRACE(std::string(option) + " " + address);
            QProcess p;
            p.start(KX_TDS_TESTSERVER_FOR_TESTS,
                    {option, address, "--login", "kx:secret", "--database", "demo", "--data",
                     QDir::tempPath() + "/kx-never-created"});
            // A server that did start listening would not exit, and the 10-second wait fails the
            // test.
            ASSERT_TRUE(p.waitForFinished(10000));
            EXPECT_NE(p.exitCode(), 0);
            EXPECT_FALSE(p.readAllStandardOutput().contains("listening"));
            EXPECT_TRUE(p.readAllStandardError().contains("loopback"));
        }
    }
}
