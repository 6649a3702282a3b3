// sys.dm_exec_connections, filled from the live connections on demand.
#include "ServerViews.h"

#include "Instrument.h"

#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <mutex>
#include <set>

namespace tds {

namespace {

// The view's columns that this server can tell, with SQL Server's names and
// types.
const char* const kCreate =
    "CREATE TABLE sys.dm_exec_connections ("
    "session_id int, most_recent_session_id int, connect_time datetime NOT NULL, "
    "net_transport nvarchar(40) NOT NULL, protocol_type nvarchar(40), protocol_version int, "
    "endpoint_id int, encrypt_option nvarchar(40) NOT NULL, auth_scheme nvarchar(40) NOT NULL, "
    "node_affinity smallint NOT NULL, net_packet_size int, client_net_address varchar(48), "
    "client_tcp_port int, local_net_address varchar(48), local_tcp_port int)";

// Process-wide state shared by every session, all of it guarded by mutex; connections are keyed by
// spid.
struct Registry
{
    std::mutex mutex;
    std::set<std::string> granted; // upper-case logins
    std::map<int, ConnectionFacts> connections;
};

Registry& registry()
{
    // A function-local static is built on first use, and C++ makes that first construction
    // thread-safe.
    static Registry r;
    return r;
}

// An address and port of a socket, as the view shows them.
void addressOf(const sockaddr_storage& a, std::string& address, int& port)
{
    // Starts empty, so an unknown family leaves the address empty and the port untouched.
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    address = text;
}

bool fail(sqlite3* db, SqlError& err)
{
    err = {50000, 16, 1, std::string("sys.dm_exec_connections: ") + sqlite3_errmsg(db)};
    return false;
}

} // namespace

// Stored in upper case to match the upper-case lookup when the view is read; granting twice
// changes nothing.
void grantViewServerState(const std::string& user)
{
    const std::lock_guard lock(registry().mutex);
    registry().granted.insert(upper(user));
}

// Addresses come from the socket itself; when getpeername or getsockname fails, those fields keep
// what the caller passed. An entry with the same spid is replaced.
void connectionOpened(int fd, ConnectionFacts facts)
{
    sockaddr_storage peer{}, local{};
    socklen_t peerLen = sizeof peer, localLen = sizeof local;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0)
        addressOf(peer, facts.clientAddress, facts.clientPort);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) == 0)
        addressOf(local, facts.localAddress, facts.localPort);
    const std::lock_guard lock(registry().mutex);
    registry().connections[facts.spid] = facts;
}

void connectionClosed(int spid)
{
    const std::lock_guard lock(registry().mutex);
    registry().connections.erase(spid);
}

bool attachServerViews(sqlite3* db, SqlError& err)
{
    // The view is a table in an in-memory database attached as sys, so "sys.dm_exec_connections"
    // resolves as schema-qualified; it stays empty until prepareServerViews fills it.
    if (sqlite3_exec(db, "ATTACH DATABASE ':memory:' AS sys", nullptr, nullptr, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(db, err);
    return true;
}

bool namesServerViews(const Statement& st)
{
    // True when any sys, including a quoted SYS, is directly followed by "."; e.g. "SELECT * FROM
    // sys.objects" also matches.
    for (size_t i = 0; i + 1 < st.tokens.size(); ++i)
        if ((st.tokens[i].is("sys") ||
             (st.tokens[i].kind == Token::QuotedIdent && upper(st.tokens[i].text) == "SYS")) &&
            st.tokens[i + 1].isOp("."))
            return true;
    return false;
}

// Checked on every statement: only SELECT is allowed, and only for granted logins. The connections
// are copied under the lock so the SQLite work runs without holding it, and the table is emptied
// and refilled each time.
bool prepareServerViews(sqlite3* db, const std::string& user, const Statement& st, Sink& sink,
                        SqlError& err)
{
    if (st.kind != StmtKind::Select) {
        err = {259, 16, 1, "Ad hoc updates to system catalogs are not allowed."};
        return false;
    }
    std::map<int, ConnectionFacts> connections;
    {
        const std::lock_guard lock(registry().mutex);
        if (!registry().granted.count(upper(user))) {
            // The denial is sent as error 300 first, then 297 is returned, so the client receives
            // both.
            sink.message(true, {300, 14, 1,
                                "VIEW SERVER STATE permission was denied on object 'server', "
                                "database 'master'."});
            err = {297, 16, 1, "The user does not have permission to perform this action."};
            return false;
        }
        connections = registry().connections;
    }
    if (sqlite3_exec(db, "DELETE FROM sys.dm_exec_connections", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
        return fail(db, err);
    sqlite3_stmt* add = nullptr;
    // ?1 fills both session id columns; the rest are constants: transport 'TCP', protocol 'TSQL',
    // endpoint 4, auth 'SQL', node affinity 0.
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO sys.dm_exec_connections VALUES (?1, ?1, ?2, 'TCP', "
                           "'TSQL', ?3, 4, ?4, 'SQL', 0, ?5, ?6, ?7, ?8, ?9)",
                           -1, &add, nullptr) != SQLITE_OK)
        return fail(db, err);
    bool ok = true;
    for (const auto& [spid, c] : connections) {
        sqlite3_bind_int(add, 1, spid);
        // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because formatDateTime's
        // result is a temporary gone after this statement.
        sqlite3_bind_text(add, 2, formatDateTime(c.connectTime).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(add, 3, int64_t(c.tdsVersion));
        sqlite3_bind_text(add, 4, c.encrypted ? "TRUE" : "FALSE", -1, SQLITE_STATIC);
        sqlite3_bind_int(add, 5, c.packetSize);
        sqlite3_bind_text(add, 6, c.clientAddress.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(add, 7, c.clientPort);
        sqlite3_bind_text(add, 8, c.localAddress.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(add, 9, c.localPort);
        ok = sqlite3_step(add) == SQLITE_DONE;
        // Reset lets the statement be reused for the next row; the first failed step stops the
        // loop.
        sqlite3_reset(add);
        if (!ok)
            break;
    }
    sqlite3_finalize(add);
    // True when every row went in; otherwise err carries SQLite's message.
    return ok || fail(db, err);
}

} // namespace tds
