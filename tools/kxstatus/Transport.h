#pragma once

#include <QJsonObject>
#include <QString>

namespace kxstatus {

class Database;

// What the chosen entry's connection, just made, has encrypted and whether
// it checked the server's certificate.
struct TransportCheck
{
    bool warn = false; // the login went in clear, or nothing could be told
    QString detail;    // "encrypted, server verified (CA /etc/kx/ca.pem)" and the like
    QJsonObject json;  // encryption, server_verified, encrypt, ca_file, encrypt_option
};

// Told from the entry's settings and the server's own view of the session
// (sys.dm_exec_connections.encrypt_option, where the login may read it).
// Where neither tells whether the server offers encryption at all (an entry
// that only requests it, and the whole session is not encrypted), a second
// connection with the same settings requiring encryption tells it: the
// driver refuses it, before any login, against a server without TLS.
TransportCheck checkTransport(Database& db);

} // namespace kxstatus
