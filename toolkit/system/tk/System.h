#pragma once

#include <QByteArray>

#include <cstdint>

namespace tk {

// The local computer name as the operating system reports it: the host name
// up to its first dot, at most 15 bytes; empty when it cannot be had.
QByteArray ComputerName();

// Cuts a reported host name the way ComputerName() does (for tests).
QByteArray shortComputerName(const QByteArray& reported);

// Value of a hexadecimal digit: 0-9 for "0" to "9", 10-15 for "A" to "F" and
// "a" to "f", 255 for every other character.
std::uint8_t HexDigitValue(char c);

} // namespace tk
