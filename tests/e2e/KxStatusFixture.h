#pragma once
// kxstatus as a user runs it: the built program as a child process, against a
// private test server through the real driver, with a catalogue of its own.

#include "TestServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kxtest {

struct Outcome
{
    int code = -1;
    QString out;
    QString err;
    QStringList errLines() const;
    // For failure messages.
    std::string text() const;
};

// Runs `program` on a pseudo-terminal (its standard input, output and error),
// `columns` wide. `input` is typed once `after` has appeared in the output
// (at once when `after` is empty). Returns the exit code (-1 when it had to
// be killed) and everything the terminal received.
struct TerminalRun
{
    int code = -1;
    QByteArray output;
};
TerminalRun runOnTerminal(const QString& program, const QStringList& args,
                          const QByteArray& input = {}, const QByteArray& after = {},
                          int columns = 80, int timeoutMs = 60000);

// Runs a program whose standard output is a pipe nobody reads any more (as
// "kxstatus sessions | head -1" once head has gone), with SIGPIPE ignored
// when `sigpipeIgnored` (as some callers start their children). Standard
// error is collected.
struct ClosedPipeRun
{
    bool exited = false; // else ended by a signal
    int code = -1;       // the exit code, or the signal's number
    QByteArray err;
};
ClosedPipeRun runIntoClosedPipe(const QString& program, const QStringList& args,
                                bool sigpipeIgnored);

// Runs a program to its end (at most 2 minutes) with `input` on its standard input.
Outcome runProgram(const QString& program, const QStringList& args, const QByteArray& input = {},
                   const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                   const QString& workingDir = {});

// Requests (kind and text) of the sessions that logged in since the server's
// last clearLog() with the console's application name.
QStringList newSessionRequests(kx::test::TestServer& server);
// Ends a child that may still run: asked first, killed after 5 s.
void stopProcess(QProcess& process);
// The writes and transaction requests among `requests`.
QStringList writesAmong(const QStringList& requests);

// Databases "demo" and "demo2" with the shared tables and the sample rows; the
// server's clock frozen, so the sample's sessions keep their ages (ten are
// active). DB.ini lists demo (entry 1, the default) and demo2 (entry 2,
// "Second") with shared credentials. Every run is checked afterwards: no
// output ever holds the password (plain or scrambled) and DB.ini is left
// byte for byte.
class KxStatusTest : public ::testing::Test
{
protected:
    static constexpr const char* kPassword = "Kx7pw93zQ";

    void SetUp() override;
    void TearDown() override;

    static QString program(); // the built kxstatus
    QString iniPath() const { return m_dir.filePath(QStringLiteral("DB.ini")); }
    QByteArray standardIni() const;
    // Replaces DB.ini (empty: the standard one).
    void writeIni(const QByteArray& content = {});

    // kxstatus --ini DB.ini ARGS, with `input` on its standard input.
    Outcome kx(const QStringList& args, const QByteArray& input = {});
    // Any program, as given (no --ini added).
    Outcome run(const QString& program, const QStringList& args, const QByteArray& input = {},
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                const QString& workingDir = {});
    // Notes output that was produced outside run() (terminal runs) for the checks.
    void noteOutput(const QString& text) { m_outputs << text; }
    static QJsonObject json(const Outcome& r);

    // The database through a connection of the test's own (autocommit).
    void sql(const QString& statement, const QString& database = QStringLiteral("demo"));
    QVariant value(const QString& query, const QString& database = QStringLiteral("demo"));
    // Stores the status code (the valid row of the sample).
    void storeStatus(int code, const QString& database = QStringLiteral("demo"));
    int storedStatus(const QString& database = QStringLiteral("demo"));
    QVariant storedUser(const QString& database = QStringLiteral("demo"));

    // kxstatus's requests since the last clearLog(), and its writes among them.
    QStringList newSessionRequests() { return kxtest::newSessionRequests(*m_server); }
    QStringList newSessionWrites() { return writesAmong(newSessionRequests()); }

    std::unique_ptr<kx::test::TestServer> m_server;
    QTemporaryDir m_dir;

private:
    QStringList m_outputs;
    QByteArray m_iniWritten;
};

} // namespace kxtest
