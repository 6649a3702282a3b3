#pragma once

// Windows-1252, the Western single-byte code page of Windows machines: what
// catalogue files and their credentials hold, and what SQL Server's
// SQL_Latin1_General_CP1 collations store in varchar columns. It agrees with
// Latin-1 except in 0x80-0x9F, which carry typographic characters; the five
// bytes Windows leaves unassigned there (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to
// the control characters of the same value, as Windows maps them.
//
// The table and the two code-point functions need nothing but the language,
// so the loopback test server shares them; the QString forms are in
// tk/System.h.

#include <cstdint>

namespace tk::cp1252 {

// Characters of the bytes 0x80 to 0x9F.
inline constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

// The character of a byte; every byte has one.
constexpr char32_t toUnicode(std::uint8_t byte)
{
    return byte >= 0x80 && byte <= 0x9F ? char32_t(kHigh[byte - 0x80]) : char32_t(byte);
}

// The byte of a character, or -1 when the code page has none for it.
constexpr int fromUnicode(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == c)
            return 0x80 + i;
    }
    return -1;
}

} // namespace tk::cp1252
