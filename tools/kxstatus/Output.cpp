// Checked writes to standard output and standard error.
#include "Output.h"

#include "Cli.h"

#include <tk/Error.h>

#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace kxstatus {

namespace {

// The first error of a write to each stream; nothing more goes there after it.
int g_outError = 0;
int g_errError = 0;

[[noreturn]] void endOnClosedPipe()
{
    // Whoever read the output has gone: end as SIGPIPE ends ls and git,
    // without a word and with the signal's status.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
    std::raise(SIGPIPE);
    _exit(128 + SIGPIPE);
}

void writeAll(int fd, const QString& text, int& error)
{
    if (error != 0)
        return;
    const QByteArray bytes = text.toUtf8();
    const char* p = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE)
                endOnClosedPipe();
            error = errno;
            return;
        }
        p += n;
        left -= size_t(n);
    }
}

} // namespace

void setupOutput()
{
    std::signal(SIGPIPE, SIG_IGN);
}

void printOut(const QString& text)
{
    writeAll(STDOUT_FILENO, text, g_outError);
}

void printErr(const QString& text)
{
    writeAll(STDERR_FILENO, text, g_errError);
}

void printError(const QString& text)
{
    printErr(QStringLiteral("kxstatus: ") + shown(oneLine(text)) + QLatin1Char('\n'));
}

QString oneLine(const QString& text)
{
    QString out;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        const QString t = line.trimmed();
        if (t.isEmpty())
            continue;
        if (!out.isEmpty()) {
            const QChar last = out.back();
            const bool ended = last == u'.' || last == u':' || last == u';' || last == u',' ||
                               last == u'!' || last == u'?';
            out += ended ? QStringLiteral(" ") : QStringLiteral("; ");
        }
        out += t;
    }
    return out;
}

QString oneLineError(const std::exception& e)
{
    return oneLine(tk::exceptionText(e));
}

QString shown(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f))
            out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        // Direction controls would show the rest of the line reordered.
        else if (u == 0x061c || u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) ||
                 (u >= 0x2066 && u <= 0x2069))
            out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

int finishOutput(int code)
{
    // Anything written through stdio (Qt's and the driver's messages).
    if (std::fflush(stdout) != 0 && errno == EPIPE)
        endOnClosedPipe();
    if (std::ferror(stdout) && g_outError == 0)
        g_outError = EIO;
    // Some file systems report a failed write only when the file is closed;
    // closing a duplicate asks them without giving up the descriptor.
    if (g_outError == 0) {
        const int copy = ::dup(STDOUT_FILENO);
        if (copy >= 0 && ::close(copy) != 0 && errno != EINTR)
            g_outError = errno;
    }
    std::fflush(stderr);
    if (g_outError != 0) {
        printErr(QStringLiteral("kxstatus: cannot write to standard output: %1\n")
                     .arg(QString::fromLocal8Bit(std::strerror(g_outError))));
        return ExitDatabase;
    }
    if (g_errError != 0)
        return ExitDatabase;
    return code;
}

} // namespace kxstatus
