#pragma once
// The listener, the registry of live sessions and the control channel.

#include "Engine.h"
#include "Instrument.h"
#include "Tls.h"
#include "Permissions.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tds {

struct Options
{
    std::string host = "127.0.0.1";
    int port = 0;
    std::string controlHost;
    int controlPort = 0;
    std::map<std::string, std::string> logins; // upper-case user -> password
    std::vector<std::string> databases;
    std::string dataDir;
    std::vector<std::string> initScripts;
    std::string logFile;
    std::string tlsCert, tlsKey; // PEM files
    // Unset: "off" with a certificate, "unsupported" without one.
    std::optional<EncryptionMode> encryption;
};

class Server
{
public:
    explicit Server(Options options);
    // Creates new databases, binds both ports and prints them; false with a message on failure.
    bool start(std::string& error);
    void run(); // serves until "shutdown" on the control channel

    Instrument& instrument() { return m_instrument; }
    const Catalog& catalog() const { return m_catalog; }
    bool checkLogin(const std::string& user, const std::string& password) const;
    EncryptionMode encryptionMode() const { return m_encryption; }
    const TlsContext& tls() const { return m_tls; }
    int nextSpid() { return m_nextSpid++; }
    void addSession(int fd);
    void removeSession(int fd);
    void threadStarted() { ++m_threads; }
    void threadEnded() { --m_threads; }

private:
    bool initDatabase(const std::string& name, std::string& error);
    bool setUpTls(std::string& error);
    bool bindListener(std::string& error);
    void stopListening();
    void acceptLoop();
    void controlLoop();
    void controlClient(int fd);
    std::string command(const std::string& line, bool& quit);

    Options m_options;
    Catalog m_catalog;
    Instrument m_instrument;
    EncryptionMode m_encryption = EncryptionMode::Unsupported;
    TlsContext m_tls;
    Permissions m_permissions;
    std::atomic<int> m_nextSpid{51};
    std::mutex m_mutex;
    std::set<int> m_sessions;
    std::atomic<int> m_listenFd{-1};
    int m_boundPort = 0;
    int m_controlFd = -1;
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_threads{0}; // session and control threads still running
    int m_wakePipe[2] = {-1, -1};
};

// Loopback addresses only: 127.0.0.0/8 and ::1 (also "localhost").
bool isLoopback(const std::string& host);

void serveSession(Server& server, int fd);

} // namespace tds
