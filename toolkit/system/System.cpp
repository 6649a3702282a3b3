/*
 * Provides small platform helpers: shortening the host name, reading a hex digit, converting
 * between QString and Windows-1252 bytes through the cp1252 table, and reading a whole regular
 * file. The conversions work one UTF-16 unit at a time and treat a surrogate pair as one unmapped
 * character. readRegularFile opens the file, checks its type with fstat, then reads in 64 KiB
 * steps, turning each errno into a lower-case reason text.
 */
#include "tk/System.h"

#include "tk/Windows1252.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace tk {

QByteArray shortComputerName(const QByteArray& reported)
{
    QByteArray name = reported;
    const int nul = name.indexOf('\0');
    if (nul >= 0)
        name.truncate(nul);
    const int dot = name.indexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    // Example: "workstation-alpha.lan" is cut at the dot to "workstation-alpha" and then to the 15
    // bytes "workstation-alp".
    return name.left(15);
}

QByteArray ComputerName()
{
    char buf[256] = {};
    // Passing one byte less than the buffer keeps its last zero, so the text is terminated even
    // when the name is cut short.
    if (gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return shortComputerName(QByteArray(buf));
}

std::uint8_t HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    return 255;
}

QString fromWindows1252(const QByteArray& bytes)
{
    // Every cp1252 character lies below 0x10000, so each byte fills exactly one QChar of the
    // preallocated text.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (char b : bytes)
        *out++ = QChar(char16_t(cp1252::toUnicode(std::uint8_t(b))));
    return text;
}

QByteArray toWindows1252(const QString& text, bool* ok)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    bool all = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = cp1252::fromUnicode(text[i].unicode());
        if (b < 0) {
            all = false;
            bytes.append('?');
            // A pair of surrogates is one character: one "?".
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
        } else {
            bytes.append(char(b));
        }
    }
    if (ok)
        *ok = all;
    return bytes;
}

bool fitsWindows1252(const QString& text)
{
    return firstOutsideWindows1252(text).isEmpty();
}

QString firstOutsideWindows1252(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (cp1252::fromUnicode(text[i].unicode()) >= 0)
            continue;
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        return text.mid(i, pair ? 2 : 1);
    }
    return {};
}

namespace {

QString systemReason(int error)
{
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

} // namespace

FileContent readRegularFile(const QString& path, qint64 limit)
{
    FileContent out;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps open from waiting for a writer when the path names a FIFO.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        out.notFound = error == ENOENT || error == ENOTDIR;
        out.error = systemReason(error);
        return out;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.notFound = true;
        // A directory is reported as "is a directory" and any other non-regular type as "invalid
        // argument"; both set notFound.
        out.error = systemReason(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return out;
    }
    char buffer[65536];
    while (out.bytes.size() < limit) {
        // Each read is limited by the buffer and by what the limit still allows; a limit of 0
        // reads nothing and returns ok with no bytes.
        const qint64 want = std::min<qint64>(qint64(sizeof buffer), limit - out.bytes.size());
        const ssize_t n = ::read(fd, buffer, size_t(want));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out.error = systemReason(errno);
            // A read error discards what was read, so a failed result carries no part of the file.
            out.bytes.clear();
            ::close(fd);
            return out;
        }
        out.bytes.append(buffer, n);
    }
    ::close(fd);
    out.ok = true;
    return out;
}

} // namespace tk
