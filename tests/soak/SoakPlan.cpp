/*
 * Turns a run seed and a step number into that step's plan. planStep seeds a fresh Draw from both
 * numbers, so a step's choices never depend on earlier steps, and draws each field in a fixed
 * order. Draw picks weighted indices into the enums, random logins, fault and other-client plans,
 * and what happens while a dialog is open. The name and pattern tables map enum values by
 * position, so their order must follow the enums'.
 */
#include "SoakPlan.h"

#include "ConsoleFaults.h"

#include <tk/Windows1252.h>

#include <initializer_list>
#include <random>
#include <utility>

namespace soak {

const char* const kStatusButtons[5] = {"btnNormal", "btnDemandForTermination",
                                       "btnTerminateWithTimeout", "btnDemandForTerminationExcl",
                                       "btnTerminateWithTimeoutExcl"};
// Parallel to kStatusButtons; a Yes to 21 or 22 is followed by the login prompt.
const int kStatusCodes[5] = {0, 11, 12, 21, 22};

const char* name(Action a)
{
    static const char* const names[] = {"tick",   "refresh", "status", "other client",
                                        "choose", "fault",   "idle",   "calm"};
    // Indexed by enum position; only values below Count have an entry.
    return names[int(a)];
}

const char* name(FaultKind k)
{
    static const char* const names[] = {
        "dropped",    "all dropped while idle", "server stopped", "logins refused", "past timeout",
        "slow reply", "server error",           "server hangs",   "logins slow"};
    return names[int(k)];
}

const char* name(Point p)
{
    static const char* const names[] = {"login",       "sessions read", "status read",
                                        "user read",   "status write",  "commit",
                                        "flags clear", "user write",    "rollback"};
    return names[int(p)];
}

const char* pattern(Point p)
{
    using namespace kxtest::faults;
    const char* const patterns[] = {kFirstStatement, kSessionsRead, kStatusRead,
                                    kUserRead,       kStatusWrite,  kCommit,
                                    kClearFlags,     kUserWrite,    kRollback};
    return patterns[int(p)];
}

namespace {

class Draw
{
public:
    // Seed and step are mixed into one engine seed, with unsigned arithmetic wrapping, so a plan
    // depends on those two numbers alone.
    Draw(std::uint64_t seed, std::int64_t step)
        : m_rng(seed * 0x9E3779B97F4A7C15ull + std::uint64_t(step) * 0xBF58476D1CE4E5B9ull + 1)
    {}

    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    bool chance(int percent) { return between(1, 100) <= percent; }
    // An index drawn by weight.
    int weighted(std::initializer_list<int> weights)
    {
        int total = 0;
        for (int w : weights)
            total += w;
        // With weights {60, 20, 20} the total is 100; a draw of 70 passes 60 (r becomes 10), then
        // 10 <= 20 returns index 1.
        int r = between(1, total);
        int i = 0;
        for (int w : weights) {
            if (r <= w)
                return i;
            r -= w;
            ++i;
        }
        return i - 1;
    }

    QString login()
    {
        static const QString plain =
            QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        static const QString odd = QStringLiteral(" '\"\\%_;-.@éöüßñÅ€–Œ’");
        // One login in 25 is 255 characters long; the rest are 1 to 24.
        const int length = chance(4) ? 255 : between(1, 24);
        QString s;
        for (int i = 0; i < length; ++i) {
            // 70% letters or digits, 12% a bare apostrophe, 18% a blank, quote, wildcard or
            // non-ASCII letter.
            const int kind = weighted({70, 12, 18});
            if (kind == 0)
                s += plain[between(0, int(plain.size()) - 1)];
            else if (kind == 1)
                s += QLatin1Char('\'');
            else
                s += odd[between(0, int(odd.size()) - 1)];
        }
        // Now and then a character no single-byte code page holds.
        if (chance(3))
            s.insert(between(0, int(s.size())), QChar(char16_t(0x0416)));
        return s;
    }

    FaultPlan fault()
    {
        FaultPlan f;
        // Both weight lists follow their enum's order, so ServerError (34) is the likeliest kind.
        f.kind = FaultKind(weighted({20, 6, 10, 8, 12, 10, 34, 3, 6}));
        f.point = Point(weighted({6, 14, 14, 12, 16, 16, 8, 14, 10}));
        switch (f.kind) {
        case FaultKind::Timeout:
            f.ms = between(1300, 2500);
            break;
        case FaultKind::Slow:
            f.ms = between(30, 400);
            break;
        case FaultKind::ServerError:
            f.error = between(0, 999);
            break;
        case FaultKind::Stop:
            f.all = chance(30);
            f.downSteps = between(1, 8);
            break;
        case FaultKind::Refuse:
            f.downSteps = between(1, 8);
            break;
        case FaultKind::Hang:
            f.ms = between(1200, 1800);
            f.downSteps = between(1, 3);
            break;
        case FaultKind::SlowLogin:
            // Against the run's login timeout of 2 s: slow, or given up.
            f.ms = chance(50) ? between(200, 1500) : between(2300, 3200);
            f.downSteps = between(1, 4);
            break;
        // Drop and DropAll take no parameters.
        default:
            break;
        }
        return f;
    }

    OtherPlan other()
    {
        static const int codes[] = {0,   11,  12, 21, 22, 100, 111, 112,
                                    121, 122, 5,  13, 99, 255, 267};
        OtherPlan o;
        o.kind = OtherKind(weighted({45, 20, 25, 10}));
        o.otherDb = chance(20);
        // Weights pair with the codes one to one: the five button codes are drawn most, the rest
        // as stray values.
        o.status = codes[weighted({12, 12, 12, 12, 12, 4, 4, 4, 4, 4, 3, 3, 3, 3, 4})];
        // The character planted outside the single-byte code page is taken out again.
        o.user = chance(15) ? QString() : login().remove(QChar(char16_t(0x0416)));
        o.package = between(1, 7);
        const int flag = weighted({45, 45, 10});
        o.flag = flag == 2 ? QVariant() : QVariant(flag);
        o.session = between(1, 12);
        o.alive = chance(60);
        return o;
    }

    // The administrator answers at once or after a while; meanwhile a fault,
    // another client or the refresh timer may strike. An error box left
    // open is where ticks pile up, if anywhere.
    DialogPlan dialog(bool box = false)
    {
        DialogPlan d;
        // Most answers come at once; 30% wait up to 200 ms, and 8% of boxes are held 600 to 1500
        // ms.
        d.holdMs = chance(30) ? between(0, 200) : 0;
        if (box && chance(8))
            d.holdMs = between(600, 1500);
        // Sides run None, Fault, Other, Tick: a box sees a tick a quarter of the time, a
        // confirmation or prompt 5%.
        d.side = Side(box ? weighted({55, 10, 10, 25}) : weighted({74, 12, 9, 5}));
        if (d.side == Side::Fault)
            d.fault = fault();
        if (d.side == Side::Other)
            d.other = other();
        return d;
    }

private:
    std::mt19937_64 m_rng;
};

} // namespace

bool storable(const QString& login)
{
    // One character that Windows-1252 cannot encode makes the login unstorable; an empty login is
    // storable.
    for (QChar c : login)
        if (tk::cp1252::fromUnicode(c.unicode()) < 0)
            return false;
    return true;
}

StepPlan planStep(std::uint64_t seed, std::int64_t step)
{
    // Every field is drawn whatever the action, in this order, so inserting a draw shifts all
    // later fields for the same seed.
    Draw d(seed, step);
    StepPlan p;
    p.action = Action(d.weighted({12, 12, 30, 14, 5, 20, 4, 3}));
    p.button = d.between(0, 4);
    p.confirm = ConfirmAnswer(d.weighted({60, 20, 20}));
    p.input = InputAnswer(d.weighted({55, 20, 12, 13}));
    p.login = d.login();
    p.confirmDialog = d.dialog();
    p.inputDialog = d.dialog();
    p.boxDialog = d.dialog(true);
    p.fault = d.fault();
    p.other = d.other();
    p.chooseOther = d.chance(85);
    p.idleMs = d.between(50, 700);
    // Added to the count of boxes answered, modulo 7, to pick click, Escape or Enter.
    p.boxAnswerSalt = d.between(0, 1 << 20);
    return p;
}

} // namespace soak
