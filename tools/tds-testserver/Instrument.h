#pragma once
// What makes the server a test instrument: the clock behind GETDATE(), the
// log of logins and requests, and the faults a test asks for. Shared by every
// session and the control channel; all members are thread-safe.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace tds {

// Milliseconds since 1900-01-01 00:00 local time, the epoch of SQL Server's datetime.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d); // days since 1970-01-01
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d);
bool parseDateTime(const std::string& text, int64_t& ms);
std::string formatDateTime(int64_t ms);
std::string jsonString(const std::string& s);

struct Fault
{
    std::regex pattern;
    std::string patternText;
    int number = 0;
    int severity = 16;
    std::string text;
};

// Sets f.pattern from a case-insensitive ECMAScript expression; false when invalid.
bool compilePattern(const std::string& pattern, Fault& f);

class Instrument
{
public:
    Instrument();

    int64_t now() const;
    void setClock(int64_t ms);
    void shiftClock(int64_t ms);
    void freezeClock();
    void runClock();
    bool frozen() const;

    // One JSON object per line; also appended to the log file when one is set.
    void log(const std::string& jsonLine);
    std::vector<std::string> logLines() const;
    void clearLog();
    bool openLogFile(const std::string& path);

    void setRefuseLogins(bool on);
    bool refuseLogins() const;
    void addFailure(Fault f);
    // The first armed failure whose pattern the text matches, disarmed.
    std::optional<Fault> takeFailure(const std::string& text);
    void addDropPattern(Fault f);
    bool takeDrop(const std::string& text);
    void setDelayMs(int ms);
    // A delay for the next request whose text matches (its number is the
    // milliseconds).
    void addDelayPattern(Fault f);
    // The delay for a request with this text: the longest of the general
    // delay and an armed matching one, which is disarmed.
    int takeDelayMs(const std::string& text);
    // How long an accepted login waits before its answer (the general delay
    // leaves logins alone).
    void setLoginDelayMs(int ms);
    int loginDelayMs() const;
    void clearFaults();

private:
    static int64_t systemNow();
    mutable std::mutex m_mutex;
    int64_t m_offset = 0;
    std::optional<int64_t> m_frozenAt;
    std::vector<std::string> m_log;
    FILE* m_logFile = nullptr;
    bool m_refuse = false;
    std::vector<Fault> m_failures;
    std::vector<Fault> m_drops;
    std::vector<Fault> m_delays;
    int m_delayMs = 0;
    int m_loginDelayMs = 0;
};

} // namespace tds
