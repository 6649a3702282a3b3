// The drop-down editors as users drive them: the open list and calendar
// answer the keyboard whether opened by mouse or key, the text field keeps the
// focus, the list shows the editor's font, a pick closes the popup before the
// change handler runs, the drop-down button closes what it opened, and popups
// stay on the screen. Keys go to the window, so Qt routes them as it routes a
// user's (to the open popup first).
#include <kxComboEdit.h>
#include <kxDateEdit.h>
#include <kxEdit.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Twenty names in alphabetical order, so the expected rows below are their positions: Beta 1,
// Bravo 2, Charlie 3, Delta 4, Echo 5, Quebec 17, Sierra 19, and 19 is also the last row.
const QStringList kNames = {"Alpha",    "Beta",  "Bravo", "Charlie", "Delta", "Echo",  "Foxtrot",
                            "Golf",     "Hotel", "India", "Juliet",  "Kilo",  "Lima",  "Mike",
                            "November", "Oscar", "Papa",  "Quebec",  "Romeo", "Sierra"};

// A shown, active top-level window with an 8-point font. Each case builds its own, so an open
// popup or a partial search from one case cannot reach the next.
struct Host
{
    QWidget window;
    Host()
    {
        // The console's small font; the application's is larger.
        QFont small(QStringLiteral("Sans Serif"));
        small.setPointSize(8);
        window.setFont(small);
        window.resize(320, 120);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Keys are sent to this window's handle and focus is checked through
        // QApplication::focusWidget, so the window is made active and waited for before any key is
        // pressed.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

// A key as a user presses it: to the window, which hands it to the open
// popup or the focused widget.
struct Key
{
    Qt::Key key;
    // Defaults to no modifiers, so {Qt::Key_Down} is a plain press.
    Qt::KeyboardModifiers modifiers = {};
};
// Sends the key to the top-level window rather than to the widget, so the editor's own routing
// decides who gets it.
void press(QWidget* w, Key k)
{
    QTest::keyClick(w->window()->windowHandle(), k.key, k.modifiers);
}

// The three ways a test opens a popup: a click on the first drop-down button, Alt+Down, or F4.
enum class Open
{
    Mouse,
    AltDown,
    F4
};

// The mouse path clicks the button named "button0" directly. The key paths go through press and
// reach whatever has the focus, so the text field must be focused first.
void open(tk::CustomDropDownEdit* edit, Open how)
{
    switch (how) {
    case Open::Mouse:
        QTest::mouseClick(edit->findChild<QToolButton*>("button0"), Qt::LeftButton);
        break;
    case Open::AltDown:
        press(edit, {Qt::Key_Down, Qt::AltModifier});
        break;
    case Open::F4:
        press(edit, {Qt::Key_F4});
        break;
    }
}

// Builds the state every list case starts from: all twenty names, five visible rows, the given
// list style, item 1 (Beta) chosen and the text field focused. The focus matters because the
// Alt+Down and F4 openings depend on it.
TkxComboBox* makeCombo(QWidget* parent, tk::EditEnum::DropDownListStyle style)
{
    auto* combo = new TkxComboBox(parent);
    combo->setGeometry(10, 10, 185, 21);
    combo->Properties()->SetItems(kNames);
    combo->Properties()->SetDropDownRows(5);
    combo->Properties()->SetDropDownListStyle(style);
    combo->show();
    combo->SetItemIndex(1);
    combo->lineEdit()->setFocus();
    return combo;
}

TEST(DropDownList, AnswersTheKeysWhicheverWayItWasOpened)
{
    // Typed letters within this interval make one search text.
    QApplication::setKeyboardInputInterval(60000);
    // A case may leave the list open, so that highlighted is checked, or closed, so that only
    // itemIndex counts. For closed cases highlighted holds -1 and is not read.
    struct Case
    {
        const char* what;
        Open how;
        std::vector<Key> keys;
        bool openAfter;
        int highlighted; // while open
        int itemIndex;
    };
    const auto B = Key{Qt::Key_B};
    // Each case starts on Beta (row 1) with five rows showing. PageDown lands on 5 and PageUp goes
    // back to 1. End lands on 19. Typed letters within the interval form one search text: "de"
    // finds Delta (4), "qu" finds Quebec (17), b finds Bravo (2), and b, b gives Beta again.
    // Escape, F4, Alt+Up and Alt+Down close the list without changing the choice.
    const Case cases[] = {
        {"Down", Open::Mouse, {{Qt::Key_Down}}, true, 2, 1},
        {"Down, Enter", Open::Mouse, {{Qt::Key_Down}, {Qt::Key_Return}}, false, -1, 2},
        {"Up, Enter", Open::AltDown, {{Qt::Key_Up}, {Qt::Key_Enter}}, false, -1, 0},
        {"PageDown", Open::F4, {{Qt::Key_PageDown}}, true, 5, 1},
        {"PageDown, PageUp", Open::Mouse, {{Qt::Key_PageDown}, {Qt::Key_PageUp}}, true, 1, 1},
        {"End", Open::Mouse, {{Qt::Key_End}}, true, 19, 1},
        {"End, Home, Enter",
         Open::F4,
         {{Qt::Key_End}, {Qt::Key_Home}, {Qt::Key_Return}},
         false,
         -1,
         0},
        {"Down, Escape", Open::Mouse, {{Qt::Key_Down}, {Qt::Key_Escape}}, false, -1, 1},
        {"Down, F4", Open::Mouse, {{Qt::Key_Down}, {Qt::Key_F4}}, false, -1, 1},
        {"Alt+Up", Open::AltDown, {{Qt::Key_Up, Qt::AltModifier}}, false, -1, 1},
        {"Alt+Down", Open::Mouse, {{Qt::Key_Down, Qt::AltModifier}}, false, -1, 1},
        {"type-ahead b", Open::Mouse, {B}, true, 2, 1},
        {"type-ahead b, b", Open::Mouse, {B, B}, true, 1, 1},
        {"type-ahead s, Enter", Open::F4, {{Qt::Key_S}, {Qt::Key_Return}}, false, -1, 19},
        {"type-ahead d, e", Open::Mouse, {{Qt::Key_D}, {Qt::Key_E}}, true, 4, 1},
        {"type-ahead q, u, Enter",
         Open::AltDown,
         {{Qt::Key_Q}, {Qt::Key_U}, {Qt::Key_Return}},
         false,
         -1,
         17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        TkxComboBox* combo = makeCombo(&host.window, tk::EditEnum::lsFixedList);
        open(combo, c.how);
        ASSERT_TRUE(combo->DroppedDown());
        // Whichever way the list was opened, its highlight starts on the chosen item, not on row
        // 0.
        EXPECT_EQ(combo->listBox()->currentRow(), 1) << "opens on the chosen item";
        for (const Key& k : c.keys)
            press(combo, k);
        EXPECT_EQ(combo->DroppedDown(), c.openAfter);
        if (c.openAfter) {
            EXPECT_EQ(combo->listBox()->currentRow(), c.highlighted);
        }
        EXPECT_EQ(combo->ItemIndex(), c.itemIndex);
        // Checked in every case, open or closed: the list never takes the focus from the field.
        EXPECT_EQ(QApplication::focusWidget(), combo->lineEdit()) << "the field keeps the focus";
        EXPECT_FALSE(combo->listBox()->hasFocus());
    }
    // Puts back Qt's default interval of 400 ms so later tests type at normal speed.
    QApplication::setKeyboardInputInterval(400);
}

// In the editable style the letters go into the field rather than into a list search. "ch" is
// matched against the items and row 3, Charlie, is highlighted, and Enter puts the whole item into
// the text.
TEST(DropDownList, AnEditableListTakesTypingInItsFieldAndHighlightsTheMatch)
{
    Host host;
    TkxComboBox* combo = makeCombo(&host.window, tk::EditEnum::lsEditList);
    combo->lineEdit()->clear();
    open(combo, Open::Mouse);
    press(combo, {Qt::Key_C});
    press(combo, {Qt::Key_H});
    EXPECT_EQ(combo->lineEdit()->text(), "ch");
    EXPECT_EQ(combo->listBox()->currentRow(), 3);
    press(combo, {Qt::Key_Return});
    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_EQ(combo->Text(), "Charlie");
}

TEST(DropDownList, ShowsItsItemsInTheEditorsFont)
{
    Host host;
    // With an 8-point application font the comparisons below would pass even if the list ignored
    // the editor's font.
    ASSERT_NE(QApplication::font().pointSizeF(), 8.0) << "the test needs a larger application font";
    TkxComboBox* combo = makeCombo(&host.window, tk::EditEnum::lsFixedList);
    combo->DropDown();
    QListWidget* list = combo->listBox();
    EXPECT_EQ(list->font().pointSizeF(), combo->font().pointSizeF());
    EXPECT_EQ(list->font().family(), combo->font().family());
    // Two pixels of slack over the editor's line height. Rows spaced for the larger application
    // font would be taller than this.
    EXPECT_LE(list->visualItemRect(list->item(0)).height(),
              QFontMetrics(combo->font()).height() + 2);
    combo->CloseUp();
}

TEST(DropDownList, ThePickClosesTheListBeforeTheChangeHandlerRuns)
{
    // droppedDown starts true, so a handler that never ran fails the closed check as well as the
    // call count.
    struct Seen
    {
        bool droppedDown = true;
        QWidget* activePopup = nullptr;
        int calls = 0;
    };
    // Both paths pick row 2, Bravo. By key, Down moves from Beta to Bravo and Return takes it; by
    // mouse, row 2 is clicked directly.
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Enter" : "click");
        Host host;
        TkxComboBox* combo = makeCombo(&host.window, tk::EditEnum::lsFixedList);
        Seen seen;
        QObject::connect(combo, &TkxComboBox::OnEditValueChanged, [&] {
            seen.droppedDown = combo->DroppedDown();
            // A null active popup shows the popup window is really gone, not just flagged closed,
            // when the handler runs.
            seen.activePopup = QApplication::activePopupWidget();
            ++seen.calls;
        });
        open(combo, Open::Mouse);
        if (byKey) {
            press(combo, {Qt::Key_Down});
            press(combo, {Qt::Key_Return});
        } else {
            QListWidget* list = combo->listBox();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(2)).center());
        }
        EXPECT_EQ(seen.calls, 1);
        EXPECT_FALSE(seen.droppedDown);
        EXPECT_EQ(seen.activePopup, nullptr);
        EXPECT_EQ(combo->ItemIndex(), 2);
    }

    // The calendar likewise.
    Host host;
    // 2024 is a leap year, so Right from 28 February must land on the 29th. The handler records
    // whether the calendar was still open when the value changed.
    auto* date = new TkxCustomDateEdit(&host.window);
    date->setGeometry(10, 10, 185, 21);
    date->show();
    date->SetDate(QDate(2024, 2, 28));
    date->lineEdit()->setFocus();
    bool droppedDown = true;
    QObject::connect(date->Properties(), &tk::CustomEditProperties::OnEditValueChanged,
                     [&] { droppedDown = date->DroppedDown(); });
    open(date, Open::F4);
    press(date, {Qt::Key_Right});
    press(date, {Qt::Key_Return});
    EXPECT_EQ(date->Date(), QDate(2024, 2, 29));
    EXPECT_FALSE(droppedDown);
}

TEST(DropDownList, APressOnTheDropDownButtonClosesWhatItOpened)
{
    Host host;
    TkxComboBox* combo = makeCombo(&host.window, tk::EditEnum::lsFixedList);
    auto* button = combo->findChild<QToolButton*>("button0");
    open(combo, Open::Mouse);
    ASSERT_TRUE(combo->DroppedDown());
    // Through the window, as the press reaches the open popup first.
    const QPoint at = button->mapTo(&host.window, button->rect().center());
    QTest::mouseClick(host.window.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(combo->DroppedDown());
    QTest::mouseClick(host.window.windowHandle(), Qt::LeftButton, {}, at);
    // The same point is pressed twice through the window. The first press, which the open popup
    // sees first, only closes it; the second opens it again.
    EXPECT_TRUE(combo->DroppedDown()) << "the next press opens it again";
    combo->CloseUp();
}

TEST(DateEditPopup, TheCalendarTakesTheKeyboard)
{
    struct Case
    {
        const char* what;
        Open how;
        std::vector<Key> keys;
        bool openAfter;
        // Compared with the calendar's highlighted date while it is open, and with the editor's
        // value once it has closed.
        QDate selected; // while open, else the value
    };
    // Everything starts from Wednesday 28 February 2024. Right gives the 29th, and Down then adds
    // a week (7 March). Left then Up gives 27 and then 20 February. PageUp moves a month back and
    // Ctrl+PageDown a year on. Home and End go to the month's first and last day. Enter takes the
    // highlighted date, while Escape and F4 close and keep the 28th.
    const Case cases[] = {
        {"Right", Open::F4, {{Qt::Key_Right}}, true, QDate(2024, 2, 29)},
        {"Right, Down", Open::Mouse, {{Qt::Key_Right}, {Qt::Key_Down}}, true, QDate(2024, 3, 7)},
        {"Left, Up", Open::AltDown, {{Qt::Key_Left}, {Qt::Key_Up}}, true, QDate(2024, 2, 20)},
        {"PageUp", Open::Mouse, {{Qt::Key_PageUp}}, true, QDate(2024, 1, 28)},
        {"Ctrl+PageDown",
         Open::F4,
         {{Qt::Key_PageDown, Qt::ControlModifier}},
         true,
         QDate(2025, 2, 28)},
        {"Home", Open::F4, {{Qt::Key_Home}}, true, QDate(2024, 2, 1)},
        {"End", Open::F4, {{Qt::Key_End}}, true, QDate(2024, 2, 29)},
        {"Left, Enter", Open::Mouse, {{Qt::Key_Left}, {Qt::Key_Return}}, false, QDate(2024, 2, 27)},
        {"Left, Escape",
         Open::Mouse,
         {{Qt::Key_Left}, {Qt::Key_Escape}},
         false,
         QDate(2024, 2, 28)},
        {"Left, F4", Open::F4, {{Qt::Key_Left}, {Qt::Key_F4}}, false, QDate(2024, 2, 28)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        auto* date = new TkxCustomDateEdit(&host.window);
        date->setGeometry(10, 10, 185, 21);
        date->show();
        date->SetDate(QDate(2024, 2, 28));
        date->lineEdit()->setFocus();
        open(date, c.how);
        ASSERT_TRUE(date->DroppedDown());
        for (const Key& k : c.keys)
            press(date, k);
        EXPECT_EQ(date->DroppedDown(), c.openAfter);
        EXPECT_EQ(c.openAfter ? date->calendar()->selectedDate() : date->Date(), c.selected);
        EXPECT_EQ(QApplication::focusWidget(), date->lineEdit());
        date->CloseUp();
    }
}

TEST(PopupPlacement, BelowAboveOrShortenedAndAlwaysInsideTheScreen)
{
    using tk::EditEnum;
    // An 800 by 600 screen, so the placements below can be worked out by hand.
    const QRect screen(0, 0, 800, 600);
    struct Case
    {
        const char* what;
        QRect editor;
        QSize size;
        EditEnum::Alignment alignment;
        QRect expected;
    };
    // The editor's bottom is its y plus 21. With a 200-high popup at y 500, there is room below
    // for only 600 - 521 = 79, so it opens above at 500 - 200 = 300. A 300-wide popup at x 700 is
    // pulled back to 800 - 300 = 500. Right-aligned at an editor ending at 100, it would start at
    // -200 and is clamped to 0. A 500-high popup at y 250 has 329 below and 250 above, so it goes
    // below, shortened to 329.
    const Case cases[] = {
        {"room below",
         {100, 100, 185, 21},
         {185, 200},
         EditEnum::taLeftJustify,
         {100, 121, 185, 200}},
        {"no room below: above",
         {100, 500, 185, 21},
         {185, 200},
         EditEnum::taLeftJustify,
         {100, 300, 185, 200}},
        {"near the right edge: moved left",
         {700, 100, 90, 21},
         {300, 100},
         EditEnum::taLeftJustify,
         {500, 121, 300, 100}},
        {"bottom-right corner",
         {650, 560, 140, 21},
         {300, 250},
         EditEnum::taLeftJustify,
         {500, 310, 300, 250}},
        {"right-aligned past the left edge",
         {10, 100, 90, 21},
         {300, 100},
         EditEnum::taRightJustify,
         {0, 121, 300, 100}},
        {"taller than either side: the larger, shortened",
         {100, 250, 185, 21},
         {185, 500},
         EditEnum::taLeftJustify,
         {100, 271, 185, 329}},
        {"wider than the screen",
         {100, 100, 185, 21},
         {1000, 100},
         EditEnum::taLeftJustify,
         {0, 121, 800, 100}},
    };
    // popupGeometry is called directly with the given screen, so no window or real screen is
    // involved.
    for (const Case& c : cases)
        EXPECT_EQ(tk::CustomDropDownEdit::popupGeometry(c.editor, c.size, screen, c.alignment),
                  c.expected)
            << c.what;
}

TEST(PopupPlacement, AnEditorInTheScreensBottomRightCornerOpensUpAndLeft)
{
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // The editor's left edge is nearer the screen's right edge than either
    // popup is wide.
    QWidget window;
    // Puts the window in the corner of the primary screen's usable area, so neither popup fits
    // below or to the right.
    window.setGeometry(avail.right() - 150, avail.bottom() - 40, 150, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* combo = new TkxComboBox(&window);
    combo->setGeometry(5, 10, 140, 21);
    combo->Properties()->SetItems(kNames);
    // A 400-wide list cannot fit to the right of an editor that starts about 145 pixels from the
    // screen's right edge.
    combo->Properties()->SetDropDownWidth(400);
    combo->show();
    auto* date = new TkxCustomDateEdit(&window);
    // The date edit sits on the combo's spot and stays hidden until its turn. Each editor is shown
    // and raised in turn and hidden afterwards, so neither covers the other.
    date->setGeometry(5, 10, 140, 21);
    for (tk::CustomDropDownEdit* edit :
         std::initializer_list<tk::CustomDropDownEdit*>{combo, date}) {
        SCOPED_TRACE(edit->metaObject()->className());
        edit->show();
        edit->raise();
        edit->DropDown();
        ASSERT_TRUE(edit->DroppedDown());
        const QRect popup = edit->popupWindow()->geometry();
        // The editor's rectangle in global coordinates, the same space as the popup window's
        // geometry.
        const QRect editor(edit->mapToGlobal(QPoint(0, 0)), edit->size());
        EXPECT_TRUE(avail.contains(popup)) << "popup inside the screen";
        // The popup's bottom row lies above the editor's top row, so the popup is wholly above the
        // editor.
        EXPECT_LE(popup.bottom(), editor.top() - 1) << "above the editor";
        EXPECT_LT(popup.left(), editor.left()) << "moved left";
        edit->CloseUp();
        edit->hide();
    }
}

} // namespace
