// One TDS client connection: pre-login, login 7, then requests until the
// client leaves or the instrument drops it.
#include "Server.h"
#include "ServerViews.h"
#include "Tls.h"
#include "Wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace tds {

namespace {

// Packet types, taken from the first byte of each 8-byte packet header. readMessage also accepts
// two client types that have no name here (0x07 and 0x11). serve() answers those as unsupported,
// and run() refuses them where a login is due.
enum : uint8_t
{
    PktBatch = 0x01,
    PktRpc = 0x03,
    PktReply = 0x04,
    PktAttention = 0x06,
    PktTransaction = 0x0E,
    PktLogin7 = 0x10,
    PktPrelogin = 0x12,
};

// Equals 10^37, the cap on how far the numeric text parser in row() keeps adding digits. Once
// `scaled` is past it, later digits are ignored, so `scaled * 10 + 9` stays below the __int128
// maximum of about 1.7e38.
const __int128 kNumericLimit = (__int128)1000000000000000000LL * 1000000000000000000LL * 10;
const uint8_t kCollation[5] = {0x09, 0x04, 0xD0, 0x00, 0x34}; // SQL_Latin1_General_CP1_CI_AS

// Turns the login's version into a name for the log, using its high byte. For example, 0x72090002
// gives "7.2". Any value of 0x74000000 or more whose high byte is not 0x70 to 0x73 gives "7.4",
// and anything below that gives "unknown".
std::string versionName(uint32_t v)
{
    switch (v >> 24) {
    case 0x70:
        return "7.0";
    case 0x71:
        return "7.1";
    case 0x72:
        return "7.2";
    case 0x73:
        return "7.3";
    default:
        return v >= 0x74000000 ? "7.4" : "unknown";
    }
}

// Returns the wire length of a numeric value, counting its sign byte. Precision 1–9 gives 5, 10–19
// gives 9, 20–28 gives 13, and anything higher gives 17. For example, precision 18 gives 9: one
// sign byte plus 8 magnitude bytes.
int numericBytes(int precision)
{
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

// Holds one connection's whole life inside serveSession. It is also the Sink that the Engine
// writes results into. Every token is appended to m_out and leaves only when flush() splits the
// buffer into packets, so one request's reply goes out as one message.
class Session final : public Sink
{
public:
    // The spid is taken from the server at construction. It is used in every packet header and in
    // every log line of the session.
    Session(Server& server, int fd)
        : m_server(server), m_fd(fd), m_channel(fd), m_spid(server.nextSpid())
    {}

    void run();

    // Sink
    void columns(const std::vector<Column>& cols) override;
    void row(const std::vector<Column>& cols, const std::vector<Value>& values) override;
    void done(uint16_t status, uint16_t curCmd, uint64_t count, bool inProc) override;
    void message(bool error, const SqlError& e) override;
    void databaseChanged(const std::string& now, const std::string& before) override;
    void transaction(int type, uint64_t now, uint64_t before) override;
    void returnStatus(int32_t status) override;
    void outputInt(uint16_t ordinal, const std::string& name, int32_t value) override;

private:
    bool readMessage(uint8_t& type, Bytes& payload);
    bool flush(uint8_t type = PktReply);
    bool prelogin(const Bytes& payload);
    bool startTls();
    // A connection that ends before its login is answered, and why.
    void logNoLogin(const std::string& reason, bool loginReceived);
    bool login(const Bytes& payload);
    // Requests until the client leaves or the connection is dropped.
    void serve();
    void request(uint8_t type, const Bytes& payload);
    bool skipHeaders(Reader& r);
    bool rpc(Reader& r, std::string& text);
    bool readParam(Reader& r, Param& p, std::string& error);
    bool tm(Reader& r, std::string& text);
    bool wantsAttention(int ms);
    void envString(uint8_t type, const std::string& now, const std::string& before);
    void logRequest(const char* kind, const std::string& text, double ms, int error);
    // Answers a request with an armed failure instead of running it.
    void fail(const Fault& f, bool inProc);
    // Versions 7.2 and later use wider wire fields: a 4-byte user type, an 8-byte done count and a
    // 4-byte line number. They also require headers on requests and get transaction environment
    // changes.
    bool v72() const { return m_version >= 0x72000000; }

    Server& m_server;
    int m_fd;
    Channel m_channel; // the socket, in clear or through TLS
    Negotiation m_encryption;
    // Set by startTls when only the login is encrypted. readMessage drops TLS after the next
    // packet it reads, so later packets travel in clear.
    bool m_tlsForOnePacket = false; // login-only encryption: TLS ends after it
    bool m_loginEncrypted = false;
    std::string m_tlsProtocol; // what the handshake agreed, e.g. "TLSv1.2"
    int m_spid;
    // Stays at this value until login() replaces it with the client's version. Versions of 7.4 or
    // later are all held as 0x74000004.
    uint32_t m_version = 0x74000004;
    size_t m_packetSize = 4096;
    // Wraps past 255 because it is a uint8_t. It increases with each packet sent, across messages.
    uint8_t m_packetId = 1;
    Writer m_out;
    // The offset in m_out of the last done token, or SIZE_MAX while the pending reply has none.
    // request() uses it to clear the "more" bit of the final done.
    size_t m_lastDone = SIZE_MAX;
    // True only while rpc() runs a procedure. It changes which token done() writes.
    bool m_inRpc = false;
    // Zero when the request had no error. It holds -1 for an error done that came without a
    // numbered message, and otherwise the number of the last error message. Only positive values
    // are logged.
    int m_lastError = 0;
    bool m_fatal = false; // the connection ends after this reply
    std::unique_ptr<Engine> m_engine;
    std::string m_user, m_host, m_app;
};

// Reads packets until one has the end-of-message bit (0x01) in its status byte, appending each
// payload after the previous ones. The message's type is that of its last packet. The function
// fails on a read error or timeout, on a type not in the list, or on a length below the header's 8
// bytes. The 64 MiB cap is checked against what has already been gathered, before the next packet
// is added.
bool Session::readMessage(uint8_t& type, Bytes& payload)
{
    payload.clear();
    for (;;) {
        uint8_t h[8];
        if (!m_channel.read(h, 8))
            return false;
        // The length is big-endian and includes the header. For example, 0x0010 means 8 payload
        // bytes.
        size_t len = size_t(h[2] << 8 | h[3]);
        static const uint8_t clientTypes[] = {PktBatch,       PktRpc,    PktAttention, 0x07,
                                              PktTransaction, PktLogin7, 0x11,         PktPrelogin};
        bool known = std::find(std::begin(clientTypes), std::end(clientTypes), h[0]) !=
                     std::end(clientTypes);
        if (!known || len < 8 || payload.size() > (64u << 20))
            return false; // not TDS: the connection ends
        type = h[0];
        size_t at = payload.size();
        payload.resize(at + len - 8);
        if (!m_channel.read(payload.data() + at, len - 8))
            return false;
        // With login-only encryption, this packet is the one sent through TLS. From here on the
        // channel reads in clear.
        if (m_tlsForOnePacket) {
            m_channel.endTls();
            m_tlsForOnePacket = false;
        }
        if (h[1] & 0x01)
            return true;
    }
}

// Splits m_out into packets of at most m_packetSize bytes, each with an 8-byte header. For
// example, at 4096, a 10000-byte reply becomes 4088 + 4088 + 1824 payload bytes, and only the last
// packet has status 1. An empty buffer still sends one header-only packet. Both the buffer and
// m_lastDone are reset even when a write failed.
bool Session::flush(uint8_t type)
{
    const Bytes& b = m_out.buf;
    size_t chunk = m_packetSize - 8, at = 0;
    bool ok = true;
    do {
        size_t n = std::min(chunk, b.size() - at);
        // Header fields: the type, the status (1 on the last packet), the total length big-endian,
        // the spid big-endian, the packet id, and a zero window byte.
        uint8_t h[8] = {type,
                        uint8_t(at + n == b.size() ? 1 : 0),
                        uint8_t((n + 8) >> 8),
                        uint8_t(n + 8),
                        uint8_t(m_spid >> 8),
                        uint8_t(m_spid),
                        m_packetId++,
                        0};
        Bytes pkt(h, h + 8);
        pkt.insert(pkt.end(), b.begin() + long(at), b.begin() + long(at + n));
        ok = m_channel.write(pkt.data(), pkt.size());
        at += n;
    } while (ok && at < b.size());
    m_out.buf.clear();
    m_lastDone = SIZE_MAX;
    return ok;
}

// Writes the column metadata token: the column count, then for each column a user type of 0 (4
// bytes from 7.2, else 2), flags (nullable 0x01, updatable 0x08, identity 0x10), type information
// and a byte-length name. row() must later use the same column list so that each value's encoding
// matches what is announced here.
void Session::columns(const std::vector<Column>& cols)
{
    Writer& w = m_out;
    w.u8(0x81);
    w.u16(uint16_t(cols.size()));
    for (const Column& c : cols) {
        if (v72())
            w.u32(0);
        else
            w.u16(0);
        w.u16(
            uint16_t((c.nullable ? 0x01 : 0) | (c.updatable ? 0x08 : 0) | (c.identity ? 0x10 : 0)));
        switch (c.type) {
        case ColType::Int:
            w.u8(0x26);
            w.u8(uint8_t(c.size));
            break;
        case ColType::Bit:
            w.u8(0x68);
            w.u8(1);
            break;
        case ColType::Float:
            w.u8(0x6D);
            w.u8(uint8_t(c.size));
            break;
        case ColType::Numeric:
            w.u8(0x6C);
            w.u8(uint8_t(numericBytes(c.precision)));
            w.u8(uint8_t(c.precision));
            w.u8(uint8_t(c.scale));
            break;
        case ColType::DateTime:
            w.u8(0x6F);
            w.u8(8);
            break;
        case ColType::VarChar:
            w.u8(0xA7);
            // A zero or negative size is announced as 1 byte, which keeps the max length valid.
            w.u16(uint16_t(std::max(1, c.size)));
            w.raw(kCollation, 5);
            break;
        case ColType::NVarChar:
            w.u8(0xE7);
            // The length is given in bytes, two per character. For example, size 50 is sent as
            // 100.
            w.u16(uint16_t(std::max(1, c.size) * 2));
            w.raw(kCollation, 5);
            break;
        }
        w.bVarchar(c.name);
    }
}

// Encodes one row as a token followed by each value in its column's wire type. `values` must hold
// at least as many entries as `cols`, because each column index reads `values[k]`. Conversions are
// lenient: any value kind can fill any column type.
void Session::row(const std::vector<Column>& cols, const std::vector<Value>& values)
{
    Writer& w = m_out;
    w.u8(0xD1);
    for (size_t k = 0; k < cols.size(); ++k) {
        const Column& c = cols[k];
        const Value& v = values[k];
        bool null = v.kind == Value::Null;
        // A real is clamped to ±9e18 first, so the conversion stays inside int64. Text is parsed
        // in base 10, and text that does not start with a number gives 0.
        auto asInt = [&]() -> int64_t {
            return v.kind == Value::Int    ? v.i
                   : v.kind == Value::Real ? int64_t(std::clamp(v.d, -9.0e18, 9.0e18))
                                           : std::strtoll(v.s.c_str(), nullptr, 10);
        };
        auto asReal = [&]() -> double {
            return v.kind == Value::Int    ? double(v.i)
                   : v.kind == Value::Real ? v.d
                                           : std::strtod(v.s.c_str(), nullptr);
        };
        // Reals are written with 15 significant digits, so 0.1 is shown as "0.1" rather than with
        // binary noise.
        std::string asText = v.kind == Value::Int    ? std::to_string(v.i)
                             : v.kind == Value::Real ? [&] {
                                   char b[40];
                                   std::snprintf(b, sizeof b, "%.15g", v.d);
                                   return std::string(b);
                               }()
                                                     : v.s;
        switch (c.type) {
        // Writes c.size bytes of the integer, least significant byte first, after a length byte. A
        // length of 0 means NULL. For example, size 2 with -1 gives 02 FF FF.
        case ColType::Int: {
            if (null) {
                w.u8(0);
                break;
            }
            int64_t x = asInt();
            w.u8(uint8_t(c.size));
            for (int b = 0; b < c.size; ++b)
                w.u8(uint8_t(uint64_t(x) >> (8 * b)));
            break;
        }
        case ColType::Bit:
            if (null) {
                w.u8(0);
            } else {
                w.u8(1);
                w.u8(asInt() != 0);
            }
            break;
        case ColType::Float:
            if (null) {
                w.u8(0);
            } else if (c.size == 4) {
                float f = float(asReal());
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                w.u8(4);
                w.u32(bits);
            } else {
                double d = asReal();
                uint64_t bits;
                std::memcpy(&bits, &d, 8);
                w.u8(8);
                w.u64(bits);
            }
            break;
        case ColType::Numeric: {
            if (null) {
                w.u8(0);
                break;
            }
            __int128 scaled = 0;
            bool neg = false;
            // The text path stays exact, where a double would round. It skips leading spaces and
            // reads an optional sign, digits and one '.', stopping at any other character. Digits
            // past the scale are truncated. For example, "12.345" at scale 2 gives 1234, and "-7"
            // at scale 2 gives 700 with `neg` set.
            if (v.kind == Value::Text) {
                // Exact from the decimal text.
                const std::string& s = v.s;
                size_t i = 0;
                while (i < s.size() && s[i] == ' ')
                    ++i;
                if (i < s.size() && (s[i] == '-' || s[i] == '+'))
                    neg = s[i++] == '-';
                int fracDigits = -1;
                for (; i < s.size(); ++i) {
                    if (s[i] == '.' && fracDigits < 0) {
                        fracDigits = 0;
                        continue;
                    }
                    if (s[i] < '0' || s[i] > '9')
                        break;
                    if (fracDigits >= c.scale || scaled > kNumericLimit)
                        continue;
                    scaled = scaled * 10 + (s[i] - '0');
                    if (fracDigits >= 0)
                        ++fracDigits;
                }
                // Pads with zeros up to the scale, for an integer or for text with fewer fraction
                // digits. For example, "3.5" at scale 3 gives 35, then 350, then 3500.
                for (int f = std::max(fracDigits, 0); f < c.scale && scaled <= kNumericLimit; ++f)
                    scaled *= 10;
            } else {
                // Ints and reals are scaled by 10^scale, capped at 9e18 and rounded to the nearest
                // integer. For example, 2.5 at scale 1 gives 25.
                long double x = v.kind == Value::Int ? (long double)v.i : (long double)v.d;
                neg = x < 0;
                x = std::min(std::fabs(x) * std::pow(10.0L, c.scale), 9.0e18L);
                scaled = (__int128)std::llround(x);
            }
            // The length byte comes first, then the sign byte (1 for positive, 0 for negative).
            // The magnitude follows in the n-1 remaining bytes, least significant byte first.
            int n = numericBytes(c.precision);
            w.u8(uint8_t(n));
            w.u8(neg ? 0 : 1);
            unsigned __int128 mag = (unsigned __int128)(scaled < 0 ? -scaled : scaled);
            for (int b = 0; b < n - 1; ++b)
                w.u8(uint8_t(mag >> (8 * b)));
            break;
        }
        // Text is parsed by parseDateTime, and text that does not parse is sent as NULL. Ints and
        // reals count days, so 1.5 becomes 129600000 ms. The encoding is a day count, then
        // 1/300-second ticks into that day.
        case ColType::DateTime: {
            int64_t ms = 0;
            bool ok = !null && (v.kind == Value::Text ? parseDateTime(v.s, ms) : true);
            if (ok && v.kind != Value::Text)
                ms = int64_t(std::llround(asReal() * 86400000.0));
            if (!ok) {
                w.u8(0);
                break;
            }
            // Floors toward negative infinity, so the time of day is never negative. For example,
            // ms = -1 gives days = -1 and rest = 86399999.
            int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
            int64_t rest = ms - days * 86400000;
            // Converts ms to ticks, rounded. For example, rest = 1000 gives (3000 + 5) / 10 = 300.
            // Rounding can reach 25920000, which is a whole day of ticks, and that case rolls over
            // into the next day.
            int64_t ticks = (rest * 3 + 5) / 10;
            if (ticks >= 25920000) {
                ++days;
                ticks = 0;
            }
            w.u8(8);
            w.u32(uint32_t(int32_t(days)));
            w.u32(uint32_t(ticks));
            break;
        }
        // The value is converted to CP-1252, then cut to the column's size in bytes. A NULL is
        // written as the length 0xFFFF.
        case ColType::VarChar: {
            if (null) {
                w.u16(0xFFFF);
                break;
            }
            std::string b = utf8ToCp1252(asText);
            if (b.size() > size_t(c.size))
                b.resize(size_t(c.size));
            w.u16(uint16_t(b.size()));
            w.raw(b.data(), b.size());
            break;
        }
        case ColType::NVarChar: {
            if (null) {
                w.u16(0xFFFF);
                break;
            }
            Bytes b;
            // The value is encoded as UTF-16 and cut to c.size characters of two bytes each.
            appendUtf16(b, asText);
            if (b.size() > size_t(c.size) * 2)
                b.resize(size_t(c.size) * 2);
            w.u16(uint16_t(b.size()));
            w.raw(b);
            break;
        }
        }
    }
}

// Appends a done token, then its status, the current command and the row count (8 bytes from 7.2,
// else 4). Outside an RPC the token is always 0xFD. Inside an RPC, a statement's done (inProc
// false) gets 0xFF with DoneMore forced on. The procedure's own done gets 0xFF only while more
// follows, and otherwise 0xFE.
void Session::done(uint16_t status, uint16_t curCmd, uint64_t count, bool inProc)
{
    uint8_t token = 0xFD;
    if (m_inRpc) {
        if (!inProc) {
            token = 0xFF;
            status |= DoneMore;
        } else {
            token = (status & DoneMore) ? 0xFF : 0xFE;
        }
    }
    // An error done keeps any numbered error already recorded. Only when there is none does it
    // mark -1, so the request still counts as failed internally.
    if (status & DoneError)
        m_lastError = m_lastError ? m_lastError : -1;
    // Records where this token starts. request() clears DoneMore in the byte after it once the
    // reply is complete.
    m_lastDone = m_out.size();
    m_out.u8(token);
    m_out.u16(status);
    m_out.u16(curCmd);
    if (v72())
        m_out.u64(count);
    else
        m_out.u32(uint32_t(count));
}

// Writes an error token (0xAA) or an info token (0xAB), each with a 16-bit body length. Only an
// error with a nonzero number is recorded for the request log. Text longer than 4000 characters is
// cut and ends with "...". The server name is fixed, the procedure name is empty and the line
// number is 1.
void Session::message(bool error, const SqlError& e)
{
    if (error && e.number)
        m_lastError = e.number;
    Writer body;
    std::string text = e.text.size() > 4000 ? e.text.substr(0, 4000) + "..." : e.text;
    body.u32(uint32_t(e.number));
    body.u8(uint8_t(e.state));
    body.u8(uint8_t(e.severity));
    body.usVarchar(text);
    body.bVarchar("TDSTESTSERVER");
    body.bVarchar("");
    if (v72())
        body.u32(1);
    else
        body.u16(1);
    m_out.u8(error ? 0xAA : 0xAB);
    m_out.u16(uint16_t(body.size()));
    m_out.raw(body.buf);
}

// Writes an environment change: the change type, then the new and old values as byte-length
// strings. It is shared by the database, language and packet size changes.
void Session::envString(uint8_t type, const std::string& now, const std::string& before)
{
    Writer body;
    body.u8(type);
    body.bVarchar(now);
    body.bVarchar(before);
    m_out.u8(0xE3);
    m_out.u16(uint16_t(body.size()));
    m_out.raw(body.buf);
}

void Session::databaseChanged(const std::string& now, const std::string& before)
{
    envString(1, now, before);
}

// Sent only to 7.2 clients, which are the only ones with transaction descriptors. A zero
// descriptor is sent as a zero-length value. For example, a begin carries `now` as 8 bytes and
// `before` with length 0.
void Session::transaction(int type, uint64_t now, uint64_t before)
{
    if (!v72())
        return;
    Writer body;
    body.u8(uint8_t(type));
    body.u8(now ? 8 : 0);
    if (now)
        body.u64(now);
    body.u8(before ? 8 : 0);
    if (before)
        body.u64(before);
    m_out.u8(0xE3);
    m_out.u16(uint16_t(body.size()));
    m_out.raw(body.buf);
}

void Session::returnStatus(int32_t status)
{
    m_out.u8(0x79);
    m_out.u32(uint32_t(status));
}

// Writes the output parameter as a nullable 4-byte int: the ordinal, the name, status 0x01 and a
// user type of 0. Then come flags 0x01 and the type with max length 4, actual length 4, and the
// value.
void Session::outputInt(uint16_t ordinal, const std::string& name, int32_t value)
{
    m_out.u8(0xAC);
    m_out.u16(ordinal);
    m_out.bVarchar(name);
    m_out.u8(0x01);
    if (v72())
        m_out.u32(0);
    else
        m_out.u16(0);
    m_out.u16(0x01);
    m_out.u8(0x26);
    m_out.u8(4);
    m_out.u8(4);
    m_out.u32(uint32_t(value));
}

// Answers the pre-login. The client's encryption offer is negotiated against the server's mode,
// and the result is kept in m_encryption for run() and for the log lines.
bool Session::prelogin(const Bytes& payload)
{
    uint8_t offer;
    std::string error;
    if (!preloginOffer(payload, offer, error)) {
        // As SQL Server: a pre-login that is not well formed closes the connection.
        logNoLogin("a malformed pre-login: " + error, false);
        return false;
    }
    m_encryption = negotiate(m_server.encryptionMode(), offer);
    // VERSION, ENCRYPTION, INSTOPT, THREADID, MARS (off)
    const uint8_t version[6] = {15, 0, 0x07, 0xD0, 0, 0};
    Writer w;
    // Five option headers of 5 bytes each, plus the terminator byte, put the first data at offset
    // 26. That gives version at 26 (6 bytes), encryption at 32, instance at 33, thread id at 34
    // with no data, and MARS at 34.
    uint16_t off = 5 * 5 + 1;
    auto opt = [&](uint8_t token, uint16_t len) {
        w.u8(token);
        w.u16be(off);
        w.u16be(len);
        off = uint16_t(off + len);
    };
    opt(0, 6);
    opt(1, 1);
    opt(2, 1);
    opt(3, 0);
    opt(4, 1);
    w.u8(0xFF);
    w.raw(version, 6);
    w.u8(m_encryption.answer);
    w.u8(0);
    w.u8(0);
    m_out = std::move(w);
    return flush();
}

// Runs the TLS handshake with its records carried inside pre-login packets in both directions, as
// TDS requires. The read callback takes a whole message. It refuses any other type and remembers
// it, so the log can say what came instead.
bool Session::startTls()
{
    uint8_t other = 0; // the type of a packet that came instead of the handshake
    std::string error;
    const bool ok = m_channel.handshake(
        m_server.tls(),
        [&](Bytes& in) {
            uint8_t t;
            if (!readMessage(t, in))
                return false;
            other = t == PktPrelogin ? 0 : t;
            return t == PktPrelogin;
        },
        [&](const Bytes& out) {
            m_out.buf = out;
            return flush(PktPrelogin);
        },
        error);
    if (!ok) {
        // As SQL Server: anything but the handshake ends the connection, a
        // login sent in clear included (it is not read).
        logNoLogin(other == PktLogin7 ? "a login in clear where the pre-login negotiated encryption"
                   : other
                       ? "packet type " + std::to_string(other) + " where the TLS handshake was due"
                       : "the TLS handshake failed: " + error,
                   other == PktLogin7);
        return false;
    }
    // When the negotiation covers only the login, TLS lasts for one more packet.
    m_tlsForOnePacket = !m_encryption.wholeSession;
    m_tlsProtocol = m_channel.protocol();
    return true;
}

void Session::logNoLogin(const std::string& reason, bool loginReceived)
{
    m_server.instrument().log(noLoginLine(m_spid, reason, m_encryption, loginReceived));
}

// Reads the login's fixed part: total length, version, packet size, then offset/length pairs at
// fixed byte positions. field() gives "" for any pair that points outside the payload; its length
// counts UTF-16 characters. The login is refused when its credentials fail, when the instrument
// refuses logins, or when the database cannot be opened. Otherwise the full login answer is
// written and sent as one message.
bool Session::login(const Bytes& payload)
{
    Reader r(payload);
    uint32_t total = r.u32();
    uint32_t version = r.u32();
    uint32_t packetSize = r.u32();
    auto field = [&](size_t at) {
        Reader f(payload);
        f.seek(at);
        uint16_t off = f.u16(), len = f.u16();
        if (!f.ok() || size_t(off) + size_t(len) * 2 > payload.size())
            return std::string();
        Reader v(payload);
        v.seek(off);
        return v.utf16(len);
    };
    // The payload has no packet header, so the total may exceed it by up to 8. Below 94 bytes the
    // fixed part, including the offset table, is not complete.
    if (!r.ok() || total > payload.size() + 8 || payload.size() < 94) {
        m_out.buf.clear();
        message(true, {18456, 14, 1, "Login failed. The login packet is malformed."});
        done(DoneError, 0, 0, false);
        flush();
        return false;
    }
    // The log keeps the raw `version`. Only the session's own value is normalized, because later
    // code compares against it.
    m_version = version >= 0x74000000 ? 0x74000004 : version;
    // Sizes outside 512..32767 are ignored, and the packet size stays at its current value.
    if (packetSize >= 512 && packetSize <= 32767)
        m_packetSize = packetSize;
    m_host = field(36);
    m_user = field(40);
    std::string password;
    {
        // The password is read directly rather than through field(), because its bytes must be
        // decoded first. Each byte is XORed with 0xA5, then its two nibbles are swapped, and the
        // result is decoded from UTF-16.
        Reader f(payload);
        f.seek(44);
        uint16_t off = f.u16(), len = f.u16();
        if (f.ok() && size_t(off) + size_t(len) * 2 <= payload.size()) {
            Bytes clear(payload.begin() + off, payload.begin() + off + len * 2);
            for (auto& b : clear) {
                b ^= 0xA5;
                b = uint8_t((b << 4) | (b >> 4));
            }
            password = fromUtf16(clear.data(), clear.size());
        }
    }
    m_app = field(48);
    std::string serverName = field(52);
    serverName = serverName.substr(0, serverName.find('\0'));
    std::string database = field(68);
    // With no database in the login, the session opens the catalog's first entry.
    std::string wanted = database.empty() ? m_server.catalog().databases.begin()->second : database;

    SqlError err;
    bool ok = true;
    if (m_server.instrument().refuseLogins() || !m_server.checkLogin(m_user, password)) {
        err = {18456, 14, 1, "Login failed for user '" + m_user + "'."};
        ok = false;
    }
    // The engine is created even for a refused login. A failed open of the database sends the
    // engine's own message first, followed by 18456. The log records the open's error number in
    // that case, and 18456 otherwise.
    m_engine = std::make_unique<Engine>(m_server.catalog(), m_server.instrument(), m_spid);
    SqlError dbErr;
    if (ok && !m_engine->open(wanted, dbErr)) {
        message(true, dbErr);
        err = {18456, 14, 1, "Login failed for user '" + m_user + "'."};
        ok = false;
    }
    m_server.instrument().log(
        std::string("{\"event\":\"login\",\"session\":") + std::to_string(m_spid) +
        ",\"user\":" + jsonString(m_user) + ",\"workstation\":" + jsonString(m_host) +
        ",\"app\":" + jsonString(m_app) + ",\"database\":" + jsonString(database) + ",\"server\":" +
        jsonString(serverName) + ",\"tds_version\":" + jsonString(versionName(version)) +
        ",\"packet_size\":" + std::to_string(m_packetSize) +
        transportFields(m_encryption, m_loginEncrypted, m_channel.encrypted(), m_tlsProtocol) +
        ",\"ok\":" + (ok ? "true" : "false") +
        (ok ? std::string() : ",\"error\":" + std::to_string(dbErr.number ? dbErr.number : 18456)) +
        "}");
    if (!ok) {
        message(true, err);
        done(DoneError, 0, 0, false);
        flush();
        return false;
    }
    // A configured delay holds back the whole login answer, so clients see a slow login rather
    // than a slow first request.
    if (const int delay = m_server.instrument().loginDelayMs(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    m_engine->setIdentity(m_user, m_host, m_app);
    ConnectionFacts facts;
    facts.spid = m_spid;
    facts.connectTime = m_server.instrument().now();
    facts.tdsVersion = version;
    facts.encrypted = m_channel.encrypted();
    facts.packetSize = int(m_packetSize);
    // Registers the connection for the server views before the answer goes out. A query on the new
    // session can therefore already see it.
    connectionOpened(m_fd, facts);
    databaseChanged(m_engine->database(), "master");
    message(false, {5701, 0, 2, "Changed database context to '" + m_engine->database() + "'."});
    {
        // Collation environment change, type 7: a 5-byte new value and an empty old value.
        Writer body;
        body.u8(7);
        body.u8(5);
        body.raw(kCollation, 5);
        body.u8(0);
        m_out.u8(0xE3);
        m_out.u16(uint16_t(body.size()));
        m_out.raw(body.buf);
    }
    envString(2, "us_english", "");
    message(false, {5703, 0, 1, "Changed language setting to us_english."});
    {
        // Login acknowledgement: interface 1, the session's TDS version big-endian, the server
        // name, then four version bytes.
        Writer body;
        body.u8(1);
        body.u32be(m_version);
        body.bVarchar("Microsoft SQL Server");
        body.u8(15);
        body.u8(0);
        body.u8(0x07);
        body.u8(0xD0);
        m_out.u8(0xAD);
        m_out.u16(uint16_t(body.size()));
        m_out.raw(body.buf);
    }
    // The packet size change carries the same value as new and old. It confirms the size the login
    // asked for, or 4096 if that size was out of range.
    envString(4, std::to_string(m_packetSize), std::to_string(m_packetSize));
    done(0, 0, 0, false);
    return flush();
}

// From 7.2, each batch, RPC and transaction request starts with a headers block. Its first 4 bytes
// give the block's total length, those bytes included, and the block is skipped whole. For
// example, a total of 22 moves to start + 22. A total below 4, or one past the payload, marks the
// request as malformed.
bool Session::skipHeaders(Reader& r)
{
    if (!v72())
        return true;
    size_t start = r.pos();
    uint32_t total = r.u32();
    if (!r.ok() || total < 4 || start + total > r.length())
        return false;
    r.seek(start + total);
    return r.ok();
}

// Waits up to `ms` for the socket to become readable and peeks at the next byte without consuming
// it. The result is true only when the next packet is an attention, which lets an armed delay
// double as the window in which a cancel can arrive.
bool Session::wantsAttention(int ms)
{
    uint8_t first;
    return m_channel.readable(ms) && m_channel.peek(first) && first == PktAttention;
}

// Logs one request line with the round trip in ms to three decimals. `error` is 0 for none, a
// positive error number, or -1 for a dropped connection.
void Session::logRequest(const char* kind, const std::string& text, double ms, int error)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", ms);
    m_server.instrument().log(std::string("{\"event\":\"request\",\"session\":") +
                              std::to_string(m_spid) + ",\"kind\":\"" + kind +
                              "\",\"text\":" + jsonString(text) + ",\"round_trip_ms\":" + buf +
                              ",\"error\":" + std::to_string(error) + "}");
}

// Reads a transaction manager request only far enough to name it. Type 5 is begin, 7 is commit and
// 8 is rollback; any other type becomes "TM_<n>", which request() answers as unsupported. Commit
// and rollback carry a name, then flags whose bit 0x01 asks for a new transaction. That case adds
// " BEGIN_XACT" to the text.
bool Session::tm(Reader& r, std::string& text)
{
    uint16_t type = r.u16();
    if (!r.ok())
        return false;
    auto readBegin = [&]() {
        uint8_t flags = r.u8();
        if (flags & 0x01) {
            r.u8();       // isolation level of the new transaction
            r.bVarchar(); // its name
            return true;
        }
        return false;
    };
    switch (type) {
    case 5:
        text = "TM_BEGIN_XACT";
        break;
    case 7: {
        r.bVarchar();
        bool again = readBegin();
        text = again ? "TM_COMMIT_XACT BEGIN_XACT" : "TM_COMMIT_XACT";
        break;
    }
    case 8: {
        r.bVarchar();
        bool again = readBegin();
        text = again ? "TM_ROLLBACK_XACT BEGIN_XACT" : "TM_ROLLBACK_XACT";
        break;
    }
    default:
        text = "TM_" + std::to_string(type);
    }
    return true;
}

// Decodes one RPC parameter into a Value. Unsupported types and bad lengths return false with
// `error` set. Numeric, date and binary values become text. The final r.ok() check reports a
// parameter cut short by the payload's end.
bool Session::readParam(Reader& r, Param& p, std::string& error)
{
    p.name = r.bVarchar();
    r.u8(); // status: output parameters are answered as input ones
    uint8_t type = r.u8();
    // Reads n bytes least significant first and sign-extends them by shifting up and back. For
    // example, n = 2 with FF FF gives -1. One byte stays unsigned, so FF gives 255.
    auto fixedInt = [&](int n) {
        const uint8_t* d = r.take(size_t(n));
        if (!d)
            return;
        uint64_t x = 0;
        for (int b = 0; b < n; ++b)
            x |= uint64_t(d[b]) << (8 * b);
        int64_t sx = n == 8 ? int64_t(x) : int64_t(x << (64 - 8 * n)) >> (64 - 8 * n);
        p.value = Value::integer(n == 1 ? int64_t(x) : sx);
    };
    // Converts legacy datetime days and 1/300-second ticks to ms since 1900-01-01, which is the
    // epoch formatDateTime uses here. For example, ticks = 300 gives (3000 + 1) / 3 = 1000 ms.
    auto dateFromLegacy = [&](const uint8_t* d) {
        int32_t days = int32_t(d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24);
        uint32_t ticks = d[4] | d[5] << 8 | d[6] << 16 | uint32_t(d[7]) << 24;
        p.value =
            Value::text(formatDateTime(int64_t(days) * 86400000 + (int64_t(ticks) * 10 + 1) / 3));
    };
    switch (type) {
    case 0x1F:
        p.value = Value::null();
        break;
    case 0x30:
        fixedInt(1);
        break;
    case 0x32:
        fixedInt(1);
        break;
    case 0x34:
        fixedInt(2);
        break;
    case 0x38:
        fixedInt(4);
        break;
    case 0x7F:
        fixedInt(8);
        break;
    case 0x3E: {
        uint64_t bits = r.u64();
        double d;
        std::memcpy(&d, &bits, 8);
        p.value = Value::real(d);
        break;
    }
    case 0x3D: {
        const uint8_t* d = r.take(8);
        if (d)
            dateFromLegacy(d);
        break;
    }
    // The nullable integer types read a max length, then the actual length. A length of 0 is NULL,
    // and only 1, 2, 4 or 8 bytes are accepted.
    case 0x26:
    case 0x68: {
        r.u8();
        uint8_t n = r.u8();
        if (n == 0)
            p.value = Value::null();
        else if (n == 1 || n == 2 || n == 4 || n == 8)
            fixedInt(n);
        else
            return error = "bad integer length", false;
        break;
    }
    case 0x6D: {
        r.u8();
        uint8_t n = r.u8();
        if (n == 0) {
            p.value = Value::null();
        } else if (n == 4) {
            uint32_t bits = r.u32();
            float f;
            std::memcpy(&f, &bits, 4);
            p.value = Value::real(f);
        } else if (n == 8) {
            uint64_t bits = r.u64();
            double d;
            std::memcpy(&d, &bits, 8);
            p.value = Value::real(d);
        } else {
            return error = "bad float length", false;
        }
        break;
    }
    case 0x6F: {
        r.u8();
        uint8_t n = r.u8();
        if (n == 0)
            p.value = Value::null();
        else if (n == 8) {
            const uint8_t* d = r.take(8);
            if (d)
                dateFromLegacy(d);
        } else if (n == 4) {
            // The 4-byte form holds a day count and minutes since midnight, so days = 1 and mins =
            // 90 is 1900-01-02 01:30.
            uint16_t days = r.u16(), mins = r.u16();
            p.value = Value::text(formatDateTime(int64_t(days) * 86400000 + mins * 60000LL));
        } else
            return error = "bad datetime length", false;
        break;
    }
    // Precision is skipped and scale is kept. Lengths run from 2 to 17: one sign byte plus up to
    // 16 magnitude bytes, which fit an unsigned __int128.
    case 0x6A:
    case 0x6C: {
        r.u8();
        r.u8();
        uint8_t scale = r.u8();
        uint8_t n = r.u8();
        if (n == 0) {
            p.value = Value::null();
            break;
        }
        if (n < 2 || n > 17)
            return error = "bad numeric length", false;
        bool positive = r.u8() == 1;
        unsigned __int128 mag = 0;
        const uint8_t* d = r.take(n - 1u);
        if (!d)
            break;
        for (int b = n - 2; b >= 0; --b)
            mag = (mag << 8) | d[b];
        // Turns the magnitude into decimal digits, then pads so at least one digit comes before
        // the point. For example, magnitude 5 at scale 2 gives "5", then "005", then "0.05".
        std::string digits;
        do {
            digits.insert(digits.begin(), char('0' + int(mag % 10)));
            mag /= 10;
        } while (mag);
        while (digits.size() <= scale)
            digits.insert(digits.begin(), '0');
        if (scale)
            digits.insert(digits.end() - scale, '.');
        p.value = Value::text((positive ? "" : "-") + digits);
        break;
    }
    // Date, and datetime2 with a scale byte first. The time takes 3, 4 or 5 bytes depending on the
    // scale and counts units of 10^-scale seconds. It is followed by 3 bytes of days since
    // 0001-01-01.
    case 0x28:
    case 0x2A: {
        uint8_t scale = type == 0x2A ? r.u8() : 0;
        uint8_t n = r.u8();
        if (n == 0) {
            p.value = Value::null();
            break;
        }
        int timeBytes = type == 0x2A ? (scale <= 2 ? 3 : scale <= 4 ? 4 : 5) : 0;
        if (n != timeBytes + 3 || scale > 7)
            return error = "bad date length", false;
        uint64_t t = 0;
        const uint8_t* d = r.take(n);
        if (!d)
            break;
        for (int b = 0; b < timeBytes; ++b)
            t |= uint64_t(d[b]) << (8 * b);
        uint32_t days = d[timeBytes] | d[timeBytes + 1] << 8 | d[timeBytes + 2] << 16;
        int64_t ms = int64_t(t);
        // Brings the time to ms. For example, scale 7 with t = 123456789 is divided by 10^4,
        // giving 12345 ms.
        for (int k = scale; k > 3; --k)
            ms /= 10;
        for (int k = scale; k < 3; ++k)
            ms *= 10;
        // Moves the day count from the 0001-01-01 epoch to the 1900-01-01 epoch that
        // formatDateTime uses.
        int64_t since1900 = int64_t(days) + daysFromCivil(1, 1, 1) - daysFromCivil(1900, 1, 1);
        p.value = Value::text(formatDateTime(since1900 * 86400000 + ms));
        break;
    }
    // Variable-length character and binary types. Character types carry 5 collation bytes after
    // the max length. Binary bytes are kept unchanged in a text value.
    case 0xA7:
    case 0xAF:
    case 0xE7:
    case 0xEF:
    case 0xA5:
    case 0xAD: {
        bool wide = type == 0xE7 || type == 0xEF;
        bool binary = type == 0xA5 || type == 0xAD;
        uint16_t max = r.u16();
        if (!binary)
            r.skip(5);
        Bytes data;
        bool null = false;
        // A max length of 0xFFFF means the value arrives in chunks. An 8-byte total of all ones is
        // NULL; otherwise 4-byte-length chunks follow until a chunk of length 0.
        if (max == 0xFFFF) {
            uint64_t total = r.u64();
            if (total == ~0ULL) {
                null = true;
            } else {
                for (;;) {
                    uint32_t chunk = r.u32();
                    if (!r.ok() || chunk == 0)
                        break;
                    const uint8_t* d = r.take(chunk);
                    if (!d)
                        break;
                    data.insert(data.end(), d, d + chunk);
                }
            }
        } else {
            uint16_t n = r.u16();
            if (n == 0xFFFF) {
                null = true;
            } else {
                const uint8_t* d = r.take(n);
                if (d)
                    data.assign(d, d + n);
            }
        }
        if (null)
            p.value = Value::null();
        else if (wide)
            p.value = Value::text(fromUtf16(data.data(), data.size()));
        else if (binary)
            p.value = Value::text(std::string(data.begin(), data.end()));
        else
            p.value = Value::text(cp1252ToUtf8(data.data(), data.size()));
        break;
    }
    // Legacy long types: a 4-byte max length, collation bytes for the two character types, then a
    // 4-byte length where all ones means NULL.
    case 0x63:
    case 0x23:
    case 0x22: {
        r.u32();
        if (type != 0x22)
            r.skip(5);
        uint32_t n = r.u32();
        if (n == 0xFFFFFFFF) {
            p.value = Value::null();
            break;
        }
        const uint8_t* d = r.take(n);
        if (!d)
            break;
        p.value = Value::text(type == 0x63   ? fromUtf16(d, n)
                              : type == 0x23 ? cp1252ToUtf8(d, n)
                                             : std::string(d, d + n));
        break;
    }
    default:
        error = "parameter type " + std::to_string(type) + " is not supported";
        return false;
    }
    if (!r.ok())
        return error = "truncated parameter", false;
    return true;
}

// Reads the procedure name, or a well-known procedure id after 0xFFFF, then the parameters up to
// the payload's end, and runs the call. Any read error is answered inside the RPC with error 8009
// and an in-proc done. The function always returns true.
bool Session::rpc(Reader& r, std::string& text)
{
    uint16_t nameLen = r.u16();
    std::string name;
    if (nameLen == 0xFFFF) {
        uint16_t id = r.u16();
        static const char* ids[] = {"",
                                    "sp_cursor",
                                    "sp_cursoropen",
                                    "sp_cursorprepare",
                                    "sp_cursorexecute",
                                    "sp_cursorprepexec",
                                    "sp_cursorunprepare",
                                    "sp_cursorfetch",
                                    "sp_cursoroption",
                                    "sp_cursorclose",
                                    "sp_executesql",
                                    "sp_prepare",
                                    "sp_execute",
                                    "sp_prepexec",
                                    "sp_prepexecrpc",
                                    "sp_unprepare"};
        // Ids 1 to 15 have names. Id 0 gives an empty name, and larger ids give "proc#<id>".
        name = id < 16 ? ids[id] : "proc#" + std::to_string(id);
    } else {
        name = r.utf16(nameLen);
    }
    r.u16(); // option flags
    std::vector<Param> params;
    std::string error;
    while (r.ok() && r.left() > 0) {
        // A 0x80 or 0xFF byte where a parameter should start separates batched calls. Only one
        // call per request is handled.
        if (r.data()[r.pos()] == 0x80 || r.data()[r.pos()] == 0xFF) {
            error = "batched procedure calls are not supported";
            break;
        }
        Param p;
        if (!readParam(r, p, error))
            break;
        params.push_back(std::move(p));
    }
    // The log and the faults see the statement text, not only the procedure.
    text = name + m_engine->statementOf(name, params);
    if (!r.ok() && error.empty())
        error = "truncated request";
    m_inRpc = true;
    if (!error.empty()) {
        message(true, {8009, 16, 1,
                       "The incoming tabular data stream (TDS) remote procedure call (RPC) "
                       "protocol stream is incorrect: " +
                           error + "."});
        done(DoneError, 0, 0, true);
    } else if (auto f = m_server.instrument().takeFailure(text)) {
        fail(*f, true);
    } else {
        m_engine->runProcedure(name, params, *this);
    }
    m_inRpc = false;
    return true;
}

// Runs one batch, RPC or transaction request and sends its whole reply as one message. Armed
// drops, delays and failures are checked against the request's text before it runs. A dropped
// connection shuts the socket down without a reply, which makes serve()'s next read fail.
void Session::request(uint8_t type, const Bytes& payload)
{
    auto started = std::chrono::steady_clock::now();
    Reader r(payload);
    const char* kind = type == PktBatch ? "batch" : type == PktRpc ? "rpc" : "transaction";
    std::string text;
    // Reset for each request, so the logged error belongs to this request only.
    m_lastError = 0;
    bool headersOk = skipHeaders(r);
    // The text first, so that faults can match it before anything runs.
    if (headersOk && type == PktBatch)
        text = fromUtf16(payload.data() + r.pos(), payload.size() - r.pos());
    bool dropped = false;
    if (headersOk && type == PktBatch && m_server.instrument().takeDrop(text))
        dropped = true;
    if (dropped) {
        logRequest(kind, text, 0, -1);
        ::shutdown(m_fd, SHUT_RDWR);
        return;
    }
    // A transaction request is read here, so that a delay can name it.
    const bool tmOk = headersOk && type != PktBatch && type != PktRpc && tm(r, text);
    // A delay waits for an attention from the client. If one arrives, the request does not run and
    // is answered only with an attention done. Otherwise, after the delay, it runs as usual.
    int delay = m_server.instrument().takeDelayMs(text);
    if (delay > 0 && wantsAttention(delay)) {
        Bytes ignored;
        uint8_t t;
        // Consumes the attention message that wantsAttention only peeked at, so serve() does not
        // answer it a second time.
        readMessage(t, ignored);
        done(DoneAttn, 0, 0, false);
        logRequest("attention", text, 0, 0);
        flush();
        return;
    }
    if (!headersOk) {
        message(true, {8009, 16, 1,
                       "The incoming tabular data stream (TDS) protocol stream is incorrect."});
        done(DoneError, 0, 0, false);
    } else if (type == PktBatch) {
        if (auto f = m_server.instrument().takeFailure(text)) {
            fail(*f, false);
        } else {
            m_engine->runBatch(text, *this);
        }
    } else if (type == PktRpc) {
        Reader head(payload);
        head.seek(r.pos());
        rpc(r, text);
        // An RPC's text is known only after its parameters are read. An armed drop therefore
        // applies after the procedure ran, and its buffered reply is never sent.
        if (m_server.instrument().takeDrop(text)) {
            logRequest(kind, text, 0, -1);
            ::shutdown(m_fd, SHUT_RDWR);
            return;
        }
    } else {
        if (!tmOk) {
            message(true, {8009, 16, 1,
                           "The incoming tabular data stream (TDS) protocol stream is incorrect."});
            done(DoneError, 0, 0, false);
        } else if (m_server.instrument().takeDrop(text)) {
            logRequest(kind, text, 0, -1);
            ::shutdown(m_fd, SHUT_RDWR);
            return;
        } else if (auto f = m_server.instrument().takeFailure(text)) {
            fail(*f, false);
        } else if (text.rfind("TM_BEGIN_XACT", 0) == 0) {
            m_engine->tmBegin(*this);
        } else if (text.rfind("TM_COMMIT_XACT", 0) == 0) {
            // "TM_COMMIT_XACT" is 14 characters long, so only the " BEGIN_XACT" suffix makes the
            // text longer. The same holds for rollback's 16 characters.
            m_engine->tmCommit(text.find("BEGIN") != std::string::npos && text.size() > 14, *this);
        } else if (text.rfind("TM_ROLLBACK_XACT", 0) == 0) {
            m_engine->tmRollback(text.size() > 16, *this);
        } else {
            message(true,
                    {8009, 16, 1,
                     "Transaction manager request " + text + " is not supported by this server."});
            done(DoneError, 0, 0, false);
        }
    }
    // Clears "more" on the reply's last done, so the client knows the reply is complete. A request
    // that wrote no done gets an empty one.
    if (m_lastDone != SIZE_MAX)
        m_out.buf[m_lastDone + 1] &= uint8_t(~DoneMore);
    else
        done(0, 0, 0, false);
    // Logged before the reply leaves, so that a client that has its answer
    // always finds the request in the log.
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    logRequest(kind, text, ms, m_lastError > 0 ? m_lastError : 0);
    flush();
    // After a fatal error, the connection ends only once the client has been sent its message.
    if (m_fatal)
        ::shutdown(m_fd, SHUT_RDWR);
}

// Answers with the armed error as if the statement had raised it, using state 1. The done is
// in-proc when the failure replaces an RPC's procedure.
void Session::fail(const Fault& f, bool inProc)
{
    message(true, {f.number, f.severity, 1, f.text});
    // As SQL Server: a deadlock victim's transaction is rolled back, and an
    // error of severity 20 or more is fatal: the transaction is rolled back
    // and the connection ends once the client has the message.
    if (f.number == 1205 || f.severity >= 20)
        m_engine->abortTransaction(*this);
    m_fatal = f.severity >= 20;
    done(DoneError, 0, 0, inProc);
}

// Runs the login phase, then serve(), then the session's end. Pre-login is optional unless the
// server forces encryption. Any failure before the login is answered logs one no-login line and
// returns, so the caller closes the socket.
void Session::run()
{
    uint8_t type;
    Bytes payload;
    // A client gets as long as SQL Server's default login timeout to log in.
    timeval loginTimeout{30, 0}, none{0, 0};
    // The timeout is removed after a successful login, so an idle session can wait for its next
    // request without limit.
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &loginTimeout, sizeof loginTimeout);
    if (!readMessage(type, payload)) {
        logNoLogin("no TDS message arrived", false);
        return;
    }
    if (type == PktPrelogin) {
        if (!prelogin(payload) || (m_encryption.tls && !startTls()))
            return;
        // Recorded for the login log line before any login-only TLS ends.
        m_loginEncrypted = m_channel.encrypted();
        if (!readMessage(type, payload)) {
            logNoLogin("the client left before its login", false);
            return;
        }
    } else if (type == PktLogin7 && (m_server.encryptionMode() == EncryptionMode::On ||
                                     m_server.encryptionMode() == EncryptionMode::Required)) {
        // A client without a pre-login cannot encrypt; a server that
        // forces encryption does not read its login.
        logNoLogin("a login without pre-login where the server forces encryption", true);
        return;
    }
    if (type != PktLogin7) {
        logNoLogin("packet type " + std::to_string(type) + " where the login was due", false);
        return;
    }
    if (!login(payload))
        return;
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    serve();
    // Removes the connection from the server views before the engine is destroyed.
    connectionClosed(m_spid);
    // The session's end, after the rollback of what it left open.
    const bool open = m_engine->tranCount() > 0;
    m_engine.reset();
    m_server.instrument().log(std::string("{\"event\":\"disconnect\",\"session\":") +
                              std::to_string(m_spid) +
                              ",\"open_transaction\":" + (open ? "true" : "false") + "}");
}

// Reads and answers messages until a read fails: the client left, the socket was shut down, or the
// data is not TDS. An attention that arrives outside a request is still answered with an attention
// done.
void Session::serve()
{
    uint8_t type;
    Bytes payload;
    while (readMessage(type, payload)) {
        switch (type) {
        case PktBatch:
        case PktRpc:
        case PktTransaction:
            request(type, payload);
            break;
        case PktAttention:
            done(DoneAttn, 0, 0, false);
            logRequest("attention", "", 0, 0);
            flush();
            break;
        default:
            message(true, {8009, 16, 1,
                           "The incoming tabular data stream (TDS) protocol stream is incorrect: "
                           "packet type " +
                               std::to_string(type) + " is not supported."});
            done(DoneError, 0, 0, false);
            flush();
        }
    }
}

} // namespace

// The Session lives in its own scope so that it and its channel are destroyed before the server
// forgets the descriptor and the descriptor is closed.
void serveSession(Server& server, int fd)
{
    {
        Session s(server, fd);
        s.run();
    }
    server.removeSession(fd);
    ::close(fd);
}

} // namespace tds
