#pragma once
// A stand-in for journald's native socket: a datagram socket in a temporary
// folder of its own, which a program under test is pointed at (through
// KX_JOURNAL_SOCKET, or bound over /run/systemd/journal in a private mount
// namespace), and the records it received, parsed as journald parses them.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace kx::test {

class JournalSink
{
public:
    using Record = QMap<QByteArray, QByteArray>;

    JournalSink(); // binds <folder>/socket
    ~JournalSink();
    JournalSink(const JournalSink&) = delete;
    JournalSink& operator=(const JournalSink&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    QString folder() const { return m_dir.path(); }
    QString path() const; // the socket

    // The records received so far (reading what waits on the socket).
    QList<Record> records();
    // Waits at most `ms` until `n` records have come; returns them all.
    QList<Record> waitFor(int n, int ms = 10000);
    // The datagrams as they came, for checks on the bytes.
    QList<QByteArray> datagrams();

    // One datagram of journald's native protocol, field by field; a field
    // that does not parse ends the record.
    static Record parse(const QByteArray& datagram);

private:
    void drain();

    QTemporaryDir m_dir;
    int m_fd = -1;
    QList<QByteArray> m_datagrams;
};

} // namespace kx::test
