// tds-testserver: a loopback SQL Server stand-in on SQLite for tests and the demo.
#include "Server.h"
#include "ServerViews.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Prints the option summary to stderr, both for --help and after an unknown option.
void usage()
{
    std::fputs("usage: tds-testserver --listen HOST:PORT --login USER:PASSWORD --database NAME\n"
               "                      --data DIR [--init FILE.sql]... [--control HOST:PORT]\n"
               "                      [--log FILE] [--refuse-logins] [--delay MS]\n"
               "                      [--login-hex HEXUSER:HEXPASSWORD]\n"
               "                      [--tls-cert FILE --tls-key FILE]\n"
               "                      [--encryption off|on|required|unsupported]\n"
               "                      [--view-server-state USER]...\n"
               "Options --login, --login-hex, --database and --init may be repeated. USER of\n"
               "--login ends at the first colon; --login-hex takes any pair as the hexadecimal\n"
               "digits of its UTF-8 bytes. Only loopback addresses. --encryption answers the\n"
               "client's pre-login as SQL Server does with a certificate and \"Force Encryption\"\n"
               "off or on, always ENCRYPT_REQ, or without a certificate; the default is off\n"
               "with --tls-cert and unsupported without.\n",
               stderr);
}

bool hostPort(const std::string& s, std::string& host, int& port)
{
    // Splits at the last colon so an IPv6 host keeps its own colons; "[::1]:1433" yields host
    // "::1" once the brackets are removed, and port 1433.
    auto colon = s.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = s.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    try {
        size_t used = 0;
        port = std::stoi(s.substr(colon + 1), &used);
        // The port must use every character after the colon and lie in 0 to 65535; "1433x" fails
        // the used check, and an empty or non-numeric port makes stoi throw, which is caught as
        // false.
        return used == s.size() - colon - 1 && port >= 0 && port <= 65535;
    } catch (...) {
        return false;
    }
}

// Bytes written as pairs of hexadecimal digits.
bool fromHex(const std::string& hex, std::string& out)
{
    // Returns the digit's value, accepting either case, or -1 for a non-hex character.
    auto digit = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return !std::isxdigit(u) ? -1 : std::isdigit(u) ? u - '0' : std::tolower(u) - 'a' + 10;
    };
    // An odd count cannot form whole bytes; an empty string is accepted and yields empty output.
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        // "4a" gives 4 * 16 + 10 = 74, the byte 'J'.
        out += char(high * 16 + low);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // With SIGPIPE ignored, a write to a socket the client has closed fails with an error instead
    // of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    tds::Options o;
    bool refuse = false;
    int delay = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the next argument as this option's value, so it is not parsed as an option;
        // exits with status 2 when the option comes last.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tds-testserver: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // Both addresses must parse and name a loopback host; the ternaries below store them in
        // either the listen fields or the control fields.
        if (a == "--listen" || a == "--control") {
            std::string v = value(), host;
            int port;
            if (!hostPort(v, host, port)) {
                std::fprintf(stderr, "tds-testserver: bad address %s\n", v.c_str());
                return 2;
            }
            if (!tds::isLoopback(host)) {
                std::fprintf(stderr,
                             "tds-testserver: refusing %s: only loopback addresses are allowed\n",
                             v.c_str());
                return 2;
            }
            (a == "--listen" ? o.host : o.controlHost) = host;
            (a == "--listen" ? o.port : o.controlPort) = port;
        } else if (a == "--login") {
            std::string v = value();
            auto colon = v.find(':');
            // USER ends at the first colon, so the password may contain colons but the user may
            // not; an empty user is rejected.
            if (colon == std::string::npos || colon == 0) {
                std::fprintf(stderr, "tds-testserver: --login wants USER:PASSWORD\n");
                return 2;
            }
            // Users are keyed in upper case; repeating a user replaces the earlier password.
            o.logins[tds::upper(v.substr(0, colon))] = v.substr(colon + 1);
        } else if (a == "--login-hex") {
            std::string v = value(), user, password;
            auto colon = v.find(':');
            // Unlike with --login, the decoded user may hold any bytes, colons included, but must
            // not be empty; the password may be empty.
            if (colon == std::string::npos || !fromHex(v.substr(0, colon), user) || user.empty() ||
                !fromHex(v.substr(colon + 1), password)) {
                std::fprintf(stderr, "tds-testserver: --login-hex wants HEXUSER:HEXPASSWORD\n");
                return 2;
            }
            o.logins[tds::upper(user)] = password;
        } else if (a == "--database") {
            std::string v = value();
            // Rejects empty names and names containing a slash, backslash or dot.
            if (v.empty() || v.find_first_of("/\\.") != std::string::npos) {
                std::fprintf(stderr, "tds-testserver: bad database name %s\n", v.c_str());
                return 2;
            }
            o.databases.push_back(v);
        } else if (a == "--data") {
            o.dataDir = value();
        } else if (a == "--init") {
            o.initScripts.push_back(value());
        } else if (a == "--log") {
            o.logFile = value();
        } else if (a == "--tls-cert") {
            o.tlsCert = value();
        } else if (a == "--tls-key") {
            o.tlsKey = value();
        } else if (a == "--encryption") {
            std::string v = value();
            tds::EncryptionMode mode;
            if (!tds::parseEncryptionMode(v, mode)) {
                std::fprintf(stderr,
                             "tds-testserver: --encryption wants off, on, required or "
                             "unsupported, not %s\n",
                             v.c_str());
                return 2;
            }
            o.encryption = mode;
        } else if (a == "--view-server-state") {
            // Applied while parsing, before the server object is constructed below.
            tds::grantViewServerState(value());
        } else if (a == "--refuse-logins") {
            refuse = true;
        } else if (a == "--delay") {
            // atoi gives 0 for text that is not a number, the same as the default.
            delay = std::atoi(value().c_str());
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "tds-testserver: unknown option %s\n", a.c_str());
            usage();
            return 2;
        }
    }
    tds::Server server(o);
    // Refusal and delay are set through instrument() after construction, not through Options.
    server.instrument().setRefuseLogins(refuse);
    server.instrument().setDelayMs(delay);
    std::string error;
    // Exit status is 2 for bad options, 1 when start fails, and 0 once run returns.
    if (!server.start(error)) {
        std::fprintf(stderr, "tds-testserver: %s\n", error.c_str());
        return 1;
    }
    server.run();
    return 0;
}
