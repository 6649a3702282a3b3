// GCC 12 with the sanitizers warns inside std::regex's own code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "Instrument.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace tds {

// Howard Hinnant's civil calendar algorithms, written from their description.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counts days from a year that starts on 1 March, so the leap day falls last and does not
    // shift month lengths. era is a floored division by 400, so negative years still land in the
    // right 400-year cycle of 146097 days. For example, 1970-01-01 gives 0 and 1900-01-01 gives
    // -25567.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    // Inverse of daysFromCivil, so 0 gives 1970-01-01. The month is counted from March and moved
    // back to 1–12, with the year raised by one for January and February.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int64_t(yoe) + era * 400 + (m <= 2);
}

namespace {
// Milliseconds in a day.
const int64_t kDay = 86400000;
// Day number of 1900-01-01, which is -25567; it shifts the Unix day count to datetime's epoch.
int64_t epoch1900()
{
    return daysFromCivil(1900, 1, 1);
}

// Reads exactly n decimal digits at i into out and advances i past them. It returns false on a
// short or non-digit run, leaving i part way.
bool digits(const std::string& s, size_t& i, int n, int& out)
{
    out = 0;
    for (int k = 0; k < n; ++k, ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}
} // namespace

bool parseDateTime(const std::string& text, int64_t& ms)
{
    // Spaces at both ends are dropped. The date is YYYY-MM-DD or YYYYMMDD, optionally followed by
    // a space or T, then HH:MM, an optional :SS and an optional fraction; anything else fails.
    std::string s = text;
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    int y, mo, d, h = 0, mi = 0, sec = 0, frac = 0;
    if (!digits(s, i, 4, y))
        return false;
    if (i < s.size() && s[i] == '-') {
        ++i;
        if (!digits(s, i, 2, mo) || i >= s.size() || s[i++] != '-' || !digits(s, i, 2, d))
            return false;
    } else if (!digits(s, i, 2, mo) || !digits(s, i, 2, d)) {
        return false;
    }
    // A time part, once started, must use up the rest of the text, so a lone separator or trailing
    // text fails.
    if (i < s.size()) {
        if (s[i] != ' ' && s[i] != 'T')
            return false;
        ++i;
        if (!digits(s, i, 2, h) || i >= s.size() || s[i++] != ':' || !digits(s, i, 2, mi))
            return false;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!digits(s, i, 2, sec))
                return false;
            if (i < s.size() && s[i] == '.') {
                ++i;
                // Fraction digits weigh 100, 10, 1 and then 0, so ".5" adds 500 ms and ".1234"
                // adds 123, with the rest dropped.
                int scale = 100;
                size_t b = i;
                while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                    frac += (s[i] - '0') * scale;
                    scale /= 10;
                    ++i;
                }
                if (i == b)
                    return false;
            }
        }
        if (i != s.size())
            return false;
    }
    // Years before 1753 are refused. February allows 29 here, and the round trip through
    // civilFromDays rejects it in common years, since 1900-02-29 comes back as 1 March.
    static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1753 || mo < 1 || mo > 12 || d < 1 || d > mdays[mo - 1] || h > 23 || mi > 59 ||
        sec > 59)
        return false;
    int64_t days = daysFromCivil(y, unsigned(mo), unsigned(d));
    int64_t yy;
    unsigned mm, dd;
    civilFromDays(days, yy, mm, dd);
    if (int(dd) != d)
        return false; // 29 February of a common year
    // For example, "1900-01-02 00:00:01.5" gives 86400000 + 1000 + 500 = 86401500.
    ms = (days - epoch1900()) * kDay + ((h * 60 + mi) * 60 + sec) * 1000LL + frac;
    return true;
}

std::string formatDateTime(int64_t ms)
{
    // Floor division, so a negative value belongs to a day before 1900 with a positive rest: -1
    // prints as 1899-12-31 23:59:59.999. Three fractional digits are always written.
    int64_t days = ms >= 0 ? ms / kDay : -((-ms + kDay - 1) / kDay);
    int64_t rest = ms - days * kDay;
    int64_t y;
    unsigned m, d;
    civilFromDays(days + epoch1900(), y, m, d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld.%03lld", (long long)y, m,
                  d, (long long)(rest / 3600000), (long long)(rest / 60000 % 60),
                  (long long)(rest / 1000 % 60), (long long)(rest % 1000));
    return buf;
}

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char b[8];
                std::snprintf(b, sizeof b, "\\u%04x", c);
                out += b;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

bool compilePattern(const std::string& pattern, Fault& f)
{
    try {
        // The regex is built before any assignment, so an invalid pattern throws with f left
        // untouched.
        f.pattern = std::regex(pattern, std::regex::icase | std::regex::ECMAScript);
        f.patternText = pattern;
        return true;
    } catch (const std::regex_error&) {
        return false;
    }
}

Instrument::Instrument() = default;

int64_t Instrument::systemNow()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    int64_t unixMs = duration_cast<milliseconds>(now.time_since_epoch()).count();
    time_t secs = time_t(unixMs / 1000);
    tm local{};
    localtime_r(&secs, &local);
    // Unix milliseconds plus the local zone's offset from UTC for the current second, rebased from
    // 1970 to 1900. The result is local wall-clock time in datetime's epoch.
    return unixMs + int64_t(local.tm_gmtoff) * 1000 - epoch1900() * kDay;
}

int64_t Instrument::now() const
{
    std::lock_guard lock(m_mutex);
    // When frozen, returns the held value; when running, returns the system clock shifted by the
    // stored offset.
    return m_frozenAt ? *m_frozenAt : systemNow() + m_offset;
}

void Instrument::setClock(int64_t ms)
{
    std::lock_guard lock(m_mutex);
    // When frozen, the clock simply takes the value. When running, the offset is chosen so now()
    // reads ms at this instant and advances from there.
    if (m_frozenAt)
        m_frozenAt = ms;
    else
        m_offset = ms - systemNow();
}

void Instrument::shiftClock(int64_t ms)
{
    std::lock_guard lock(m_mutex);
    if (m_frozenAt)
        *m_frozenAt += ms;
    else
        m_offset += ms;
}

void Instrument::freezeClock()
{
    std::lock_guard lock(m_mutex);
    // Freezing an already frozen clock keeps its value.
    if (!m_frozenAt)
        m_frozenAt = systemNow() + m_offset;
}

void Instrument::runClock()
{
    std::lock_guard lock(m_mutex);
    if (m_frozenAt) {
        // The offset is recomputed so the clock resumes from the frozen value rather than jumping
        // to where it would have run.
        m_offset = *m_frozenAt - systemNow();
        m_frozenAt.reset();
    }
}

bool Instrument::frozen() const
{
    std::lock_guard lock(m_mutex);
    return m_frozenAt.has_value();
}

void Instrument::log(const std::string& jsonLine)
{
    std::lock_guard lock(m_mutex);
    m_log.push_back(jsonLine);
    if (m_logFile) {
        std::fputs(jsonLine.c_str(), m_logFile);
        std::fputc('\n', m_logFile);
        // Each line is flushed at once, so a reader of the file sees it as soon as it is logged.
        std::fflush(m_logFile);
    }
}

std::vector<std::string> Instrument::logLines() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock.
    return m_log;
}

void Instrument::clearLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

bool Instrument::openLogFile(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    // Appends to an existing file. When fopen fails the pointer is null, and later lines go to
    // memory only.
    m_logFile = std::fopen(path.c_str(), "a");
    return m_logFile != nullptr;
}

void Instrument::setRefuseLogins(bool on)
{
    std::lock_guard lock(m_mutex);
    m_refuse = on;
}

bool Instrument::refuseLogins() const
{
    std::lock_guard lock(m_mutex);
    return m_refuse;
}

void Instrument::addFailure(Fault f)
{
    std::lock_guard lock(m_mutex);
    m_failures.push_back(std::move(f));
}

namespace {
// std::regex recurses per character: very long texts are matched by their start.
std::string matchable(const std::string& text)
{
    // Texts longer than 16384 characters are cut to their first 16384, so a pattern that matches
    // only beyond that point does not fire.
    return text.size() > 16384 ? text.substr(0, 16384) : text;
}
} // namespace

// The first armed fault of `list` whose pattern the text matches, disarmed.
// The caller holds the lock.
static std::optional<Fault> takeFirst(std::vector<Fault>& list, const std::string& whole)
{
    const std::string text = matchable(whole);
    // Faults are tried in the order they were added. The one taken is removed, so each armed fault
    // fires at most once.
    for (auto it = list.begin(); it != list.end(); ++it)
        if (std::regex_search(text, it->pattern)) {
            Fault f = std::move(*it);
            list.erase(it);
            return f;
        }
    return std::nullopt;
}

std::optional<Fault> Instrument::takeFailure(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    return takeFirst(m_failures, text);
}

void Instrument::addDropPattern(Fault f)
{
    std::lock_guard lock(m_mutex);
    m_drops.push_back(std::move(f));
}

bool Instrument::takeDrop(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    return takeFirst(m_drops, text).has_value();
}

void Instrument::setDelayMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_delayMs = ms;
}

void Instrument::addDelayPattern(Fault f)
{
    std::lock_guard lock(m_mutex);
    m_delays.push_back(std::move(f));
}

int Instrument::takeDelayMs(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    const std::optional<Fault> f = takeFirst(m_delays, text);
    // With a general delay of 100, a matching 250 ms fault gives 250 and a matching 50 ms one
    // gives 100; the fault is disarmed either way. With no match, the general delay is returned.
    return f ? std::max(f->number, m_delayMs) : m_delayMs;
}

void Instrument::setLoginDelayMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_loginDelayMs = ms;
}

int Instrument::loginDelayMs() const
{
    std::lock_guard lock(m_mutex);
    return m_loginDelayMs;
}

void Instrument::clearFaults()
{
    std::lock_guard lock(m_mutex);
    // Resets every fault and delay setting and leaves the clock, the log and the log file as they
    // are.
    m_loginDelayMs = 0;
    m_refuse = false;
    m_failures.clear();
    m_drops.clear();
    m_delays.clear();
    m_delayMs = 0;
}

} // namespace tds
