#pragma once
// Shared by the TLS tests of the test server: certificates made once per test
// program, servers in a given --encryption mode, and the log entry that says
// how a connection ended.

#include "TestCertificates.h"
#include "TestServer.h"

#include <QJsonObject>

namespace kx::test {

inline TestCertificates& certificates()
{
    static TestCertificates made;
    return made;
}

// A server in --encryption `mode` with the certificate `kind`, or none for
// an empty mode.
inline TestServerOptions tlsServer(const QString& mode,
                                   TestCertificates::Kind kind = TestCertificates::SignedByCa)
{
    TestServerOptions o;
    if (!mode.isEmpty()) {
        o.tlsCert = certificates().certFile(kind);
        o.tlsKey = certificates().keyFile(kind);
        o.encryption = mode;
    }
    return o;
}

// The first "login" or "no_login" entry of the log: how the one connection
// since the log was cleared ended up.
inline QJsonObject sessionOutcome(TestServer& server)
{
    return server.waitForEvent([](const QJsonObject& e) {
        const QString event = e.value(QStringLiteral("event")).toString();
        return event == QLatin1String("login") || event == QLatin1String("no_login");
    });
}

} // namespace kx::test
