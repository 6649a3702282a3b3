#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <limits>

namespace tk {

// The local computer name as the operating system reports it: the host name
// up to its first dot, at most 15 bytes; empty when it cannot be had.
QByteArray ComputerName();

// Cuts a reported host name the way ComputerName() does (for tests).
QByteArray shortComputerName(const QByteArray& reported);

// Value of a hexadecimal digit: 0-9 for "0" to "9", 10-15 for "A" to "F" and
// "a" to "f", 255 for every other character.
std::uint8_t HexDigitValue(char c);

// Text of the single-byte code page, Windows-1252 (tk/Windows1252.h): every
// byte gives one character.
QString fromWindows1252(const QByteArray& bytes);
// The bytes of `text` in Windows-1252; a character the code page cannot hold
// becomes "?" and clears `*ok`.
QByteArray toWindows1252(const QString& text, bool* ok = nullptr);
// Whether every character of `text` has a byte in Windows-1252.
bool fitsWindows1252(const QString& text);
// The first character of `text` that Windows-1252 cannot hold (a surrogate
// pair counts as one), or empty text when there is none.
QString firstOutsideWindows1252(const QString& text);

// A file's whole content, read only when it is a regular file: opened
// without waiting, so that a FIFO or a terminal named in its place cannot
// hold the reader up, and a folder or device is refused. At most `limit`
// bytes are read. `error` is the system's reason ("no such file or
// directory", "is a directory", "invalid argument" for a FIFO or device);
// `notFound` tells a missing file from one that cannot be read.
struct FileContent
{
    bool ok = false;
    bool notFound = false;
    QString error;
    QByteArray bytes;
};
FileContent readRegularFile(const QString& path, qint64 limit = std::numeric_limits<qint64>::max());

} // namespace tk
