// The database chooser of the real window, driven as an administrator drives
// it: its list opened by mouse or key answers the keyboard, shows the
// window's font, and closes before the change handler connects, so a failed
// connection's error box never shows under an open list and the window stays
// usable after it.
#include "ConsoleFixture.h"
#include "kxDatMod.h"

#include <kxComboEdit.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

using namespace kxtest;

namespace {

class Chooser : public ConsoleFixture
{
protected:
    void focusChooser()
    {
        QApplication::setActiveWindow(m_window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        chooser()->lineEdit()->setFocus();
    }
    // A key as the user presses it: to the window, which hands it to the
    // open list or the focused field.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(m_window->windowHandle(), key, modifiers);
    }
};

TEST_F(Chooser, KeysPickAnEntryWhicheverWayTheListWasOpened)
{
    storeStatus(21, "demo2");
    start();
    focusChooser();
    ASSERT_EQ(chooser()->ItemIndex(), 0);

    // Opened with the mouse: Down and Enter choose the second entry.
    QTest::mouseClick(chooser()->findChild<QToolButton*>("button0"), Qt::LeftButton);
    ASSERT_TRUE(chooser()->DroppedDown());
    EXPECT_EQ(chooser()->listBox()->font().pointSize(), m_window->font().pointSize())
        << "the list in the window's font";
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_FALSE(chooser()->DroppedDown());
    EXPECT_EQ(chooser()->ItemIndex(), 1);
    EXPECT_EQ(pressedButton(), "btnDemandForTerminationExcl") << "connected to demo2";

    // Alt+Down, Up, Enter: back to the first.
    press(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(chooser()->DroppedDown());
    press(Qt::Key_Up);
    press(Qt::Key_Enter);
    EXPECT_EQ(chooser()->ItemIndex(), 0);
    EXPECT_EQ(pressedButton(), "btnNormal") << "connected to demo";

    // F4 and the first letter of "Second"; Escape first leaves all as it is.
    press(Qt::Key_F4);
    press(Qt::Key_S);
    press(Qt::Key_Escape);
    EXPECT_FALSE(chooser()->DroppedDown());
    EXPECT_EQ(chooser()->ItemIndex(), 0);
    press(Qt::Key_F4);
    press(Qt::Key_S);
    EXPECT_EQ(chooser()->listBox()->currentRow(), 1);
    press(Qt::Key_Return);
    EXPECT_EQ(chooser()->ItemIndex(), 1);
    EXPECT_EQ(pressedButton(), "btnDemandForTerminationExcl");
    EXPECT_EQ(QApplication::focusWidget(), chooser()->lineEdit());
}

TEST_F(Chooser, AFailedPickShowsItsErrorWithTheListClosedAndTheWindowStaysUsable)
{
    start();
    ASSERT_TRUE(m_server->refuseLogins(true));
    // The properties' notification comes right before the window's handler.
    bool droppedAtHandler = true;
    QObject::connect(chooser()->Properties(), &tk::CustomEditProperties::OnEditValueChanged,
                     [&] { droppedAtHandler = chooser()->DroppedDown(); });
    struct AtTheBox
    {
        bool droppedDown = true;
        bool popupVisible = true;
        QWidget* activePopup = nullptr;
    } at;
    SeenDialog seen;
    onNextDialog(
        [this, &at](QWidget* d) {
            at.droppedDown = chooser()->DroppedDown();
            at.popupVisible = chooser()->popupWindow()->isVisible();
            at.activePopup = QApplication::activePopupWidget();
            clickButton(d, "OK");
        },
        &seen);
    choose(1);
    EXPECT_TRUE(waitForNoDialog());
    EXPECT_TRUE(seen.text.contains("Login failed")) << seen.text.toStdString();
    EXPECT_FALSE(droppedAtHandler) << "the list was closed before the handler ran";
    EXPECT_FALSE(at.droppedDown) << "the list was closed when the box showed";
    EXPECT_FALSE(at.popupVisible);
    EXPECT_EQ(at.activePopup, nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // The window goes on: the list opens again and a pick connects.
    ASSERT_TRUE(m_server->refuseLogins(false));
    choose(0);
    EXPECT_FALSE(chooser()->DroppedDown());
    EXPECT_TRUE(m_window->dataModule()->IsConnected());
    EXPECT_EQ(sessionUsers().size(), 10);
    EXPECT_EQ(pressedButton(), "btnNormal");
}

} // namespace
