#pragma once
// A loopback relay between a client and the test server that records every
// byte both ways: the link as someone who can listen on it sees it.
//
//   kx::test::WireRelay relay(server.port());
//   conn.connect(server.connectionString(...).replace(...port..., relay.port()));
//   EXPECT_FALSE(relay.fromClient().contains(WireRelay::obfuscated("secret")));
//
// The relay runs on a thread of its own; the recordings may be read at any
// time from the test's thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <thread>

namespace kx::test {

class WireRelay
{
public:
    explicit WireRelay(int targetPort); // listens on 127.0.0.1, a free port
    ~WireRelay();
    WireRelay(const WireRelay&) = delete;
    WireRelay& operator=(const WireRelay&) = delete;

    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }

    struct Recording
    {
        QByteArray fromClient, fromServer;
    };
    // One recording per connection made through the relay, in order.
    QList<Recording> recordings() const;
    QByteArray fromClient() const; // every connection's bytes, one after another
    QByteArray fromServer() const;

    // A password as a TDS login carries it: UTF-16LE, and that with each
    // byte's halves swapped and XOR 0xA5.
    static QByteArray utf16(const QString& text);
    static QByteArray obfuscated(const QString& password);
    // One direction of a connection cut into what it holds: TDS packets
    // ("tds 0x12", "tds 0x10", ...) and TLS records ("tls 22", "tls 23");
    // "?" where neither can be read.
    static QStringList frames(const QByteArray& stream);

private:
    void run();

    int m_port = 0;
    int m_targetPort;
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    QList<Recording> m_recordings;
    std::thread m_thread;
};

} // namespace kx::test
