/*
 * Sits between a client and a server on loopback, forwarding bytes both ways and keeping a copy of
 * each connection's traffic for the test to inspect. The constructor opens a listener on a
 * kernel-chosen port and starts one thread running run(). That thread polls the listener, every
 * open socket pair, and a wake pipe that the destructor writes to when the thread should stop.
 * Recordings are appended by that thread and read from the test's thread, so both sides take
 * m_mutex. The static helpers turn text and captured bytes into forms a test can compare against.
 */
#include "WireRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace kx::test {

namespace {

// Returns a socket connected to the loopback port, or -1; a socket whose connect fails is closed
// first.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// send may take fewer bytes than asked, so this loops until all are sent. MSG_NOSIGNAL turns a
// closed peer into an error return instead of SIGPIPE.
bool sendAll(int fd, const char* p, size_t n)
{
    while (n) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

} // namespace

WireRelay::WireRelay(int targetPort) : m_targetPort(targetPort)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port asks the kernel for a free one; getsockname then reads which port it chose.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // If any step fails, no thread is started.
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::listen(m_listenFd, 8) != 0 || ::pipe(m_wake) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
}

WireRelay::~WireRelay()
{
    if (m_thread.joinable()) {
        // The byte on the pipe wakes the thread's poll and ends its loop; join then waits for it
        // to close the open links.
        if (::write(m_wake[1], "x", 1) < 0) {
        }
        m_thread.join();
    }
    for (int fd : {m_listenFd, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

void WireRelay::run()
{
    struct Link
    {
        int client, server;
        qsizetype index; // into m_recordings
    };
    std::vector<Link> links;
    for (;;) {
        // Layout the indexes below rely on: [0] the wake pipe, [1] the listener, then for link i
        // its client at 2+2i and its server at 3+2i.
        std::vector<pollfd> p = {{m_wake[0], POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        for (const Link& l : links) {
            p.push_back({l.client, POLLIN, 0});
            p.push_back({l.server, POLLIN, 0});
        }
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(p.data(), nfds_t(p.size()), -1) < 0)
            continue;
        if (p[0].revents)
            break;
        std::vector<Link> kept;
        for (size_t i = 0; i < links.size(); ++i) {
            const Link& l = links[i];
            bool open = true;
            for (int side = 0; side < 2 && open; ++side) {
                const pollfd& q = p[2 + 2 * i + size_t(side)];
                if (!q.revents)
                    continue;
                char buf[65536];
                const ssize_t k = ::recv(q.fd, buf, sizeof buf, 0);
                // End of stream or an error on either side closes both sockets of the link.
                if (k <= 0) {
                    open = false;
                    break;
                }
                {
                    std::lock_guard lock(m_mutex);
                    // The index stays valid because recordings are only ever appended.
                    Recording& r = m_recordings[l.index];
                    (side == 0 ? r.fromClient : r.fromServer).append(buf, k);
                }
                open = sendAll(side == 0 ? l.server : l.client, buf, size_t(k));
            }
            if (open) {
                kept.push_back(l);
            } else {
                ::close(l.client);
                ::close(l.server);
            }
        }
        links = kept;
        // Accepted last: the poll entries above are those of the links before it.
        if (p[1].revents & POLLIN) {
            const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = client >= 0 ? connectTo(m_targetPort) : -1;
            if (server < 0) {
                if (client >= 0)
                    ::close(client);
            } else {
                std::lock_guard lock(m_mutex);
                m_recordings.append(Recording{});
                links.push_back({client, server, m_recordings.size() - 1});
            }
        }
    }
    for (const Link& l : links) {
        ::close(l.client);
        ::close(l.server);
    }
}

QList<WireRelay::Recording> WireRelay::recordings() const
{
    std::lock_guard lock(m_mutex);
    return m_recordings;
}

QByteArray WireRelay::fromClient() const
{
    QByteArray all;
    for (const Recording& r : recordings())
        all += r.fromClient;
    return all;
}

QByteArray WireRelay::fromServer() const
{
    QByteArray all;
    for (const Recording& r : recordings())
        all += r.fromServer;
    return all;
}

// Little-endian UTF-16, two bytes per QChar: "A" becomes 41 00.
QByteArray WireRelay::utf16(const QString& text)
{
    QByteArray out;
    for (QChar c : text)
        out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return out;
}

QByteArray WireRelay::obfuscated(const QString& password)
{
    QByteArray out = utf16(password);
    for (char& b : out) {
        const auto u = uint8_t(b);
        // Swaps the two nibbles of each byte and then XORs it with 0xA5: the byte 0x61 becomes
        // 0x16, then 0xB3.
        b = char(uint8_t((u << 4) | (u >> 4)) ^ 0xA5);
    }
    return out;
}

QStringList WireRelay::frames(const QByteArray& stream)
{
    QStringList out;
    qsizetype at = 0;
    const auto byte = [&](qsizetype i) { return uint8_t(stream[at + i]); };
    while (at < stream.size()) {
        const qsizetype left = stream.size() - at;
        // TLS records have content types 20 to 23, which no TDS packet has.
        if (byte(0) >= 20 && byte(0) <= 23 && left >= 5 && byte(1) == 3) {
            out << QStringLiteral("tls %1").arg(byte(0));
            at += 5 + (qsizetype(byte(3)) << 8 | byte(4));
            continue;
        }
        // A TDS packet header is 8 bytes, with the whole packet's length big-endian in bytes 2 and
        // 3. Bytes 12 01 00 2F give "tds 0x12" and a skip of 47. A length below 8, or fewer than 8
        // bytes left, adds "?" and stops.
        const qsizetype len = left >= 8 ? qsizetype(byte(2)) << 8 | byte(3) : 0;
        if (len < 8) {
            out << QStringLiteral("?");
            break;
        }
        out << QStringLiteral("tds 0x%1").arg(byte(0), 2, 16, QLatin1Char('0'));
        at += len;
    }
    return out;
}

} // namespace kx::test
