#pragma once
// TLS as SQL Server speaks it in TDS 7.x: the ENCRYPTION option of the
// pre-login, the handshake carried inside PRELOGIN packets, then either the
// whole session or only the login packet over TLS. OpenSSL works on memory
// buffers, so the session's packet code stays in charge of the framing.

#include "Wire.h"

#include <functional>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace tds {

// Values of the pre-login ENCRYPTION option, both ways.
enum : uint8_t
{
    EncryptOff = 0,    // available, off: only the login packet is encrypted
    EncryptOn = 1,     // the whole session
    EncryptNotSup = 2, // this side has no TLS
    EncryptReq = 3,    // the server insists on the whole session
    EncryptNone = 0xFF // the client's pre-login had no ENCRYPTION option
};

// The server's own setting (--encryption): SQL Server with a certificate and
// "Force Encryption" off or on, a server that answers ENCRYPT_REQ to every
// offer, and one without a certificate.
enum class EncryptionMode
{
    Off,
    On,
    Required,
    Unsupported
};
bool parseEncryptionMode(const std::string& text, EncryptionMode& mode);

// "OFF", "ON", "NOT_SUP", "REQ", "none"; other values as "0xNN".
std::string encryptionName(uint8_t value);

struct Negotiation
{
    uint8_t offer = EncryptNone;  // what the client sent
    uint8_t answer = EncryptNone; // what the server answered
    bool tls = false;             // the client must now run the TLS handshake
    bool wholeSession = false;    // TLS stays after the login packet
};

// The answer to a client's offer, per SQL Server's pre-login negotiation table.
Negotiation negotiate(EncryptionMode mode, uint8_t offer);

// The log's view of the transport: the fields a login line carries, and the
// line of a connection that ended before a login was answered.
std::string transportFields(const Negotiation& n, bool loginEncrypted, bool sessionEncrypted,
                            const std::string& protocol);
std::string noLoginLine(int session, const std::string& reason, const Negotiation& n,
                        bool loginReceived);

// The ENCRYPTION value of a client's PRELOGIN payload (EncryptNone when it
// has none); false with a reason when the option list is not well formed.
bool preloginOffer(const Bytes& payload, uint8_t& offer, std::string& error);

// The server's certificate and key, shared by every session.
class TlsContext
{
public:
    TlsContext() = default;
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    bool load(const std::string& certFile, const std::string& keyFile, std::string& error);
    SSL_CTX* get() const { return m_ctx; }

private:
    SSL_CTX* m_ctx = nullptr; // owned
};

// A session's byte stream: the socket in clear, or TLS records on it.
class Channel
{
public:
    explicit Channel(int fd) : m_fd(fd) {}
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Exactly n bytes, or false when the link ended (or timed out).
    bool read(uint8_t* p, size_t n);
    bool write(const uint8_t* p, size_t n);
    // Something to read within ms milliseconds (bytes already decrypted count).
    bool readable(int ms);
    // The next byte, left in place.
    bool peek(uint8_t& first);

    // The server's side of the handshake. `receive` gives the payload of the
    // client's next PRELOGIN message, `send` sends bytes in PRELOGIN packets;
    // false with the reason when either fails or TLS does.
    bool handshake(const TlsContext& context, const std::function<bool(Bytes&)>& receive,
                   const std::function<bool(const Bytes&)>& send, std::string& error);
    // After a login-only exchange: the rest of the session goes in clear.
    void endTls();
    bool encrypted() const { return m_ssl != nullptr; }
    std::string protocol() const; // e.g. "TLSv1.2"

private:
    bool readRaw(uint8_t* p, size_t n);
    bool writeRaw(const uint8_t* p, size_t n);
    bool fill();     // one TLS record from the socket, its plain bytes kept
    bool sendOut();  // what TLS wrote, to the socket
    Bytes takeOut(); // what TLS wrote, handed back

    int m_fd;
    SSL* m_ssl = nullptr; // owned; owns both memory buffers
    BIO* m_in = nullptr;
    BIO* m_out = nullptr;
    Bytes m_plain; // decrypted, not yet read
    size_t m_at = 0;
};

} // namespace tds
