/*
 * Runs a test server that listens only on loopback addresses. start checks the options, sets up
 * TLS, creates each database file that is missing by running the init scripts in GO-separated
 * batches, then binds the SQL listener and the control port and prints both; it must succeed
 * before run is called. run starts an acceptor thread that gives each accepted socket its own
 * detached serveSession thread, while the calling thread serves control connections, whose lines
 * command dispatches to the instrument, the permissions table or the listener. A "shutdown" line
 * sets m_quit, and run then stops listening, shuts every session socket and waits for the threads.
 * m_sessions is guarded by m_mutex; m_listenFd, m_quit and m_threads are atomics read across
 * threads.
 */
#include "Server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace tds {

bool isLoopback(const std::string& host)
{
    if (host == "localhost")
        return true;
    in_addr a4{};
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1)
        return (ntohl(a4.s_addr) >> 24) == 127;
    return host == "::1";
}

namespace {

// Only "localhost" is rewritten; no name lookup is done, so any other text goes to inet_pton as
// given.
std::string resolve(const std::string& host)
{
    return host == "localhost" ? "127.0.0.1" : host;
}

// The family follows the text: a ':' means IPv6. Port 0 lets the kernel pick one, and the port
// actually bound is read back into boundPort. Returns the listening descriptor, or -1 with error
// set.
int bindLoopback(const std::string& host, int port, int& boundPort, std::string& error)
{
    std::string h = resolve(host);
    bool v6 = h.find(':') != std::string::npos;
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "socket failed";
        return -1;
    }
    int one = 1;
    // Lets "listen start" rebind the same port soon after "listen stop" closed it.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(uint16_t(port));
        inet_pton(AF_INET6, h.c_str(), &a->sin6_addr);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, h.c_str(), &a->sin_addr);
        len = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 64) != 0) {
        error = "cannot listen on " + host + ":" + std::to_string(port);
        ::close(fd);
        return -1;
    }
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    boundPort = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return fd;
}

// Words of a control line; "double quoted" words may hold spaces, \" and \\.
bool words(const std::string& line, std::vector<std::string>& out, std::string& error)
{
    // Example: `fail 50000 "a b" "x \"y\""` gives fail, 50000, a b, x "y". "" gives an empty word,
    // and `"a"b` gives two words, a and b.
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string w;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    w += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    w += line[i++];
                }
            }
            if (!closed) {
                error = "unclosed quote";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                w += line[i++];
        }
        out.push_back(w);
    }
    return true;
}

// The whole word must be a number: "12x" fails because not all characters were used, and an
// out-of-range value throws and fails.
bool toInt(const std::string& s, long long& v)
{
    try {
        size_t used = 0;
        v = std::stoll(s, &used);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

// Seconds, possibly fractional, rounded to the nearest millisecond with halves away from zero:
// "2.5" gives 2500 and "0.0004" gives 0.
bool toSeconds(const std::string& s, int64_t& ms)
{
    try {
        size_t used = 0;
        double d = std::stod(s, &used);
        ms = int64_t(d * 1000.0 + (d < 0 ? -0.5 : 0.5));
        return used == s.size();
    } catch (...) {
        return false;
    }
}

// Collects errors of the start-up scripts.
class ScriptSink final : public Sink
{
public:
    std::string error;
    void columns(const std::vector<Column>&) override {}
    void row(const std::vector<Column>&, const std::vector<Value>&) override {}
    void done(uint16_t, uint16_t, uint64_t, bool) override {}
    // Keeps only the first error, formatted "Msg NUMBER: text"; informational messages and rows
    // are dropped.
    void message(bool isError, const SqlError& e) override
    {
        if (isError && error.empty())
            error = "Msg " + std::to_string(e.number) + ": " + e.text;
    }
    void databaseChanged(const std::string&, const std::string&) override {}
    void transaction(int, uint64_t, uint64_t) override {}
    void returnStatus(int32_t) override {}
    void outputInt(uint16_t, const std::string&, int32_t) override {}
};

} // namespace

// Databases are keyed by their upper-case name so lookups ignore case, with the given spelling
// kept as the value. The catalog points at m_permissions, which lives as long as the Server.
Server::Server(Options options) : m_options(std::move(options))
{
    m_catalog.dataDir = m_options.dataDir;
    m_catalog.permissions = &m_permissions;
    for (auto& d : m_options.databases)
        m_catalog.databases[upper(d)] = d;
}

// The user name matches regardless of case; the password must match exactly.
bool Server::checkLogin(const std::string& user, const std::string& password) const
{
    auto it = m_options.logins.find(upper(user));
    return it != m_options.logins.end() && it->second == password;
}

void Server::addSession(int fd)
{
    std::lock_guard lock(m_mutex);
    m_sessions.insert(fd);
}

void Server::removeSession(int fd)
{
    std::lock_guard lock(m_mutex);
    m_sessions.erase(fd);
}

// An existing file is left alone and the scripts are not run again, so data persists between runs.
// After any failure the newly created file is removed, so the next start builds it afresh.
bool Server::initDatabase(const std::string& name, std::string& error)
{
    std::string file = m_catalog.fileOf(name);
    struct stat st
    {};
    if (::stat(file.c_str(), &st) == 0)
        return true;
    Engine engine(m_catalog, m_instrument, 0);
    SqlError err;
    if (!engine.open(name, err)) {
        error = "cannot create " + file;
        return false;
    }
    for (auto& script : m_options.initScripts) {
        std::ifstream in(script);
        if (!in) {
            error = "cannot read " + script;
            std::remove(file.c_str());
            return false;
        }
        // Batches end at a line holding only GO, as in SQL Server's tools.
        std::string line, batch;
        // A batch fails if the engine reports failure or the sink saw an error; either way error
        // gets the script name as a prefix and the batch is emptied.
        auto runBatch = [&]() {
            ScriptSink sink;
            bool ok = engine.runBatch(batch, sink) && sink.error.empty();
            if (!ok)
                error = script + ": " + sink.error;
            batch.clear();
            return ok;
        };
        // A line is a separator when, trimmed of spaces, tabs and CR, it reads GO in any case,
        // e.g. "  go \r"; separators never enter a batch, while other lines are kept as read.
        while (std::getline(in, line)) {
            std::string t = line;
            while (!t.empty() && (t.back() == '\r' || t.back() == ' ' || t.back() == '\t'))
                t.pop_back();
            size_t b = t.find_first_not_of(" \t");
            if (b != std::string::npos && upper(t.substr(b)) == "GO") {
                if (!runBatch())
                    break;
                continue;
            }
            batch += line + "\n";
        }
        // A last batch with no closing GO still runs unless it is only whitespace.
        if (error.empty() && batch.find_first_not_of(" \t\r\n") != std::string::npos)
            runBatch();
        // Scripts run in order on the same engine, and the first failure stops all of them.
        if (!error.empty()) {
            std::remove(file.c_str());
            return false;
        }
    }
    return true;
}

// Certificate and key come together or not at all. Unset, the mode is Off with a certificate and
// Unsupported without; any mode other than Unsupported needs the pair, which is then loaded.
bool Server::setUpTls(std::string& error)
{
    const bool haveCert = !m_options.tlsCert.empty(), haveKey = !m_options.tlsKey.empty();
    if (haveCert != haveKey) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    m_encryption =
        m_options.encryption.value_or(haveCert ? EncryptionMode::Off : EncryptionMode::Unsupported);
    if (m_encryption != EncryptionMode::Unsupported && !haveCert) {
        error = "--encryption other than unsupported needs --tls-cert and --tls-key";
        return false;
    }
    return !haveCert || m_tls.load(m_options.tlsCert, m_options.tlsKey, error);
}

bool Server::bindListener(std::string& error)
{
    // Once a port is known it is reused, so "listen start" after "listen stop" returns to the
    // printed port; at first the option's port is used, where 0 lets the kernel choose.
    int port = m_boundPort ? m_boundPort : m_options.port;
    int fd = bindLoopback(m_options.host, port, m_boundPort, error);
    if (fd < 0)
        return false;
    m_listenFd = fd;
    return true;
}

void Server::stopListening()
{
    // The exchange lets only one caller close the descriptor when the control thread and run both
    // stop listening.
    int fd = m_listenFd.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

// All checks come before side effects, and databases are created before either socket is bound, so
// no client can connect before the data is ready.
bool Server::start(std::string& error)
{
    if (!isLoopback(m_options.host)) {
        error = "refusing to listen on " + m_options.host + ": only loopback addresses are allowed";
        return false;
    }
    if (m_options.controlHost.empty())
        m_options.controlHost = m_options.host;
    if (!isLoopback(m_options.controlHost)) {
        error = "refusing control port on " + m_options.controlHost +
                ": only loopback addresses are allowed";
        return false;
    }
    if (m_options.databases.empty() || m_options.dataDir.empty()) {
        error = "at least one --database and a --data directory are needed";
        return false;
    }
    if (!setUpTls(error))
        return false;
    ::mkdir(m_options.dataDir.c_str(), 0755);
    if (!m_options.logFile.empty() && !m_instrument.openLogFile(m_options.logFile)) {
        error = "cannot write " + m_options.logFile;
        return false;
    }
    for (auto& d : m_options.databases)
        if (!initDatabase(d, error))
            return false;
    if (!bindListener(error))
        return false;
    int controlPort = 0;
    // A control port of 0 lets the kernel choose; the chosen port is printed.
    m_controlFd = bindLoopback(m_options.controlHost, m_options.controlPort, controlPort, error);
    if (m_controlFd < 0)
        return false;
    // The pipe lets run end the acceptor's poll at once rather than after its timeout.
    if (::pipe(m_wakePipe) != 0) {
        error = "pipe failed";
        return false;
    }
    // The harness reads these two lines; the flush matters when stdout is a pipe.
    std::printf("listening %s:%d\ncontrol %s:%d\n", m_options.host.c_str(), m_boundPort,
                m_options.controlHost.c_str(), controlPort);
    std::fflush(stdout);
    return true;
}

void Server::acceptLoop()
{
    while (!m_quit) {
        // Read on every turn because the control channel can stop and restart the listener; while
        // it is -1, poll ignores that entry and the loop only waits on the pipe or the timeout.
        int lfd = m_listenFd;
        pollfd p[2] = {{lfd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        int n = ::poll(p, 2, lfd >= 0 ? 200 : 100);
        if (n <= 0 || lfd < 0 || !(p[0].revents & POLLIN))
            continue;
        // Failures, such as the descriptor being closed by stopListening in between, back off 10
        // ms.
        int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Replies of a few packets go out at once, not after the client's
        // delayed acknowledgement.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Registered before the thread starts so "drop all" and run's shutdown reach it, and
        // counted first so run's wait cannot miss it.
        addSession(fd);
        threadStarted();
        std::thread([this, fd] {
            serveSession(*this, fd);
            threadEnded();
        }).detach();
    }
}

// Once the control loop returns, the acceptor is woken and joined, listening stops, and shutting
// every session socket ends their reads. The wait is at most 500 × 10 ms = 5 s; detached threads
// still running then are not waited for.
void Server::run()
{
    std::thread acceptor([this] { acceptLoop(); });
    controlLoop();
    m_quit = true;
    // The write's result is ignored.
    if (::write(m_wakePipe[1], "x", 1) < 0) {
    }
    acceptor.join();
    stopListening();
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_sessions)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Sessions roll back and close their databases before the process ends.
    for (int i = 0; i < 500 && m_threads > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void Server::controlLoop()
{
    while (!m_quit) {
        // Each control client gets its own detached thread, so several may be connected at once.
        int fd = ::accept4(m_controlFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        threadStarted();
        std::thread([this, fd] {
            controlClient(fd);
            threadEnded();
        }).detach();
        // "shutdown" sets m_quit; a wake-up connection ends the accept.
    }
}

// Bytes collect until a newline, and each line is answered in order. More than 1 MiB (1 << 20
// bytes) buffered drops the connection. Lines after "shutdown" are not run; the flag is acted on
// only after that reply is sent.
void Server::controlClient(int fd)
{
    std::string buf;
    char chunk[4096];
    bool quit = false;
    while (!quit) {
        ssize_t k = ::recv(fd, chunk, sizeof chunk, 0);
        if (k <= 0)
            break;
        buf.append(chunk, size_t(k));
        if (buf.size() > (1u << 20))
            break;
        size_t nl;
        while (!quit && (nl = buf.find('\n')) != std::string::npos) {
            std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            std::string reply = command(line, quit);
            size_t sent = 0;
            while (sent < reply.size()) {
                // Loops over partial sends; MSG_NOSIGNAL keeps a vanished client from raising
                // SIGPIPE.
                ssize_t s = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (s <= 0)
                    break;
                sent += size_t(s);
            }
        }
    }
    ::close(fd);
    // Shutting the control socket ends the blocked accept in controlLoop, which then sees m_quit.
    if (quit) {
        m_quit = true;
        ::shutdown(m_controlFd, SHUT_RDWR);
    }
}

// A reply is zero or more data lines followed by "ok", or a single "error ..." line; only "clock
// get", "log" and "sessions" return data. Malformed forms of other commands end as "unknown
// command".
std::string Server::command(const std::string& line, bool& quit)
{
    std::vector<std::string> w;
    std::string error;
    if (!words(line, w, error))
        return "error " + error + "\n";
    if (w.empty())
        return "error empty command\n";
    auto ok = [](const std::string& data = {}) { return data + "ok\n"; };
    const std::string& c = w[0];
    long long n = 0;
    int64_t ms = 0;
    if (c == "clock" && w.size() >= 2) {
        if (w[1] == "get" && w.size() == 2)
            return ok(formatDateTime(m_instrument.now()) + "\n");
        if (w[1] == "set" && w.size() >= 3) {
            // Remaining words are joined with single spaces, so a date and a time given as
            // separate unquoted words parse as one text.
            std::string text = w[2];
            for (size_t k = 3; k < w.size(); ++k)
                text += " " + w[k];
            if (!parseDateTime(text, ms))
                return "error bad date/time '" + text + "'\n";
            m_instrument.setClock(ms);
            return ok();
        }
        if (w[1] == "offset" && w.size() == 3 && toSeconds(w[2], ms)) {
            m_instrument.shiftClock(ms);
            return ok();
        }
        if (w[1] == "freeze" && w.size() == 2) {
            m_instrument.freezeClock();
            return ok();
        }
        if (w[1] == "run" && w.size() == 2) {
            m_instrument.runClock();
            return ok();
        }
        return "error usage: clock get | set DATETIME | offset SECONDS | freeze | run\n";
    }
    if (c == "log") {
        if (w.size() == 1) {
            std::string data;
            for (auto& l : m_instrument.logLines())
                data += l + "\n";
            return ok(data);
        }
        if (w.size() == 2 && w[1] == "clear") {
            m_instrument.clearLog();
            return ok();
        }
        return "error usage: log | log clear\n";
    }
    if (c == "refuse-logins" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
        m_instrument.setRefuseLogins(w[1] == "on");
        return ok();
    }
    auto makeFault = [](const std::string& pattern, Fault& f) {
        return compilePattern(pattern, f);
    };
    // Four words mean severity 16 with pattern and text at 2 and 3; five shift them to 3 and 4.
    // Example: `fail 50000 17 P T` gives severity 17, pattern P, text T.
    if (c == "fail" && (w.size() == 4 || w.size() == 5) && toInt(w[1], n)) {
        // fail NUMBER [SEVERITY] PATTERN TEXT
        Fault f;
        f.number = int(n);
        long long sev = 16;
        size_t at = 2;
        if (w.size() == 5) {
            if (!toInt(w[2], sev) || sev < 0 || sev > 25)
                return "error bad severity\n";
            at = 3;
        }
        f.severity = int(sev);
        if (!makeFault(w[at], f))
            return "error bad pattern\n";
        f.text = w[at + 1];
        m_instrument.addFailure(std::move(f));
        return ok();
    }
    // Sockets are shut but stay registered; each session sees its connection end.
    if (c == "drop" && w.size() == 2 && w[1] == "all") {
        std::lock_guard lock(m_mutex);
        for (int fd : m_sessions)
            ::shutdown(fd, SHUT_RDWR);
        return ok();
    }
    if (c == "drop" && w.size() == 3 && w[1] == "next") {
        Fault f;
        if (!makeFault(w[2], f))
            return "error bad pattern\n";
        m_instrument.addDropPattern(std::move(f));
        return ok();
    }
    // Milliseconds, from 0 up to 600000 (ten minutes).
    if (c == "delay" && w.size() == 2 && toInt(w[1], n) && n >= 0 && n <= 600000) {
        m_instrument.setDelayMs(int(n));
        return ok();
    }
    if (c == "delay" && w.size() == 3 && w[1] == "login" && toInt(w[2], n) && n >= 0 &&
        n <= 600000) {
        m_instrument.setLoginDelayMs(int(n));
        return ok();
    }
    // delay next PATTERN MS keeps the delay in the fault's number field.
    if (c == "delay" && w.size() == 4 && w[1] == "next" && toInt(w[3], n) && n >= 0 &&
        n <= 600000) {
        Fault f;
        if (!makeFault(w[2], f))
            return "error bad pattern\n";
        f.number = int(n);
        m_instrument.addDelayPattern(std::move(f));
        return ok();
    }
    if (c == "faults" && w.size() == 2 && w[1] == "clear") {
        m_instrument.clearFaults();
        return ok();
    }
    if (c == "listen" && w.size() == 2 && w[1] == "stop") {
        stopListening();
        return ok();
    }
    // Already listening is not an error.
    if (c == "listen" && w.size() == 2 && w[1] == "start") {
        if (m_listenFd >= 0)
            return ok();
        std::string err;
        if (!bindListener(err))
            return "error " + err + "\n";
        return ok();
    }
    // The permissions table gives its own replies, usage errors included.
    if (c == "deny" || c == "grant" || c == "permissions")
        return m_permissions.command(w);
    if (c == "sessions" && w.size() == 1) {
        std::lock_guard lock(m_mutex);
        return ok(std::to_string(m_sessions.size()) + "\n");
    }
    if (c == "shutdown" && w.size() == 1) {
        // Only flags the quit; controlClient acts on it after sending the reply.
        quit = true;
        return ok();
    }
    return "error unknown command: " + line + "\n";
}

} // namespace tds
