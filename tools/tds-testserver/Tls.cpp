#include "Tls.h"
#include "Instrument.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>

namespace tds {

namespace {

// The reason of OpenSSL's latest error, e.g. "tlsv1 alert unknown ca".
std::string opensslReason(const std::string& fallback)
{
    std::string text;
    while (const unsigned long e = ERR_get_error()) {
        const char* reason = ERR_reason_error_string(e);
        text = reason ? reason : "error " + std::to_string(e);
    }
    return text.empty() ? fallback : text;
}

// TLS record header: content type 20..23, protocol major 3, at most 2^14
// bytes of plain text plus what a cipher may add.
constexpr size_t kRecordHeader = 5;
constexpr size_t kRecordMax = 16384 + 2048;

} // namespace

bool parseEncryptionMode(const std::string& text, EncryptionMode& mode)
{
    if (text == "off")
        mode = EncryptionMode::Off;
    else if (text == "on")
        mode = EncryptionMode::On;
    else if (text == "required")
        mode = EncryptionMode::Required;
    else if (text == "unsupported")
        mode = EncryptionMode::Unsupported;
    else
        return false;
    return true;
}

std::string encryptionName(uint8_t value)
{
    switch (value) {
    case EncryptOff:
        return "OFF";
    case EncryptOn:
        return "ON";
    case EncryptNotSup:
        return "NOT_SUP";
    case EncryptReq:
        return "REQ";
    case EncryptNone:
        return "none";
    default: {
        char b[8];
        std::snprintf(b, sizeof b, "0x%02X", value);
        return b;
    }
    }
}

Negotiation negotiate(EncryptionMode mode, uint8_t offer)
{
    Negotiation n;
    n.offer = offer;
    // The high bit asks for a client certificate as well; the offer itself is
    // in the low bits. A client that names no value, or one this server does
    // not know, is taken as one without TLS.
    uint8_t c = offer == EncryptNone ? uint8_t(EncryptNotSup) : uint8_t(offer & 0x7F);
    if (c > EncryptReq)
        c = EncryptNotSup;
    const bool clientCan = c != EncryptNotSup;
    const bool clientWants = c == EncryptOn || c == EncryptReq;
    switch (mode) {
    case EncryptionMode::Unsupported:
        n.answer = EncryptNotSup;
        break;
    case EncryptionMode::Off:
        // Encryption available but off: the login packet is always encrypted
        // when the client can, the rest only when it asks.
        n.answer = !clientCan ? EncryptNotSup : clientWants ? EncryptOn : EncryptOff;
        n.tls = clientCan;
        n.wholeSession = clientWants;
        break;
    case EncryptionMode::On:
        // Forced: ENCRYPT_REQ to a client that did not ask; one that cannot
        // is expected to hang up, and is refused if it logs in regardless.
        n.answer = clientWants ? EncryptOn : EncryptReq;
        n.tls = n.wholeSession = true;
        break;
    case EncryptionMode::Required:
        n.answer = EncryptReq;
        n.tls = n.wholeSession = true;
        break;
    }
    return n;
}

std::string transportFields(const Negotiation& n, bool loginEncrypted, bool sessionEncrypted,
                            const std::string& protocol)
{
    return ",\"client_encryption\":" + jsonString(encryptionName(n.offer)) +
           ",\"server_encryption\":" + jsonString(encryptionName(n.answer)) +
           ",\"login_encrypted\":" + (loginEncrypted ? "true" : "false") +
           ",\"session_encrypted\":" + (sessionEncrypted ? "true" : "false") +
           ",\"tls_protocol\":" + jsonString(protocol);
}

std::string noLoginLine(int session, const std::string& reason, const Negotiation& n,
                        bool loginReceived)
{
    return "{\"event\":\"no_login\",\"session\":" + std::to_string(session) +
           ",\"reason\":" + jsonString(reason) +
           ",\"client_encryption\":" + jsonString(encryptionName(n.offer)) +
           ",\"server_encryption\":" + jsonString(encryptionName(n.answer)) +
           ",\"login_received\":" + (loginReceived ? "true" : "false") + "}";
}

bool preloginOffer(const Bytes& payload, uint8_t& offer, std::string& error)
{
    offer = EncryptNone;
    for (size_t i = 0;; i += 5) {
        if (i >= payload.size())
            return error = "the pre-login options have no terminator", false;
        const uint8_t token = payload[i];
        if (token == 0xFF)
            return true;
        if (i + 5 > payload.size())
            return error = "a pre-login option is cut short", false;
        const size_t at = size_t(payload[i + 1]) << 8 | payload[i + 2];
        const size_t len = size_t(payload[i + 3]) << 8 | payload[i + 4];
        if (at + len > payload.size())
            return error = "a pre-login option lies outside the packet", false;
        if (token == 1) {
            if (len < 1)
                return error = "the ENCRYPTION option is empty", false;
            offer = payload[at];
        }
    }
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_ctx);
}

bool TlsContext::load(const std::string& certFile, const std::string& keyFile, std::string& error)
{
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        return error = "cannot set up TLS: " + opensslReason("no context"), false;
    // What SQL Server offers inside a TDS 7.x pre-login: TLS 1.2, no 1.3.
    // No session tickets: after the handshake nothing may arrive that the
    // client does not expect (a login-only session goes back to clear).
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
        error = "cannot use the certificate " + certFile + ": " + opensslReason("unreadable");
        SSL_CTX_free(ctx);
        return false;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        const bool mismatch = ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH;
        error = mismatch ? "the key " + keyFile + " does not belong to the certificate " + certFile
                         : "cannot use the key " + keyFile + ": " + opensslReason("unreadable");
        ERR_clear_error();
        SSL_CTX_free(ctx);
        return false;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        error = "the key " + keyFile + " does not belong to the certificate " + certFile;
        SSL_CTX_free(ctx);
        return false;
    }
    m_ctx = ctx;
    return true;
}

Channel::~Channel()
{
    SSL_free(m_ssl);
}

bool Channel::readRaw(uint8_t* p, size_t n)
{
    while (n) {
        const ssize_t k = ::recv(m_fd, p, n, 0);
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

bool Channel::writeRaw(const uint8_t* p, size_t n)
{
    while (n) {
        const ssize_t k = ::send(m_fd, p, n, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

Bytes Channel::takeOut()
{
    Bytes out;
    uint8_t chunk[16384];
    int k;
    while ((k = BIO_read(m_out, chunk, sizeof chunk)) > 0)
        out.insert(out.end(), chunk, chunk + k);
    return out;
}

bool Channel::sendOut()
{
    const Bytes out = takeOut();
    return writeRaw(out.data(), out.size());
}

bool Channel::fill()
{
    // Exactly one record from the socket: nothing beyond it is taken, so a
    // session that goes back to clear finds its next packet whole.
    uint8_t h[kRecordHeader];
    if (!readRaw(h, sizeof h))
        return false;
    const size_t len = size_t(h[3]) << 8 | h[4];
    if (h[0] < 20 || h[0] > 23 || h[1] != 3 || len > kRecordMax)
        return false; // not TLS: the connection ends
    Bytes record(h, h + sizeof h);
    record.resize(sizeof h + len);
    if (!readRaw(record.data() + sizeof h, len))
        return false;
    BIO_write(m_in, record.data(), int(record.size()));
    if (m_at == m_plain.size()) {
        m_plain.clear();
        m_at = 0;
    }
    uint8_t chunk[16384];
    for (;;) {
        const int k = SSL_read(m_ssl, chunk, sizeof chunk);
        if (k > 0) {
            m_plain.insert(m_plain.end(), chunk, chunk + k);
            continue;
        }
        const int e = SSL_get_error(m_ssl, k);
        // Alerts and other records without data still may want an answer.
        if (!sendOut())
            return false;
        return e == SSL_ERROR_WANT_READ;
    }
}

bool Channel::read(uint8_t* p, size_t n)
{
    if (!m_ssl)
        return readRaw(p, n);
    while (n) {
        while (m_at == m_plain.size())
            if (!fill())
                return false;
        const size_t k = std::min(n, m_plain.size() - m_at);
        std::copy_n(m_plain.begin() + long(m_at), k, p);
        m_at += k;
        p += k;
        n -= k;
    }
    return true;
}

bool Channel::write(const uint8_t* p, size_t n)
{
    if (!m_ssl)
        return writeRaw(p, n);
    while (n) {
        const int chunk = int(std::min<size_t>(n, 16384));
        if (SSL_write(m_ssl, p, chunk) != chunk)
            return false;
        if (!sendOut())
            return false;
        p += chunk;
        n -= size_t(chunk);
    }
    return true;
}

bool Channel::readable(int ms)
{
    if (m_ssl && m_at < m_plain.size())
        return true;
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

bool Channel::peek(uint8_t& first)
{
    if (!m_ssl)
        return ::recv(m_fd, &first, 1, MSG_PEEK) == 1;
    while (m_at == m_plain.size())
        if (!fill())
            return false;
    first = m_plain[m_at];
    return true;
}

bool Channel::handshake(const TlsContext& context, const std::function<bool(Bytes&)>& receive,
                        const std::function<bool(const Bytes&)>& send, std::string& error)
{
    ERR_clear_error();
    SSL* ssl = SSL_new(context.get());
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!ssl || !in || !out) {
        SSL_free(ssl);
        BIO_free(in);
        BIO_free(out);
        return error = "cannot set up TLS", false;
    }
    SSL_set_bio(ssl, in, out);
    SSL_set_accept_state(ssl);
    // The handshake's own packets are read in clear: m_ssl is set once it is done.
    m_in = in;
    m_out = out;
    for (;;) {
        const int r = SSL_do_handshake(ssl);
        const int e = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, r);
        // The server's flights, its last one and a failure's alert too, go
        // to the client inside PRELOGIN packets.
        const Bytes flight = takeOut();
        const bool sent = flight.empty() || send(flight);
        if (r == 1 && sent) {
            m_ssl = ssl;
            return true;
        }
        if (e != SSL_ERROR_WANT_READ || !sent) {
            error = !sent ? "the client left during the TLS handshake"
                          : opensslReason("the TLS handshake failed");
            break;
        }
        Bytes payload;
        if (!receive(payload)) {
            error = "the client left during the TLS handshake";
            break;
        }
        BIO_write(in, payload.data(), int(payload.size()));
    }
    SSL_free(ssl);
    m_in = m_out = nullptr;
    return false;
}

void Channel::endTls()
{
    SSL_free(m_ssl);
    m_ssl = nullptr;
    m_in = m_out = nullptr;
    m_plain.clear();
    m_at = 0;
}

std::string Channel::protocol() const
{
    return m_ssl ? SSL_get_version(m_ssl) : "";
}

} // namespace tds
