// The control library as assistive technology reads it, without the
// console: a kx control takes the name of the label that stands for it (a
// form's FocusControl or Qt's buddy, wherever the label sits in the window),
// down to the widget that takes its focus (the text field, the grid's table);
// drop-down buttons are named for what they open; a button's accessible
// action is a real click that runs its handlers.
#include "AccessibleTree.h"
#include "DialogDriver.h"

#include <kxButtons.h>
#include <kxComboEdit.h>
#include <kxDateEdit.h>
#include <kxGrid.h>
#include <kxMaskEdit.h>
#include <kxRadioEdit.h>

#include <tk/FormLoader.h>
#include <tk/GridTableSite.h>
#include <tk/StdControls.h>

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kxtest;

namespace {

// Labels before and after their controls, in other parents than theirs.
const char* const kForm = R"({
  "name": "frm",
  "properties": { "geometry": [0, 0, 400, 300] },
  "children": [
    { "class": "TLabel", "name": "lblServer",
      "properties": { "geometry": [8, 8, 60, 13], "text": "&Server", "FocusControl": "edServer" } },
    { "class": "TkxComboBox", "name": "edServer", "properties": { "geometry": [8, 24, 185, 21] } },
    { "class": "TPanel", "name": "pnl",
      "properties": { "geometry": [200, 0, 200, 60] },
      "children": [
        { "class": "TLabel", "name": "lblLogin",
          "properties": { "geometry": [8, 8, 60, 13], "text": "Login", "FocusControl": "edLogin" } },
        { "class": "TLabel", "name": "lblRows",
          "properties": { "geometry": [8, 30, 60, 13], "text": "Rows && columns",
                          "FocusControl": "grd" } }
      ] },
    { "class": "TkxMaskEdit", "name": "edLogin", "properties": { "geometry": [8, 60, 120, 21] } },
    { "class": "TkxMaskEdit", "name": "edPlain", "properties": { "geometry": [8, 90, 120, 21] } },
    { "class": "TkxButton", "name": "btnGo",
      "properties": { "geometry": [140, 60, 75, 25], "Caption": "Go" } },
    { "class": "TLabel", "name": "lblOwn",
      "properties": { "geometry": [220, 90, 60, 13], "text": "Labelled", "FocusControl": "edOwn" } },
    { "class": "TkxMaskEdit", "name": "edOwn", "properties": { "geometry": [220, 110, 120, 21] } },
    { "class": "TkxGrid", "name": "grd",
      "properties": { "geometry": [0, 140, 400, 160] },
      "children": [
        { "class": "TkxGridTableView", "name": "grdView",
          "children": [
            { "class": "TkxGridColumn", "name": "grdViewName", "properties": { "Caption": "Name" } }
          ] },
        { "class": "TkxGridLevel", "name": "grdLevel", "properties": { "GridView": "grdView" } }
      ] }
  ]
})";

class ControlsAccessibility : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tk::registerStandardClasses();
        RegisterKxControls();
        RegisterKxGrid();
        tk::FormLoader::loadJson(kForm, &m_window, {});
        // A date edit made in code, labelled the way Qt's own labels are.
        m_date = new TkxCustomDateEdit(&m_window);
        m_date->setObjectName("edDue");
        m_date->setGeometry(8, 115, 120, 21);
        auto* due = new QLabel(QStringLiteral("&Due"), &m_window);
        due->setBuddy(m_date);
        // A name the program gives a control itself.
        m_window.findChild<QWidget*>("edOwn")->setAccessibleName("Own name");
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    void TearDown() override { cancelPending(); }

    QWidget* widget(const QString& path) const
    {
        QWidget* w = const_cast<QWidget*>(&m_window);
        for (const QString& name : path.split('/'))
            w = w ? w->findChild<QWidget*>(name) : nullptr;
        return w;
    }
    QString name(const QString& path) const
    {
        QAccessibleInterface* node = accessibleOf(widget(path));
        return node ? node->text(QAccessible::Name) : QStringLiteral("(no such widget)");
    }

    QWidget m_window;
    TkxCustomDateEdit* m_date = nullptr;
};

TEST_F(ControlsAccessibility, AControlAndWhatTakesItsFocusAreNamedByItsLabel)
{
    const struct
    {
        const char* path;
        QAccessible::Role role;
        QString name;
    } cases[] = {
        {"edServer", QAccessible::Client, "Server"},
        {"edServer/edit", QAccessible::EditableText, "Server"},
        {"edServer/button0", QAccessible::Button, "Open the list"},
        {"edLogin/edit", QAccessible::EditableText, "Login"},
        {"edDue/edit", QAccessible::EditableText, "Due"},
        {"edDue/button0", QAccessible::Button, "Open the calendar"},
        {"grd", QAccessible::Client, "Rows & columns"},
        {"grd/table", QAccessible::Table, "Rows & columns"},
        // No label: a button keeps its caption, a text field stays unnamed.
        {"btnGo", QAccessible::Button, "Go"},
        {"edPlain/edit", QAccessible::EditableText, ""},
        // The program's own name wins over the label, down to the field.
        {"edOwn", QAccessible::Client, "Own name"},
        {"edOwn/edit", QAccessible::EditableText, "Own name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        QAccessibleInterface* node = accessibleOf(widget(c.path));
        ASSERT_TRUE(node);
        EXPECT_EQ(node->role(), c.role);
        EXPECT_EQ(node->text(QAccessible::Name), c.name);
    }
    EXPECT_EQ(qobject_cast<tk::Label*>(widget("pnl/lblRows"))->FocusControlName(), "grd");
}

TEST_F(ControlsAccessibility, ANameFollowsTheLabelAndAGridsNewView)
{
    // Another label takes over: the name follows at the next showing.
    auto* login = widget("edLogin");
    qobject_cast<QLabel*>(widget("pnl/lblLogin"))->setBuddy(nullptr);
    auto* other = new QLabel(QStringLiteral("User"), &m_window);
    other->setBuddy(login);
    login->hide();
    login->show();
    EXPECT_EQ(name("edLogin/edit"), "User");
    other->setBuddy(nullptr);
    login->hide();
    login->show();
    EXPECT_EQ(name("edLogin/edit"), "") << "no label stands for it any more";

    // The grid shows a view of another kind: its new table is named too.
    auto* grid = qobject_cast<TkxGrid*>(widget("grd"));
    auto* view = grid->CreateView(tk::GridViewClass::of<TkxGridBandedTableView>());
    tk::GridLevel* level = grid->Levels()->Add();
    level->SetGridView(view);
    grid->SetActiveLevel(level);
    auto* site = qobject_cast<tk::GridTableSite*>(grid->focusProxy()->focusProxy());
    ASSERT_TRUE(site);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return accessibleOf(site)->text(QAccessible::Name) == "Rows & columns"; }));
}

// Assistive technology clicks a toggle button or a radio button through its
// action. The click runs the handlers (Qt's plain toggle would only flip the
// state), after the request is answered, and not while a modal dialog
// blocks the window or the button is disabled.
TEST_F(ControlsAccessibility, TheAccessibleActionIsAClickThatRunsTheHandlers)
{
    auto* speed = new tk::SpeedButton(&m_window);
    speed->setText("Speed");
    speed->SetGroupIndex(1);
    auto* other = new tk::SpeedButton(&m_window);
    other->setText("Other");
    other->SetGroupIndex(1);
    auto* radio = new TkxRadioButton(&m_window);
    radio->setText("Radio");
    auto* radio2 = new TkxRadioButton(&m_window);
    radio2->setText("Radio 2");
    radio2->setChecked(true);
    for (QWidget* w : {(QWidget*)speed, (QWidget*)other, (QWidget*)radio, (QWidget*)radio2})
        w->show();
    int speedClicks = 0, radioClicks = 0;
    QObject::connect(speed, &QAbstractButton::clicked, [&] { ++speedClicks; });
    QObject::connect(radio, &tk::RadioButton::OnClick, [&] { ++radioClicks; });

    EXPECT_EQ(accessibleOf(speed)->role(), QAccessible::CheckBox);
    EXPECT_EQ(accessibleOf(radio)->role(), QAccessible::RadioButton);

    // While a modal box is open the actions are turned away.
    onNextDialog([&](QWidget* d) {
        EXPECT_TRUE(doClickAction(speed));
        EXPECT_TRUE(doClickAction(radio));
        QCoreApplication::processEvents(); // the queued clicks would run here
        clickButton(d, "OK");
    });
    QMessageBox::information(&m_window, "Busy", "A box over the window");
    QCoreApplication::processEvents();
    EXPECT_EQ(speedClicks, 0);
    EXPECT_EQ(radioClicks, 0);
    EXPECT_FALSE(speed->isChecked());

    // Disabled: no action is offered, and a stale request does nothing.
    speed->setEnabled(false);
    EXPECT_FALSE(doClickAction(speed));
    QCoreApplication::processEvents();
    EXPECT_EQ(speedClicks, 0);
    speed->setEnabled(true);

    EXPECT_TRUE(doClickAction(speed));
    EXPECT_TRUE(doClickAction(radio));
    // The request is answered first: a handler's dialog must not hold it up.
    EXPECT_EQ(speedClicks, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return speedClicks == 1 && radioClicks == 1; }));
    EXPECT_TRUE(speed->isChecked());
    EXPECT_TRUE(radio->isChecked());
    EXPECT_FALSE(radio2->isChecked());
    // Clicked again, the pressed toggle stays pressed and its handler runs.
    EXPECT_TRUE(doClickAction(speed));
    ASSERT_TRUE(QTest::qWaitFor([&] { return speedClicks == 2; }));
    EXPECT_TRUE(speed->isChecked());
    EXPECT_TRUE(accessibleOf(speed)->state().checked);
}

} // namespace
