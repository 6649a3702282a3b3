#pragma once
// Byte-level helpers for the TDS wire: little-endian integers, UCS-2 text,
// single-byte text and a bounds-checked reader for client packets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tds {

using Bytes = std::vector<uint8_t>;

// UTF-16LE <-> UTF-8. Invalid input becomes U+FFFD, never an exception.
std::string fromUtf16(const uint8_t* p, size_t bytes);
void appendUtf16(Bytes& out, const std::string& utf8);
size_t utf16Units(const std::string& utf8);
// Single-byte text of varchar columns is Windows-1252 on the wire, the code
// page of the server's collation (SQL_Latin1_General_CP1); a character it
// cannot hold is sent as "?".
std::string cp1252ToUtf8(const uint8_t* p, size_t n);
std::string utf8ToCp1252(const std::string& utf8);
bool fitsCp1252(const std::string& utf8);

class Writer
{
public:
    Bytes buf;
    void u8(uint8_t v) { buf.push_back(v); }
    void u16(uint16_t v);
    void u16be(uint16_t v);
    void u32(uint32_t v);
    void u32be(uint32_t v);
    void u64(uint64_t v);
    void raw(const void* p, size_t n);
    void raw(const Bytes& b) { buf.insert(buf.end(), b.begin(), b.end()); }
    // B_VARCHAR: one byte of character count, then UCS-2 (cut at 255 units).
    void bVarchar(const std::string& utf8);
    // US_VARCHAR: two bytes of character count, then UCS-2.
    void usVarchar(const std::string& utf8);
    size_t size() const { return buf.size(); }
    void patchU16(size_t at, uint16_t v);
};

class Reader
{
public:
    Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    explicit Reader(const Bytes& b) : m_p(b.data()), m_n(b.size()) {}
    bool ok() const { return m_ok; }
    size_t pos() const { return m_i; }
    size_t left() const { return m_ok ? m_n - m_i : 0; }
    void seek(size_t at);
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    void skip(size_t n);
    const uint8_t* take(size_t n); // nullptr and !ok() on overrun
    std::string utf16(size_t chars);
    std::string bVarchar() { return utf16(u8()); }
    std::string usVarchar() { return utf16(u16()); }
    const uint8_t* data() const { return m_p; }
    size_t length() const { return m_n; }

private:
    bool need(size_t n);
    const uint8_t* m_p;
    size_t m_n;
    size_t m_i = 0;
    bool m_ok = true;
};

} // namespace tds
