/*
 * Converts text between UTF-8, UTF-16LE and Windows-1252, and builds or parses little-endian TDS
 * fields. Writer appends to its public buf. Its wider integers are built from u8 and u16, so byte
 * order is set in one place. Its bVarchar and usVarchar encode UTF-8 to UTF-16 first and then
 * prefix the unit count. Reader walks a buffer it points into without copying, so the buffer must
 * outlive it. need() is its single bounds check: after the first overrun m_ok stays false and
 * every later read returns zero, nullptr or an empty string, so a caller can read a whole
 * structure and test ok() once.
 */
#include "Wire.h"

#include <tk/Windows1252.h>

#include <cstring>

namespace tds {

namespace {

// Writes cp as 1 to 4 UTF-8 bytes, chosen by its size; U+00E9 gives 0xC3 0xA9, the top bits 0b11
// going after the 0xC0 lead and the low six bits 0x29 after 0x80.
void putUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes one code point; advances i. Bad sequences give U+FFFD.
uint32_t nextCodePoint(const std::string& s, size_t& i)
{
    const auto c = uint8_t(s[i]);
    // True when byte i+k exists and is a continuation byte (10xxxxxx), so a sequence cut off at
    // the end of s is never read past its end.
    auto cont = [&](size_t k) { return i + k < s.size() && (uint8_t(s[i + k]) & 0xC0) == 0x80; };
    if (c < 0x80) {
        ++i;
        return c;
    }
    if ((c & 0xE0) == 0xC0 && cont(1)) {
        uint32_t cp = ((c & 0x1F) << 6) | (uint8_t(s[i + 1]) & 0x3F);
        i += 2;
        return cp;
    }
    if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        uint32_t cp =
            ((c & 0x0F) << 12) | ((uint8_t(s[i + 1]) & 0x3F) << 6) | (uint8_t(s[i + 2]) & 0x3F);
        i += 3;
        return cp;
    }
    if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        uint32_t cp = ((c & 0x07) << 18) | ((uint8_t(s[i + 1]) & 0x3F) << 12) |
                      ((uint8_t(s[i + 2]) & 0x3F) << 6) | (uint8_t(s[i + 3]) & 0x3F);
        i += 4;
        return cp;
    }
    // A stray continuation byte or an unfinished sequence consumes only one byte, so decoding
    // resumes at the very next byte.
    ++i;
    return 0xFFFD;
}

} // namespace

std::string fromUtf16(const uint8_t* p, size_t bytes)
{
    std::string out;
    out.reserve(bytes / 2);
    // An odd final byte is ignored because each unit needs two bytes.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        uint32_t u = p[i] | (p[i + 1] << 8);
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes) {
            uint32_t lo = p[i + 2] | (p[i + 3] << 8);
            if (lo >= 0xDC00 && lo < 0xE000) {
                putUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A lone surrogate of either half becomes U+FFFD.
        putUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
    }
    return out;
}

void appendUtf16(Bytes& out, const std::string& utf8)
{
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = nextCodePoint(utf8, i);
        // Code points above the BMP become a surrogate pair: U+1F600 less 0x10000 is 0xF600,
        // giving hi 0xD83D and lo 0xDE00, each written low byte first.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            uint16_t hi = uint16_t(0xD800 + (cp >> 10)), lo = uint16_t(0xDC00 + (cp & 0x3FF));
            out.push_back(uint8_t(hi));
            out.push_back(uint8_t(hi >> 8));
            out.push_back(uint8_t(lo));
            out.push_back(uint8_t(lo >> 8));
        } else {
            out.push_back(uint8_t(cp));
            out.push_back(uint8_t(cp >> 8));
        }
    }
}

// Counts the same units appendUtf16 would write, two per code point at or above 0x10000.
size_t utf16Units(const std::string& utf8)
{
    size_t n = 0;
    for (size_t i = 0; i < utf8.size();)
        n += nextCodePoint(utf8, i) >= 0x10000 ? 2 : 1;
    return n;
}

std::string cp1252ToUtf8(const uint8_t* p, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        putUtf8(out, tk::cp1252::toUnicode(p[i]));
    return out;
}

std::string utf8ToCp1252(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const int b = tk::cp1252::fromUnicode(nextCodePoint(utf8, i));
        // Characters that fromUnicode cannot map give a negative result and are sent as '?'.
        out += b < 0 ? '?' : char(b);
    }
    return out;
}

// True for an empty string; false at the first code point with no Windows-1252 byte.
bool fitsCp1252(const std::string& utf8)
{
    for (size_t i = 0; i < utf8.size();)
        if (tk::cp1252::fromUnicode(nextCodePoint(utf8, i)) < 0)
            return false;
    return true;
}

void Writer::u16(uint16_t v)
{
    u8(uint8_t(v));
    u8(uint8_t(v >> 8));
}

// High byte first: 0x1234 is written 12 34.
void Writer::u16be(uint16_t v)
{
    u8(uint8_t(v >> 8));
    u8(uint8_t(v));
}

// Low half first, so 0x01020304 is written 04 03 02 01.
void Writer::u32(uint32_t v)
{
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
}

void Writer::u32be(uint32_t v)
{
    u16be(uint16_t(v >> 16));
    u16be(uint16_t(v));
}

void Writer::u64(uint64_t v)
{
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
}

void Writer::raw(const void* p, size_t n)
{
    auto b = static_cast<const uint8_t*>(p);
    buf.insert(buf.end(), b, b + n);
}

void Writer::bVarchar(const std::string& utf8)
{
    Bytes t;
    appendUtf16(t, utf8);
    // The prefix counts UTF-16 units, not bytes, and the text is cut to what the prefix can
    // express; "abc" becomes 03 61 00 62 00 63 00.
    size_t units = std::min<size_t>(t.size() / 2, 255);
    u8(uint8_t(units));
    buf.insert(buf.end(), t.begin(), t.begin() + long(units * 2));
}

void Writer::usVarchar(const std::string& utf8)
{
    Bytes t;
    appendUtf16(t, utf8);
    size_t units = std::min<size_t>(t.size() / 2, 65535);
    u16(uint16_t(units));
    buf.insert(buf.end(), t.begin(), t.begin() + long(units * 2));
}

// Overwrites two bytes already written, little-endian, such as a length known only after the
// content behind it; at + 1 must lie inside buf.
void Writer::patchU16(size_t at, uint16_t v)
{
    buf[at] = uint8_t(v);
    buf[at + 1] = uint8_t(v >> 8);
}

bool Reader::need(size_t n)
{
    // Compares the remaining length instead of adding n to m_i, so a huge n cannot wrap around.
    if (!m_ok || m_n - m_i < n) {
        m_ok = false;
        return false;
    }
    return true;
}

void Reader::seek(size_t at)
{
    // Seeking to exactly m_n is allowed and leaves nothing to read; beyond it the reader fails.
    if (at > m_n)
        m_ok = false;
    else
        m_i = at;
}

uint8_t Reader::u8()
{
    return need(1) ? m_p[m_i++] : 0;
}

uint16_t Reader::u16()
{
    if (!need(2))
        return 0;
    uint16_t v = uint16_t(m_p[m_i] | (m_p[m_i + 1] << 8));
    m_i += 2;
    return v;
}

uint32_t Reader::u32()
{
    // Reads the low half, then the high half; after an overrun both are 0.
    uint32_t lo = u16();
    uint32_t hi = u16();
    return lo | (hi << 16);
}

uint64_t Reader::u64()
{
    uint64_t lo = u32();
    uint64_t hi = u32();
    return lo | (hi << 32);
}

void Reader::skip(size_t n)
{
    if (need(n))
        m_i += n;
}

const uint8_t* Reader::take(size_t n)
{
    if (!need(n))
        return nullptr;
    const uint8_t* p = m_p + m_i;
    m_i += n;
    return p;
}

std::string Reader::utf16(size_t chars)
{
    // chars counts UTF-16 units, so twice as many bytes are taken; a short buffer gives an empty
    // string and fails the reader.
    const uint8_t* p = take(chars * 2);
    return p ? fromUtf16(p, chars * 2) : std::string();
}

} // namespace tds
