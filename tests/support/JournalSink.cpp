/*
 * Binds a nonblocking Unix datagram socket named "socket" in its own temporary folder and parses
 * what arrives in journald's native format. datagrams, records and waitFor all drain the socket
 * first, so received datagrams pile up in m_datagrams in the order they arrived. records parses
 * all of them again on each call.
 */
#include "JournalSink.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kx::test {

JournalSink::JournalSink()
{
    const QByteArray p = QFile::encodeName(path());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and the path must leave room for its terminating zero. A path as long
    // as sun_path leaves the sink closed, and isOpen then reports false.
    if (!m_dir.isValid() || p.size() >= qsizetype(sizeof address.sun_path))
        return;
    std::memcpy(address.sun_path, p.constData(), size_t(p.size()));
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The socket is nonblocking, so in drain recv returns -1 once the queue is empty instead of
    // waiting for the next datagram.
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

JournalSink::~JournalSink()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString JournalSink::path() const
{
    return m_dir.filePath(QStringLiteral("socket"));
}

void JournalSink::drain()
{
    if (m_fd < 0)
        return;
    // The buffer is 1 MiB. A longer datagram is cut to the buffer's size, as recv does for
    // datagram sockets.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer.data(), size_t(buffer.size()), 0);
        if (n < 0)
            return;
        m_datagrams << buffer.left(n);
    }
}

QList<QByteArray> JournalSink::datagrams()
{
    drain();
    return m_datagrams;
}

QList<JournalSink::Record> JournalSink::records()
{
    QList<Record> out;
    for (const QByteArray& d : datagrams())
        out << parse(d);
    return out;
}

QList<JournalSink::Record> JournalSink::waitFor(int n, int ms)
{
    QElapsedTimer t;
    t.start();
    // Progress is counted in datagrams, and each datagram parses to one record.
    while (datagrams().size() < n && t.elapsed() < ms)
        QThread::msleep(10);
    return records();
}

JournalSink::Record JournalSink::parse(const QByteArray& d)
{
    Record r;
    qsizetype at = 0;
    while (at < d.size()) {
        const qsizetype eq = d.indexOf('=', at);
        const qsizetype nl = d.indexOf('\n', at);
        if (nl < 0)
            break;
        // An '=' before the line's newline marks the text form NAME=value.
        if (eq >= 0 && eq < nl) {
            r.insert(d.mid(at, eq - at), d.mid(eq + 1, nl - eq - 1));
            at = nl + 1;
            continue;
        }
        // NAME\n, a 64-bit little-endian length, the value, \n.
        const QByteArray name = d.mid(at, nl - at);
        if (nl + 9 > d.size())
            break;
        quint64 size = 0;
        // Bytes are read from the last to the first, so the first byte is the least significant.
        // The bytes 05 00 00 00 00 00 00 00 give a length of 5.
        for (int i = 7; i >= 0; --i)
            size = (size << 8) | quint8(d[nl + 1 + i]);
        const qsizetype begin = nl + 9;
        // The value must end with a newline inside the datagram. Otherwise parsing stops and the
        // fields already read are kept.
        if (begin + qsizetype(size) + 1 > d.size() || d[begin + qsizetype(size)] != '\n')
            break;
        r.insert(name, d.mid(begin, qsizetype(size)));
        at = begin + qsizetype(size) + 1;
    }
    return r;
}

} // namespace kx::test
