// The sessions list's context menu as the administrator opens it with the
// mouse: its three entries, what a right click does to the selection, an
// empty list and the disabled packages list. Built twice, the second time at
// a device pixel ratio of 2 (KX_SCALE2): sessions_menu.png and
// sessions_menu_scale2.png show the window with the open menu.
#define QTEST_QPA_MOUSE_HANDLING // clicks through the window system, as a user's
#include "ConsoleFixture.h"

#include <kxGrid.h>

#include <tk/GridTableMenu.h>
#include <tk/GridTableSite.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTest>

using namespace kxtest;

namespace {

#ifdef KX_SCALE2
// A suite name of its own, so that both builds' results can be told apart.
#define SESSIONS_MENU SessionsMenuScale2
// Before main(): the scale factor is read when the application object is made.
const bool scaled = [] {
    qputenv("QT_SCALE_FACTOR", "2");
    return true;
}();
const char* const kShot = "sessions_menu_scale2.png";
const qreal kRatio = 2;
#else
#define SESSIONS_MENU SessionsMenu
const bool scaled = true;
const char* const kShot = "sessions_menu.png";
const qreal kRatio = 1;
#endif

class SESSIONS_MENU : public ConsoleFixture
{
protected:
    QPoint cell(int row) const
    {
        return sessionsSite()->visualRect(sessionsSite()->model()->index(row, 1)).center();
    }
    // The menu a right click at `at` in `site`'s rows opens, else nullptr.
    static tk::GridTableMenu* rightClick(tk::GridTableSite* site, QPoint at)
    {
        QTest::mouseClick(site->viewport(), Qt::RightButton, {}, at);
        return qobject_cast<tk::GridTableMenu*>(QApplication::activePopupWidget());
    }
    static QStringList entries(const QMenu* menu)
    {
        QStringList out;
        for (const QAction* a : menu->actions())
            if (!a->isSeparator())
                out << a->text() + (a->isEnabled() ? "" : " (disabled)");
        return out;
    }
    // The window with the open menu drawn where it stands on the screen.
    void saveWithMenu(QMenu* menu, const QString& name) const
    {
        QPixmap shot = m_window->grab();
        {
            QPainter p(&shot);
            p.drawPixmap(m_window->mapFromGlobal(menu->pos()), menu->grab());
        }
        const QString dir = qEnvironmentVariable("KX_BUILD_DIR", QDir::tempPath()) + "/screenshots";
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(dir + "/" + name));
    }
};

TEST_F(SESSIONS_MENU, ARightClickOpensCopyCopyAllAndExportForTheSelectedRows)
{
    ASSERT_TRUE(scaled);
    startActive();
    tk::GridTableSite* s = sessionsSite();
    ASSERT_GT(s->model()->rowCount(), 4);
    // Rows 1 to 3 selected with the mouse.
    QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, cell(1));
    QTest::mouseClick(s->viewport(), Qt::LeftButton, Qt::ShiftModifier, cell(3));
    ASSERT_EQ(sessionsView()->selectedRows(), (QList<int>{1, 2, 3}));

    // On a selected row: the selection stays, it is what the menu is for.
    tk::GridTableMenu* menu = rightClick(s, cell(2));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entries(menu), (QStringList{"Copy", "Copy all", "Export as CSV\u2026"}));
    EXPECT_EQ(menu->copyAction()->shortcut(), QKeySequence(QKeySequence::Copy));
    EXPECT_EQ(sessionsView()->selectedRows(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(sessionsView()->DataController()->FocusedRowIndex(), 3);
    EXPECT_EQ(menu->grab().devicePixelRatio(), kRatio);
    EXPECT_EQ(m_window->size(), QSize(688, 526)) << "the layout keeps its logical size";
    saveWithMenu(menu, QString::fromLatin1(kShot));
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // From the keyboard: under the focused row, for the same rows.
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        QTest::keyClick(s, key, modifiers);
        menu = qobject_cast<tk::GridTableMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << QKeySequence(key | modifiers).toString().toStdString();
        // Just under the focused cell (the screen's edge may move it sideways).
        ASSERT_EQ(s->currentIndex().row(), 3);
        const QRect focused = s->visualRect(s->currentIndex());
        EXPECT_EQ(menu->pos().y(), s->viewport()->mapToGlobal(focused.bottomLeft()).y());
        EXPECT_EQ(sessionsView()->selectedRows(), (QList<int>{1, 2, 3}));
        QTest::keyClick(menu, Qt::Key_Escape);
    }

    // On another row: that row alone, as a left click would.
    menu = rightClick(s, cell(0));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(sessionsView()->selectedRows(), QList<int>{0});
    EXPECT_EQ(sessionsView()->DataController()->FocusedRowIndex(), 0);
    QTest::keyClick(menu, Qt::Key_Escape);
}

TEST_F(SESSIONS_MENU, AnEmptyListOffersNothingToCopyAndTheDisabledPackagesListNoMenu)
{
    {
        kx::test::OdbcConnection c;
        ASSERT_TRUE(c.connect(m_server->connectionString()));
        ASSERT_TRUE(c.exec("DELETE FROM _AppSessions"));
    }
    startActive();
    tk::GridTableSite* s = sessionsSite();
    ASSERT_EQ(s->model()->rowCount(), 0);
    tk::GridTableMenu* menu = rightClick(s, QPoint(40, 40));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entries(menu), (QStringList{"Copy (disabled)", "Copy all (disabled)",
                                          "Export as CSV\u2026 (disabled)"}));
    QTest::keyClick(menu, Qt::Key_Escape);

    auto* packages = m_window->findChild<TkxGrid*>(QStringLiteral("grdPackages"));
    auto* packagesSite = packages->findChild<tk::GridTableSite*>();
    ASSERT_FALSE(packagesSite->isEnabled());
    EXPECT_EQ(rightClick(packagesSite, QPoint(40, 40)), nullptr);
    EXPECT_EQ(packagesSite->menu(), nullptr);
}

} // namespace
