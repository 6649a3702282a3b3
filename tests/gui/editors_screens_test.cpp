// Popups with two screens side by side (this test program runs on two
// offscreen screens, the right one taller): a popup stays on the screen its
// editor is on, never spilling onto the other or below the shorter one.
#include <kxComboEdit.h>
#include <kxDateEdit.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Read by the application object, which the test main makes after this.
const bool g_twoScreens = qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KX_TWO_SCREENS);

TEST(PopupPlacement, APopupStaysOnTheScreenOfItsEditor)
{
    ASSERT_TRUE(g_twoScreens);
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    const QRect left = screens[0]->availableGeometry();
    const QRect right = screens[1]->availableGeometry();
    ASSERT_EQ(left, QRect(0, 0, 800, 600));
    ASSERT_EQ(right, QRect(800, 0, 1024, 768));
    struct Case
    {
        const char* what;
        QPoint window; // top-left of a 150 x 40 window holding the editor
        QRect screen;
    };
    const Case cases[] = {
        {"left screen, bottom-right corner beside the other screen", {650, 560}, left},
        {"right screen, bottom-right corner", {1674, 728}, right},
        {"right screen, below the left screen's bottom, at its left edge", {805, 680}, right},
        {"right screen, at the top beside the left screen", {805, 20}, right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.setGeometry(QRect(c.window, QSize(150, 40)));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* combo = new TkxComboBox(&window);
        combo->setGeometry(5, 10, 140, 21);
        for (int i = 0; i < 20; ++i)
            combo->Properties()->AddItem(QStringLiteral("Database %1").arg(i));
        combo->Properties()->SetDropDownWidth(300);
        auto* date = new TkxCustomDateEdit(&window);
        date->setGeometry(5, 10, 140, 21);
        for (tk::CustomDropDownEdit* edit :
             std::initializer_list<tk::CustomDropDownEdit*>{combo, date}) {
            SCOPED_TRACE(edit->metaObject()->className());
            edit->show();
            edit->DropDown();
            ASSERT_TRUE(edit->DroppedDown());
            const QRect popup = edit->popupWindow()->geometry();
            EXPECT_TRUE(c.screen.contains(popup))
                << popup.x() << "," << popup.y() << " " << popup.width() << "x" << popup.height();
            const QRect editor(edit->mapToGlobal(QPoint(0, 0)), edit->size());
            EXPECT_FALSE(popup.intersects(editor)) << "beside the editor, not over it";
            edit->CloseUp();
            edit->hide();
        }
    }
}

} // namespace
