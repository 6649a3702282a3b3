// The console as a screen reader meets it, through Qt's accessibility
// interfaces (what the desktop's accessibility bus serves): every control
// named, with its role and states; the lists with their headers, cells and
// rows; the dialogs with their titles and whole texts; and the status
// buttons clicked through their accessible action, which runs the status
// workflow as a click of the mouse does.
#include "AccessibleTree.h"
#include "ConsoleFixture.h"

#include <tk/StdControls.h>

#include <QAccessibleActionInterface>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <functional>

using namespace kxtest;

namespace {

const char* const kStatusSql = "SELECT paramValNum FROM _Params WHERE paramGroup=0 AND paramCode=1 "
                               "AND paramValidityTo > '2050-01-01'";
const char* const kUserSql = "SELECT paramValText FROM _Params WHERE paramGroup=0 AND paramCode=3";

class ConsoleAccessibility : public ConsoleFixture
{
protected:
    // "edActiveDB" or "edActiveDB/edit": a control, or a part of it by object name.
    QWidget* widget(const QString& path) const
    {
        QWidget* w = m_window.get();
        for (const QString& name : path.split('/')) {
            w = w ? w->findChild<QWidget*>(name) : nullptr;
        }
        return w;
    }

    QString windowTree() const { return accessibleTree(accessibleOf(m_window.get())); }
};

TEST_F(ConsoleAccessibility, EveryControlHasItsRoleNameAndStates)
{
    storeStatus(11);
    start();
    const struct
    {
        const char* path;
        QAccessible::Role role;
        QString name;
        QString description;
        bool checked, disabled, focusable;
    } controls[] = {
        {"edActiveDB/edit", QAccessible::EditableText, "Active DB", "", false, false, true},
        {"edActiveDB/button0", QAccessible::Button, "Open the list", "", false, false, false},
        {"btnRefresh", QAccessible::Button, "Refresh", "", false, false, true},
        {"grbFull", QAccessible::Grouping, "", "", false, true, false},
        // "Demand" is shown, so the Full group is disabled (and Full with it).
        {"rbtFull", QAccessible::RadioButton, "Full", "", true, true, true},
        {"rbtPackages", QAccessible::RadioButton, "Packages", "", false, true, true},
        {"grbAppStatus", QAccessible::Grouping, "Status", "", false, false, false},
        {"btnNormal", QAccessible::CheckBox, "Normal", "Ctrl+1", false, false, false},
        {"btnDemandForTermination", QAccessible::CheckBox, "Demand", "Ctrl+2", true, false, false},
        {"btnTerminateWithTimeout", QAccessible::CheckBox, "Terminate with timeout", "Ctrl+3",
         false, false, false},
        {"btnDemandForTerminationExcl", QAccessible::CheckBox,
         "Demand to terminate except user:", "Ctrl+4", false, false, false},
        {"btnTerminateWithTimeoutExcl", QAccessible::CheckBox,
         "Terminate with timeout except user:", "Ctrl+5", false, false, false},
        {"edUserName/edit", QAccessible::EditableText, "User login name", "", false, true, true},
        {"grdData/table", QAccessible::Table, "Active application sessions", "", false, false,
         true},
        {"grdPackages/table", QAccessible::Table, "Packages to change", "", false, true, true},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.path);
        QAccessibleInterface* node = accessibleOf(widget(QString::fromLatin1(c.path)));
        ASSERT_TRUE(node && node->isValid());
        EXPECT_EQ(node->role(), c.role);
        EXPECT_EQ(node->text(QAccessible::Name), c.name);
        EXPECT_EQ(node->text(QAccessible::Description), c.description);
        const QAccessible::State s = node->state();
        EXPECT_EQ(bool(s.checked), c.checked);
        EXPECT_EQ(bool(s.disabled), c.disabled);
        EXPECT_EQ(bool(s.focusable), c.focusable);
        EXPECT_FALSE(s.invisible);
    }
    // A screen reader names the status buttons' shortcut with their action.
    for (const char* name : {"btnNormal", "btnTerminateWithTimeoutExcl"}) {
        QAccessibleActionInterface* actions = accessibleOf(widget(name))->actionInterface();
        ASSERT_TRUE(actions) << name;
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        EXPECT_EQ(actions->keyBindingsForAction(QAccessibleActionInterface::toggleAction()),
                  QStringList{widget(name)->toolTip()});
    }
    EXPECT_EQ(namelessControls(accessibleOf(m_window.get())), QStringList())
        << windowTree().toStdString();
}

// The sessions list keeps what a table offers a screen reader: its column
// headers, its cells and its number of rows, as the list shows them.
TEST_F(ConsoleAccessibility, TheSessionsListReadsAsATableOfItsRows)
{
    start();
    QAccessibleInterface* node = accessibleOf(widget("grdData/table"));
    ASSERT_TRUE(node);
    QAccessibleTableInterface* table = node->tableInterface();
    ASSERT_TRUE(table);
    const QStringList users = sessionUsers();
    ASSERT_FALSE(users.isEmpty());
    EXPECT_EQ(table->rowCount(), users.size());
    ASSERT_EQ(table->columnCount(), 3);
    const QStringList headers = {"User name", "Host info", "Start time"};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(table->columnDescription(c), headers[c]);
        for (int r = 0; r < users.size(); ++r) {
            QAccessibleInterface* cell = table->cellAt(r, c);
            ASSERT_TRUE(cell) << r << "," << c;
            EXPECT_EQ(cell->text(QAccessible::Name), sessionColumn(c).value(r)) << r << "," << c;
        }
    }
    QStringList headerNames;
    for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->role() == QAccessible::ColumnHeader)
            headerNames << node->child(i)->text(QAccessible::Name);
    EXPECT_EQ(headerNames, headers) << accessibleTree(node).left(2000).toStdString();
}

// Every dialog reads out its title and its whole text: a message box as an
// alert, the login prompt with its field named for what it asks.
TEST_F(ConsoleAccessibility, DialogsAreAnnouncedWithTitleAndWholeText)
{
    start();
    // The driver puts its own prefix before a server's text; the box shows
    // it all, and so must the name read out.
    const QString longText = QStringLiteral("The sessions cannot be read: ") +
                             QString(600, QLatin1Char('x')) + QStringLiteral(" the end");
    struct Heard
    {
        QAccessible::Role role;
        QString name;
        QString text; // a message box's text; a prompt's field name
    };
    const struct
    {
        const char* what;
        std::function<void()> act;
        QList<Heard> heard;
    } cases[] = {
        {"a status that asks for the login",
         [&] { click("btnDemandForTerminationExcl"); },
         {{QAccessible::AlertMessage, "Confirm", "Do you really want to change status?"},
          {QAccessible::Dialog, "User login name", "User login name"}}},
        {"the standard error report",
         [&] {
             ASSERT_TRUE(m_server->failNext(50000, "FROM _AppSessions", longText));
             click("btnRefresh");
         },
         {{QAccessible::AlertMessage, "KX / App status controller", longText + "."}}},
        {"the data module's error box",
         [&] {
             ASSERT_TRUE(m_server->failNext(50000, "^SELECT paramValNum", longText));
             click("btnRefresh");
         },
         {{QAccessible::AlertMessage, "Error", longText}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QList<Heard> heard;
        QStringList shown; // what each box shows
        std::function<void()> listen = [&] {
            onNextDialog([&](QWidget* d) {
                shown << describe(d).text;
                QAccessibleInterface* node = accessibleOf(d);
                auto* field = d->findChild<QLineEdit*>();
                heard << Heard{node->role(), node->text(QAccessible::Name),
                               field ? accessibleOf(field)->text(QAccessible::Name)
                                     : node->text(QAccessible::Value)};
                if (d->windowTitle() == "Confirm")
                    clickButton(d, "Yes");
                else if (field)
                    pressKey(d, Qt::Key_Escape);
                else
                    clickButton(d, "OK");
                listen();
            });
        };
        listen();
        c.act();
        EXPECT_TRUE(waitForNoDialog());
        cancelPending();
        ASSERT_EQ(heard.size(), c.heard.size());
        for (qsizetype i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].role, c.heard[i].role) << i;
            EXPECT_EQ(heard[i].name, c.heard[i].name) << i;
            EXPECT_TRUE(heard[i].text.endsWith(c.heard[i].text)) << i;
            if (heard[i].role == QAccessible::AlertMessage) {
                EXPECT_EQ(heard[i].text, shown[i]) << i;
            }
        }
    }
}

// A screen reader's user clicks a status button through its accessible
// action. The action runs the status workflow exactly as a click does (the
// toolkit's plain toggle would show the button pressed and store nothing),
// and does nothing while a dialog is open.
TEST_F(ConsoleAccessibility, TheStatusButtonsActionRunsTheWorkflow)
{
    start();
    QList<SeenDialog> seen;
    std::function<void()> answer = [&] {
        onNextDialog([&](QWidget* d) {
            seen << describe(d);
            if (d->windowTitle() == "Confirm")
                clickButton(d, "Yes");
            else if (d->windowTitle() == "User login name") {
                setInputText(d, "carla");
                clickButton(d, "OK");
            } else {
                clickButton(d, "OK");
            }
            answer();
        });
    };
    answer();
    ASSERT_TRUE(doClickAction(button("btnDemandForTermination")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 1; }));
    EXPECT_TRUE(waitForNoDialog());
    EXPECT_EQ(seen.value(0).text, "Do you really want to change status?");
    EXPECT_EQ(int(stored(kStatusSql).toDouble()), 11);
    EXPECT_EQ(pressedButton(), "btnDemandForTermination");

    ASSERT_TRUE(doClickAction(button("btnTerminateWithTimeoutExcl")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 3; }));
    EXPECT_TRUE(waitForNoDialog());
    cancelPending();
    EXPECT_EQ(seen.value(1).title, "Confirm");
    EXPECT_EQ(seen.value(2).title, "User login name");
    EXPECT_EQ(int(stored(kStatusSql).toDouble()), 22);
    EXPECT_EQ(stored(kUserSql).toString(), "carla");
    EXPECT_EQ(pressedButton(), "btnTerminateWithTimeoutExcl");

    // While a timed refresh's error box is open, the action is turned away,
    // as a click on the blocked window would be.
    ASSERT_TRUE(m_server->failNext(50000, "^SELECT paramValNum", "status unreadable"));
    bool pressedMeanwhile = false;
    int dialogs = 0;
    std::function<void()> underTheBox = [&] {
        onNextDialog([&](QWidget* d) {
            ++dialogs;
            underTheBox(); // also answers a dialog the click might open in here
            if (d->windowTitle() == "Error") {
                pressedMeanwhile = doClickAction(button("btnNormal"));
                // The queued click would run here, inside the box's own loop.
                QCoreApplication::processEvents();
            }
            clickButton(d, d->windowTitle() == "Confirm" ? "Yes" : "OK");
        });
    };
    underTheBox();
    tick();
    EXPECT_TRUE(waitForNoDialog());
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitForNoDialog());
    cancelPending();
    EXPECT_TRUE(pressedMeanwhile);
    EXPECT_EQ(dialogs, 1) << "no confirmation after the box";
    EXPECT_EQ(int(stored(kStatusSql).toDouble()), 22);
}

} // namespace
