#pragma once
// What the soak does at each step, drawn from the seed and the step number
// alone: the same seed gives the same sequence of steps, whatever the
// window made of the ones before.

#include <QString>
#include <QVariant>

#include <cstdint>

namespace soak {

enum class Action
{
    Tick,    // a refresh timer tick, as the timer sends it
    Refresh, // the Refresh button
    Status,  // a status button, its confirmation and (21, 22) the login prompt
    Other,   // another client writes
    Choose,  // a pick in the database chooser
    Fault,   // a fault armed through the server's control channel
    Idle,    // the window left alone (the shortened timer ticks)
    Calm,    // faults end; one Refresh must bring the window back to the stored state
    Count
};

// Fault kinds. A new kind needs a name below, a weight in the plan and its
// arming in Soak::arm.
enum class FaultKind
{
    Drop,        // the link is closed when the console sends a matching request
    DropAll,     // every link is closed now, the console's while idle
    Stop,        // as Drop (or DropAll), and the server stops listening for a while
    Refuse,      // as Drop, and logins are refused for a while
    Timeout,     // a matching request is answered after the statement timeout
    Slow,        // a matching request is answered late, within the timeout
    ServerError, // a matching request fails with a server error
    Hang,        // every reply comes after the statement timeout, for a while
    SlowLogin,   // every login is answered late, within or past the login timeout, for a while
    Count
};

// Points of the console's talk with the database that a fault can hit.
enum class Point
{
    Login, // the first statement after the login
    SessionsRead,
    StatusRead,
    UserRead,
    StatusWrite,
    Commit,
    ClearFlags, // "Normal"'s second statement
    UserWrite,
    Rollback, // after a failed write
    Count
};

const char* name(Action a);
const char* name(FaultKind k);
const char* name(Point p);
const char* pattern(Point p);

struct FaultPlan
{
    FaultKind kind = FaultKind::Drop;
    Point point = Point::StatusRead;
    int ms = 0;        // Timeout, Slow, Hang, SlowLogin: how long a reply waits
    int error = 0;     // ServerError: picks one of the server errors of the point
    int downSteps = 0; // Stop, Refuse, Hang, SlowLogin: steps until the server is back
    bool all = false;  // Stop: every link dropped at once instead of at `point`
};

enum class OtherKind
{
    Status,   // writes a status code
    User,     // writes the excepted user
    Flag,     // ticks, clears or nulls one package flag
    Activity, // a session shows a sign of life, or falls silent
};

struct OtherPlan
{
    OtherKind kind = OtherKind::Status;
    bool otherDb = false; // the database not chosen in the console
    int status = 0;
    QString user;
    int package = 1;
    QVariant flag; // 0, 1 or null
    int session = 1;
    bool alive = true;
};

// What happens while a confirmation or login prompt is open, before it is answered.
enum class Side
{
    None,
    Fault,
    Other,
    Tick,
};

struct DialogPlan
{
    int holdMs = 0;
    Side side = Side::None;
    FaultPlan fault;
    OtherPlan other;
};

enum class ConfirmAnswer
{
    Yes,
    No,
    Escape,
};

enum class InputAnswer
{
    Ok,      // a new login typed
    Cancel,  // the offered login stays
    Emptied, // the field emptied, then OK
    Escape,  // as Cancel
};

struct StepPlan
{
    Action action = Action::Tick;
    int button = 0; // 0 "Normal" to 4 "Terminate with timeout except user:"
    ConfirmAnswer confirm = ConfirmAnswer::Yes;
    InputAnswer input = InputAnswer::Ok;
    QString login;
    DialogPlan confirmDialog;
    DialogPlan inputDialog;
    DialogPlan boxDialog; // the step's first error box
    FaultPlan fault;
    OtherPlan other;
    bool chooseOther = true; // false: the entry already chosen
    int idleMs = 0;
    int boxAnswerSalt = 0; // how error boxes of this step are closed
};

StepPlan planStep(std::uint64_t seed, std::int64_t step);

// The status buttons in their order on the window, and the code each writes
// in the Full scope.
extern const char* const kStatusButtons[5];
extern const int kStatusCodes[5];

// A login of the kind an administrator might type: apostrophes, blanks,
// quotes, Windows-1252 letters; now and then one the database cannot store.
bool storable(const QString& login);

} // namespace soak
