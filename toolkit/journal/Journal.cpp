#include "tk/Journal.h"

#include <QtGlobal>

// The record names the change, not this file's line that sent it.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace tk::journal {

namespace {

// A record on its way: where it goes was decided when it was queued.
struct Item
{
    Record record;
    QByteArray testSocket; // empty: the system journal
};

// Records waiting beyond this many are dropped: a journal that takes nothing
// must not make the program grow.
constexpr size_t kMaxWaiting = 1024;

void sendToSocket(const QByteArray& path, const QByteArray& bytes)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // Never waits: a full socket loses the record, as a stuck journal would.
    [[maybe_unused]] const ssize_t n =
        ::sendto(fd, bytes.constData(), size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
}

void sendToJournal(const Record& record)
{
    std::vector<QByteArray> lines;
    lines.reserve(record.size());
    for (const Field& f : record)
        lines.push_back(f.name + '=' + f.value);
    std::vector<iovec> iov;
    iov.reserve(lines.size());
    for (QByteArray& line : lines)
        iov.push_back({line.data(), size_t(line.size())});
    // The vector form: no value is ever read as a format.
    if (!iov.empty())
        sd_journal_sendv(iov.data(), int(iov.size()));
}

class Sender
{
public:
    void push(Item item)
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting.size() >= kMaxWaiting)
            return;
        m_waiting.push_back(std::move(item));
        if (!m_started) {
            m_started = true;
            start();
        }
        m_wake.notify_one();
    }

    bool flush(int ms)
    {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                               [this] { return m_waiting.empty() && !m_busy; });
    }

private:
    void start()
    {
        // The thread takes no signal: the program's own handlers (kxstatus
        // wait's SIGINT) must reach the thread that waits for them.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        std::thread([this] { run(); }).detach();
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_waiting.empty(); });
            Item item = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_busy = true;
            lock.unlock();
            if (item.testSocket.isEmpty())
                sendToJournal(item.record);
            else
                sendToSocket(item.testSocket, datagram(item.record));
            lock.lock();
            m_busy = false;
            if (m_waiting.empty())
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Item> m_waiting;
    bool m_busy = false;
    bool m_started = false;
};

Sender& sender()
{
    // Never destroyed: its thread may still wait on a stuck journal while
    // the program ends.
    static Sender* const s = new Sender;
    return *s;
}

} // namespace

bool validName(const QByteArray& name)
{
    if (name.isEmpty() || name.size() > 64 || name.front() == '_' ||
        (name.front() >= '0' && name.front() <= '9'))
        return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

QByteArray datagram(const Record& record)
{
    QByteArray out;
    for (const Field& f : record) {
        if (!validName(f.name))
            continue;
        if (!f.value.contains('\n')) {
            out += f.name + '=' + f.value + '\n';
            continue;
        }
        out += f.name + '\n';
        quint64 size = quint64(f.value.size());
        for (int i = 0; i < 8; ++i, size >>= 8)
            out += char(size & 0xFF);
        out += f.value + '\n';
    }
    return out;
}

void send(Record record)
{
    Record valid;
    valid.reserve(record.size());
    for (Field& f : record)
        if (validName(f.name))
            valid.push_back(std::move(f));
    if (valid.empty())
        return;
    sender().push({std::move(valid), qgetenv("KX_JOURNAL_SOCKET")});
}

bool flush(int ms)
{
    return sender().flush(ms);
}

} // namespace tk::journal
