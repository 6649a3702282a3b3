#pragma once
// The server's dynamic management view sys.dm_exec_connections as SQL Server
// answers it: one row per connection, its transport among them, readable only
// to a login holding VIEW SERVER STATE (SQL Server's error 300, then 297, for
// any other). An in-memory database attached to each session's connection as
// "sys", filled from the live connections before every statement that names
// it.

#include "Engine.h"
#include "Sql.h"

#include <cstdint>
#include <string>

struct sqlite3;

namespace tds {

// What the view shows of one connection, from its pre-login and login.
struct ConnectionFacts
{
    int spid = 0;
    int64_t connectTime = 0; // the server's clock, ms
    uint32_t tdsVersion = 0; // as the login carried it, e.g. 0x74000004
    bool encrypted = false;  // the whole session in TLS (encrypt_option TRUE)
    int packetSize = 4096;
    std::string clientAddress, localAddress; // filled from the socket
    int clientPort = 0, localPort = 0;
};

// A login that may read the view (--view-server-state); case-insensitive.
void grantViewServerState(const std::string& user);

// A connection that logged in on socket `fd`, and its end.
void connectionOpened(int fd, ConnectionFacts facts);
void connectionClosed(int spid);

// Attaches the view's database; false with `err` set when it cannot.
bool attachServerViews(sqlite3* db, SqlError& err);

// Whether the statement names a view of schema sys.
bool namesServerViews(const Statement& st);

// Checks `user`'s permission and fills the view. A refused read has sent
// SQL Server's first message (300) through `sink` and leaves the second in
// `err`; any statement but SELECT is refused as SQL Server refuses it.
bool prepareServerViews(sqlite3* db, const std::string& user, const Statement& st, Sink& sink,
                        SqlError& err);

} // namespace tds
