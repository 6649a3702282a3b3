/*
 * Runs the built kxstatus and other programs as child processes and checks what they leave behind.
 * Child processes are started in one of three ways: through QProcess with piped input, on a
 * pseudo-terminal, or with standard output going to a pipe that has no reader. KxStatusTest starts
 * a server that accepts the login kx with kPassword and writes DB.ini. Every run through run() or
 * noteOutput() is recorded, so that TearDown can check that no output holds the password and that
 * DB.ini still has the bytes writeIni() stored. sql(), value() and the stored* helpers read and
 * write the databases over the test's own connections.
 */
#include "KxStatusFixture.h"

#include "kxUtils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kxtest {

QStringList Outcome::errLines() const
{
    return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::string Outcome::text() const
{
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3")
        .arg(code)
        .arg(out, err)
        .toStdString();
}

TerminalRun runOnTerminal(const QString& program, const QStringList& args, const QByteArray& input,
                          const QByteArray& after, int columns, int timeoutMs)
{
    TerminalRun result;
    // Everything the child needs is made before fork().
    std::vector<QByteArray> storage;
    // The argument strings are kept alive in storage so that the argv pointers stay valid in the
    // child. All of it is built before the fork.
    storage.push_back(program.toLocal8Bit());
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int master = -1;
    // The terminal is 24 rows high and `columns` wide. If forkpty fails, the result has code -1
    // and no output.
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        return result;
    if (pid == 0) {
        // execv does not search PATH, so `program` must be a path. Exit code 127 means the exec
        // failed.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The master side is non-blocking, so the inner read loop drains whatever is ready and the 50
    // ms poll sets the pace of the loop.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    bool typed = input.isEmpty();
    int status = 0;
    bool exited = false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        pollfd p{master, POLLIN, 0};
        poll(&p, 1, 50);
        char buffer[4096];
        ssize_t n;
        while ((n = read(master, buffer, sizeof buffer)) > 0)
            result.output.append(buffer, n);
        // The input is written only once `after` has appeared. `typed` becomes true only after a
        // full write, so a short write is tried again on the next round.
        if (!typed && (after.isEmpty() || result.output.contains(after))) {
            const ssize_t written = write(master, input.constData(), size_t(input.size()));
            typed = written == input.size();
        }
        if (!exited && waitpid(pid, &status, WNOHANG) == pid)
            exited = true;
        // After the exit, read what is left until the terminal reports its end.
        if (exited && (n == 0 || (n < 0 && errno != EAGAIN)))
            break;
        // Gives up reading 2 s past the timeout even if the terminal never reports its end.
        if (exited && clock.elapsed() > timeoutMs + 2000)
            break;
        // A child still running at the timeout is killed and reaped. The result keeps code -1 and
        // the output received so far.
        if (!exited && clock.elapsed() > timeoutMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(master);
            return result;
        }
    }
    close(master);
    // A child ended by a signal also gives -1.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ClosedPipeRun runIntoClosedPipe(const QString& program, const QStringList& args,
                                bool sigpipeIgnored)
{
    ClosedPipeRun result;
    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return result;
    // The read end is closed before the fork, so the child's first write to standard output
    // already finds no reader and gets EPIPE, or SIGPIPE under SIG_DFL.
    close(out[0]); // the reader has gone before the first write
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        // The signal setting survives execv, so the program starts with SIGPIPE either ignored or
        // at its default.
        signal(SIGPIPE, sigpipeIgnored ? SIG_IGN : SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes its write ends so that reading err[0] reaches end-of-file when the child
    // exits.
    close(out[1]);
    close(err[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(err[0], buffer, sizeof buffer)) > 0)
        result.err.append(buffer, n);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exited = WIFEXITED(status);
    // Holds the exit code when the child exited, and the signal's number otherwise. For example, a
    // default SIGPIPE gives exited=false and code 13.
    result.code = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return result;
}

Outcome runProgram(const QString& program, const QStringList& args, const QByteArray& input,
                   const QProcessEnvironment& env, const QString& workingDir)
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(program, args);
    Outcome r;
    // If the program cannot start within 10 s, the Outcome has code -1 and err holds Qt's reason.
    if (!p.waitForStarted(10000)) {
        r.err = p.errorString();
        return r;
    }
    p.write(input);
    // Closing the write channel gives the child end-of-file on its standard input, including when
    // `input` is empty.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("(killed: did not end in time)");
        return r;
    }
    // A crash gives -1. Both streams are read only after the end and decoded as UTF-8.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QStringList newSessionRequests(kx::test::TestServer& server)
{
    // A fresh, empty set is used on each call.
    QSet<int> sessions;
    return server.requestsOf(QStringLiteral("KXAppStatusController"), sessions);
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // terminate() asks the child to end. kill() follows only if it is still running after 5 s.
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished();
}

QStringList writesAmong(const QStringList& requests)
{
    QStringList writes;
    // Matches by prefix of the server's log text. For example, "batch UPDATE _Params …" is kept
    // and "batch SELECT …" is dropped.
    for (const QString& r : requests)
        if (r.startsWith(QLatin1String("transaction ")) ||
            r.startsWith(QLatin1String("batch UPDATE")) ||
            r.startsWith(QLatin1String("batch INSERT")) ||
            r.startsWith(QLatin1String("batch DELETE")))
            writes << r;
    return writes;
}

QString KxStatusTest::program()
{
    return QStringLiteral(KXSTATUS_PATH);
}

void KxStatusTest::SetUp()
{
    kx::test::TestServerOptions options;
    // The server accepts the login kx with kPassword, which are the credentials that standardIni()
    // stores scrambled.
    options.logins = {QStringLiteral("kx:") + QLatin1String(kPassword)};
    options.databases = {QStringLiteral("demo"), QStringLiteral("demo2")};
    options.initScripts = {QStringLiteral("schema.sql"), QStringLiteral("sample.sql")};
    m_server = std::make_unique<kx::test::TestServer>(options);
    ASSERT_TRUE(m_server->isRunning()) << m_server->startError().toStdString();
    ASSERT_TRUE(m_server->freezeClock());
    writeIni();
}

void KxStatusTest::TearDown()
{
    // The scrambled form is searched case-insensitively as well as the plain password, across
    // every recorded output, including text passed to noteOutput().
    const QByteArray scrambled = Scramble(kPassword, kxCredentialKey);
    for (const QString& output : m_outputs) {
        EXPECT_FALSE(output.contains(QLatin1String(kPassword))) << output.toStdString();
        EXPECT_FALSE(output.contains(QString::fromLatin1(scrambled), Qt::CaseInsensitive))
            << output.toStdString();
    }
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), m_iniWritten) << "kxstatus never writes DB.ini";
}

QByteArray KxStatusTest::standardIni() const
{
    const QByteArray host = "127.0.0.1," + QByteArray::number(m_server->port());
    return "[DB]\r\nCount=2\r\nDefault=1\r\nLogin=" + Scramble("kx", kxCredentialKey) +
           "\r\nPswd=" + Scramble(kPassword, kxCredentialKey) + "\r\n[DB1]\r\nHost=" + host +
           "\r\nName=demo\r\n[DB2]\r\nHost=" + host + "\r\nName=demo2\r\nAlias=Second\r\n";
}

void KxStatusTest::writeIni(const QByteArray& content)
{
    // The bytes are remembered so that TearDown can compare DB.ini with exactly what was written
    // last.
    m_iniWritten = content.isEmpty() ? standardIni() : content;
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(m_iniWritten);
}

Outcome KxStatusTest::kx(const QStringList& args, const QByteArray& input)
{
    return run(program(), QStringList{QStringLiteral("--ini"), iniPath()} + args, input);
}

Outcome KxStatusTest::run(const QString& program, const QStringList& args, const QByteArray& input,
                          const QProcessEnvironment& env, const QString& workingDir)
{
    Outcome r = runProgram(program, args, input, env, workingDir);
    // Both streams are recorded for TearDown's password check.
    m_outputs << r.out << r.err;
    return r;
}

QJsonObject KxStatusTest::json(const Outcome& r)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    // EXPECT is used rather than ASSERT, so an unparsable output still returns, giving an empty
    // object.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.text();
    EXPECT_TRUE(doc.isObject()) << r.text();
    return doc.object();
}

void KxStatusTest::sql(const QString& statement, const QString& database)
{
    kx::test::OdbcConnection c;
    ASSERT_TRUE(c.connect(
        m_server->connectionString(database, QStringLiteral("kx"), QLatin1String(kPassword))))
        << c.lastErrorText().toStdString();
    // The failure message names the statement along with the driver's error.
    ASSERT_TRUE(c.exec(statement))
        << statement.toStdString() << ": " << c.lastErrorText().toStdString();
}

QVariant KxStatusTest::value(const QString& query, const QString& database)
{
    kx::test::OdbcConnection c;
    EXPECT_TRUE(c.connect(
        m_server->connectionString(database, QStringLiteral("kx"), QLatin1String(kPassword))))
        << c.lastErrorText().toStdString();
    // A missing result gives an invalid QVariant.
    const auto v = c.scalar(query);
    return v ? *v : QVariant();
}

void KxStatusTest::storeStatus(int code, const QString& database)
{
    sql(QStringLiteral("UPDATE _Params SET paramValNum = %1 WHERE paramGroup=0 AND paramCode=1 "
                       "AND paramValidityTo > '2050-01-01'")
            .arg(code),
        database);
}

int KxStatusTest::storedStatus(const QString& database)
{
    // Reads the same valid row that storeStatus() writes. The value passes through double: for
    // example, 21 gives 21, and an invalid QVariant gives 0.
    return int(value(QStringLiteral("SELECT paramValNum FROM _Params WHERE paramGroup=0 AND "
                                    "paramCode=1 AND paramValidityTo > '2050-01-01'"),
                     database)
                   .toDouble());
}

QVariant KxStatusTest::storedUser(const QString& database)
{
    // Unlike the status, this row is not filtered by paramValidityTo.
    return value(
        QStringLiteral("SELECT paramValText FROM _Params WHERE paramGroup=0 AND paramCode=3"),
        database);
}

} // namespace kxtest
