#pragma once
// The faults the test server can inject at the points where the console talks
// to the database, and the display rule the window follows afterwards. Shared
// by the fault matrix (one fault per cell) and the soak (faults at random).

#include "TestServer.h"

#include <gtest/gtest.h>

#include <functional>

namespace kxtest::faults {

using Server = kx::test::TestServer;
using Arm = std::function<void(Server&)>;

// Patterns of the console's requests (the server matches them against the
// request text, case-insensitively).
inline const char* const kFirstStatement = "^SET TRANSACTION ISOLATION"; // right after the login
inline const char* const kSessionsRead = "FROM _AppSessions";
inline const char* const kStatusRead = "^SELECT paramValNum";
inline const char* const kUserRead = "^SELECT paramValText";
inline const char* const kStatusWrite = "^UPDATE _Params SET paramValNum";
inline const char* const kCommit = "TM_COMMIT_XACT";
inline const char* const kRollback = "TM_ROLLBACK_XACT";
inline const char* const kClearFlags = "^UPDATE _Packages SET pkgChanging=0";
inline const char* const kUserWrite = "^UPDATE _Params SET paramValText";

// The link is closed without a reply when the console sends a matching request.
inline Arm drop(const char* pattern)
{
    return [=](Server& s) { ASSERT_TRUE(s.dropNext(pattern)); };
}
// As drop, and the server stops listening until the listener is started again.
inline Arm stopAt(const char* pattern)
{
    return [=](Server& s) {
        ASSERT_TRUE(s.dropNext(pattern));
        ASSERT_TRUE(s.stopListening());
    };
}
// As drop, and every login is refused until refusals end.
inline Arm refuseAt(const char* pattern)
{
    return [=](Server& s) {
        ASSERT_TRUE(s.dropNext(pattern));
        ASSERT_TRUE(s.refuseLogins(true));
    };
}
// The next matching request fails with the server error `number` and `text`.
inline Arm fail(int number, const char* pattern, const char* text, int severity = 16)
{
    return [=](Server& s) { ASSERT_TRUE(s.failNext(number, pattern, text, severity)); };
}
// The next matching request fails with a fatal error (severity 20): the
// server answers it, then ends the connection.
inline Arm fatal(const char* pattern, const char* text)
{
    return fail(50000, pattern, text, 20);
}
// Every reply waits `ms` first.
inline Arm slow(int ms)
{
    return [=](Server& s) { ASSERT_TRUE(s.setDelay(ms)); };
}
// Only the next matching request waits `ms` first.
inline Arm delayAt(const char* pattern, int ms)
{
    return [=](Server& s) { ASSERT_TRUE(s.delayNext(pattern, ms)); };
}

// The status button that shows a stored code: its low 8 bits modulo 100;
// "" when that maps to no button (the pressed one then stays).
inline const char* buttonOf(int code)
{
    switch ((code & 0xFF) % 100) {
    case 0:
        return "btnNormal";
    case 11:
        return "btnDemandForTermination";
    case 12:
        return "btnTerminateWithTimeout";
    case 21:
        return "btnDemandForTerminationExcl";
    case 22:
        return "btnTerminateWithTimeoutExcl";
    }
    return "";
}

} // namespace kxtest::faults
