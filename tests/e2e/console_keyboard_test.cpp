// The console driven by the keyboard alone: real key events to the window,
// routed by Qt as a user's keys are (shortcuts first, then the focused
// widget or the open dialog). The status buttons take no focus; Ctrl+1 to
// Ctrl+5 click them, with the confirmation, the login prompt and the refresh
// a click brings, and nothing while a dialog is open or the button is
// disabled. What is stored is read back from the test server.
#include "ConsoleFixture.h"

#include <kxComboEdit.h>

#include <tk/StdControls.h>

#include <QApplication>
#include <QTest>

#include <functional>

using namespace kxtest;

namespace {

const char* const kStatusSql = "SELECT paramValNum FROM _Params WHERE paramGroup=0 AND paramCode=1 "
                               "AND paramValidityTo > '2050-01-01'";
const char* const kUserSql = "SELECT paramValText FROM _Params WHERE paramGroup=0 AND paramCode=3";

// A key as the user presses it: to the window, which hands it on.
void press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(window->windowHandle(), key, modifiers);
}

void type(QWidget* window, const char* text)
{
    for (const char* c = text; *c; ++c)
        QTest::keyClick(window->windowHandle(), *c);
}

class ConsoleKeyboard : public ConsoleFixture
{
protected:
    // Waits for the dialogs a key brought to be answered, then activates the window.
    void settle()
    {
        EXPECT_TRUE(waitForNoDialog());
        cancelPending();
        activate();
    }

    int status(const QString& database = QStringLiteral("demo"))
    {
        return int(stored(kStatusSql, database).toDouble());
    }

    // Answers every dialog by keyboard: the confirmation with `confirm`
    // (Return takes the default, Yes), the login prompt by typing `login`
    // (null: Escape) and Return, any other box with Return. Records each.
    void answerByKeys(Qt::Key confirm, const char* login)
    {
        onNextDialog([this, confirm, login](QWidget* d) {
            m_seen << describe(d);
            if (d->windowTitle() == QLatin1String("Confirm")) {
                press(d, confirm);
            } else if (d->windowTitle() == QLatin1String("User login name")) {
                if (login) {
                    type(d, login);
                    press(d, Qt::Key_Return);
                } else {
                    press(d, Qt::Key_Escape);
                }
            } else {
                press(d, Qt::Key_Return);
            }
            answerByKeys(confirm, login);
        });
    }

    QStringList seenTitles() const
    {
        QStringList titles;
        for (const auto& d : m_seen)
            titles << d.title;
        return titles;
    }

    QList<SeenDialog> m_seen;
};

TEST_F(ConsoleKeyboard, AnAdministratorChoosesADatabaseAndChangesTheStatusByKeyboardAlone)
{
    storeStatus(12, "demo2");
    startActive();
    // The focus order begins with the sessions list; Tab reaches the chooser.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }));
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "table");
    press(m_window.get(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), chooser()->lineEdit());

    // Down chooses the second database, which the console connects to.
    press(m_window.get(), Qt::Key_Down);
    EXPECT_EQ(chooser()->ItemIndex(), 1);
    EXPECT_EQ(chooser()->Text(), "Second");
    EXPECT_EQ(pressedButton(), "btnTerminateWithTimeout") << "demo2's stored status";

    // Ctrl+2, the confirmation answered Yes with Return.
    answerByKeys(Qt::Key_Return, "jdoe");
    press(m_window.get(), Qt::Key_2, Qt::ControlModifier);
    settle();
    EXPECT_EQ(seenTitles(), QStringList{"Confirm"});
    EXPECT_EQ(m_seen.value(0).text, "Do you really want to change status?");
    EXPECT_EQ(status("demo2"), 11);
    EXPECT_EQ(status("demo"), 0) << "the first database keeps its status";
    EXPECT_EQ(pressedButton(), "btnDemandForTermination");

    // Ctrl+4: confirmed, then the login typed over the offered one.
    m_seen.clear();
    answerByKeys(Qt::Key_Return, "jdoe");
    press(m_window.get(), Qt::Key_4, Qt::ControlModifier);
    settle();
    EXPECT_EQ(seenTitles(), (QStringList{"Confirm", "User login name"}));
    EXPECT_EQ(m_seen.value(1).selectedText, m_seen.value(1).inputText) << "the offer is selected";
    EXPECT_EQ(status("demo2"), 21);
    EXPECT_EQ(stored(kUserSql, "demo2").toString(), "jdoe");
    EXPECT_EQ(pressedButton(), "btnDemandForTerminationExcl");
    EXPECT_EQ(userName(), "jdoe");
    EXPECT_EQ(QApplication::focusWidget(), chooser()->lineEdit()) << "the focus stays put";
}

TEST_F(ConsoleKeyboard, EachShortcutActsAsAClickOnItsButton)
{
    startActive();
    const struct
    {
        Qt::Key digit;
        Qt::Key confirm;
        const char* login; // typed into the prompt; null: Escape keeps the offer
        QStringList titles;
        int status;
        QString user;
        const char* pressed;
    } cases[] = {
        {Qt::Key_2, Qt::Key_Return, nullptr, {"Confirm"}, 11, "admin", "btnDemandForTermination"},
        {Qt::Key_3, Qt::Key_Return, nullptr, {"Confirm"}, 12, "admin", "btnTerminateWithTimeout"},
        {Qt::Key_4,
         Qt::Key_Return,
         "anna",
         {"Confirm", "User login name"},
         21,
         "anna",
         "btnDemandForTerminationExcl"},
        {Qt::Key_5,
         Qt::Key_Return,
         nullptr,
         {"Confirm", "User login name"},
         22,
         "anna",
         "btnTerminateWithTimeoutExcl"},
        // No (Escape) stores nothing; the refresh presses the stored status again.
        {Qt::Key_2,
         Qt::Key_Escape,
         nullptr,
         {"Confirm"},
         22,
         "anna",
         "btnTerminateWithTimeoutExcl"},
        {Qt::Key_1, Qt::Key_Return, nullptr, {"Confirm"}, 0, "anna", "btnNormal"},
    };
    consoleRequests(); // learn the console's session before the log is cleared
    for (const auto& c : cases) {
        const QString key = QKeySequence(QKeyCombination(Qt::ControlModifier, c.digit)).toString();
        SCOPED_TRACE((key + (c.confirm == Qt::Key_Escape ? " answered No" : "")).toStdString());
        m_seen.clear();
        ASSERT_TRUE(m_server->clearLog());
        answerByKeys(c.confirm, c.login);
        press(m_window.get(), c.digit, Qt::ControlModifier);
        settle();
        EXPECT_EQ(seenTitles(), c.titles);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(stored(kUserSql).toString(), c.user);
        EXPECT_EQ(pressedButton(), c.pressed);
        EXPECT_EQ(fullGroupEnabled(), c.status == 0);
        EXPECT_TRUE(consoleRequests().filter("FROM _AppSessions").size() > 0) << "refreshed";
    }
}

TEST_F(ConsoleKeyboard, ShortcutsDoNothingWhileADialogIsOpenOrTheButtonIsDisabled)
{
    startActive();
    // Ctrl+2 pressed while the confirmation of Ctrl+3 is open goes to the
    // dialog, not to the window under it; the one confirmation is answered No.
    int dialogs = 0;
    std::function<void()> answer = [&] {
        onNextDialog([&](QWidget* d) {
            ++dialogs;
            press(d, Qt::Key_2, Qt::ControlModifier);
            press(d, Qt::Key_Escape);
            answer();
        });
    };
    answer();
    press(m_window.get(), Qt::Key_3, Qt::ControlModifier);
    EXPECT_TRUE(waitForNoDialog());
    activate();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(status(), 0);

    // The same while a timed refresh's error box is open.
    dialogs = 0;
    ASSERT_TRUE(m_server->failNext(50000, "^SELECT paramValNum", "status unreadable"));
    tick();
    EXPECT_TRUE(waitForNoDialog());
    activate();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(status(), 0);

    // A disabled button (an access manager's choice) is not clicked by its key.
    dialogs = 0;
    button("btnDemandForTermination")->setEnabled(false);
    press(m_window.get(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_TRUE(waitForNoDialog());
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(pressedButton(), "btnNormal");
    cancelPending();
}

} // namespace
