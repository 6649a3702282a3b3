// The library's editors driven through real input on the offscreen platform:
// access flags per editor kind, the visibility rule, the cut fallback,
// in-place editors, the check box's mouse-up forwarding, the calendar glyph
// button, the combo box's choice, and a screenshot of the field states.
#include <kxButtons.h>
#include <kxCheckEdit.h>
#include <kxComboEdit.h>
#include <kxDateEdit.h>
#include <kxEdit.h>
#include <kxMaskEdit.h>

#include <tk/DateTimeFormat.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Light yellow, the mandatory background every test gives its editors, and the colour that
// painting is compared with.
constexpr tk::Color highlight = tk::rgbColor(255, 255, 160);

// A shown top-level window to put editors in.
struct Host
{
    QWidget window;
    // A shown 320 by 160 window. A fresh one is built for each case, so focus and popups start
    // clean.
    Host()
    {
        window.resize(320, 160);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

// The colours an editor's text field was painted with.
struct Painted
{
    QColor background;
    // Starts at white (255). The scan keeps the minimum, so any dark pixel lowers it.
    int darkestText = 255; // grey level of the darkest pixel in the text
    // Read from the line edit's font, not from pixels.
    bool bold = false;
};

// Grabs the field as painted. The background is sampled 4 pixels from the right edge at
// mid-height, where a short text does not reach. Text is scanned in the left half, 4 pixels in
// from the border. For a 200-wide field that is x 4 to 99.
Painted paintedLook(tk::CustomTextEdit* edit)
{
    QLineEdit* line = edit->lineEdit();
    // No cursor or selection in the sample.
    line->deselect();
    line->clearFocus();
    const QImage img = line->grab().toImage();
    Painted p;
    p.background = img.pixelColor(img.width() - 4, img.height() / 2);
    const QRect text = line->rect().adjusted(4, 4, -line->width() / 2, -4);
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            p.darkestText = std::min(p.darkestText, qGray(img.pixel(x, y)));
    p.bold = line->font().bold();
    return p;
}

// Gives the control a mandatory style of the highlight colour in bold, the style the painting
// checks below expect when the mandatory flag is set.
void highlightMandatory(IkxAccessControl* control)
{
    TkxStyle style;
    style.SetColor(highlight);
    style.SetBold(true);
    control->SetMandatoryStyle(&style);
}

enum class Kind
{
    Mask,
    Combo,
    Date,
    Check
};
// Readable names for the scoped traces.
const char* kindName(Kind k)
{
    switch (k) {
    case Kind::Mask:
        return "mask edit";
    case Kind::Combo:
        return "combo box";
    case Kind::Date:
        return "date edit";
    case Kind::Check:
        return "check box";
    }
    return "";
}

// The combo gets three items so that both Down and a pick of row 2 have something to choose. The
// check box gets a caption.
tk::CustomEdit* makeEditor(Kind k, QWidget* parent)
{
    switch (k) {
    case Kind::Mask:
        return new TkxMaskEdit(parent);
    case Kind::Combo: {
        auto* c = new TkxComboBox(parent);
        c->Properties()->SetItems({"one", "two", "three"});
        return c;
    }
    case Kind::Date:
        return new TkxCustomDateEdit(parent);
    case Kind::Check: {
        auto* c = new TkxCheckBox(parent);
        c->SetCaption("Tick");
        return c;
    }
    }
    return nullptr;
}

// Tries every input path of the kind; returns how many changed the value.
int tryInput(Kind k, tk::CustomEdit* edit, int& paths)
{
    // Each input path calls count once. paths counts the tries and changed counts those that moved
    // the value, so the caller can require all or none. A check box has two paths. A mask edit has
    // three (typing, pasting, Backspace). A combo adds Down and a list pick (five), and a date
    // edit adds a calendar click (four).
    int changed = 0;
    auto count = [&](bool c) {
        ++paths;
        changed += c ? 1 : 0;
    };
    if (k == Kind::Check) {
        auto* check = static_cast<TkxCheckBox*>(edit);
        bool before = check->Checked();
        // Clicks 6 pixels in, on the box itself rather than on the caption.
        QTest::mouseClick(check->checkBox(), Qt::LeftButton, {}, QPoint(6, 6));
        count(check->Checked() != before);
        before = check->Checked();
        // Space only toggles a check box that has the focus.
        check->checkBox()->setFocus();
        QTest::keyClick(check->checkBox(), Qt::Key_Space);
        count(check->Checked() != before);
        return changed;
    }
    auto* text = static_cast<tk::CustomTextEdit*>(edit);
    QLineEdit* line = text->lineEdit();
    line->setFocus();
    if (k == Kind::Combo) {
        auto* combo = static_cast<TkxComboBox*>(edit);
        int before = combo->ItemIndex();
        QTest::keyClick(line, Qt::Key_Down); // pick the next item
        count(combo->ItemIndex() != before);
        before = combo->ItemIndex();
        QTest::mouseClick(combo->findChild<QToolButton*>("button0"), Qt::LeftButton);
        QListWidget* list = combo->listBox();
        EXPECT_TRUE(combo->DroppedDown());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(2)).center());
        count(combo->ItemIndex() != before);
        combo->CloseUp();
    }
    if (k == Kind::Date) {
        auto* date = static_cast<TkxCustomDateEdit*>(edit);
        const QDate before = date->Date();
        QTest::mouseClick(date->findChild<QToolButton*>("button0"), Qt::LeftButton);
        auto* view = date->calendar()->findChild<QTableView*>("qt_calendar_calendarview");
        // Finds Qt's calendar table by its object name and clicks the centre of its cell at row 3,
        // column 3.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(3, 3)).center());
        count(date->Date() != before);
        date->CloseUp();
        // Closing the popup may leave the focus elsewhere, and the typed keys below must reach the
        // field.
        line->setFocus();
    }
    QString before = line->text();
    line->selectAll();
    // A date edit must get text it can parse, so a date formatted by tk::dateText is typed; the
    // other kinds get "abc".
    QTest::keyClicks(line, k == Kind::Date ? tk::dateText(QDate(2024, 2, 1)) : "abc");
    QTest::keyClick(line, Qt::Key_Return);
    count(line->text() != before);
    before = line->text();
    // A different value from the typed one, so a working paste changes the text again.
    QApplication::clipboard()->setText(k == Kind::Date ? tk::dateText(QDate(2025, 4, 3)) : "xyz");
    line->selectAll();
    QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(line, Qt::Key_Return);
    count(line->text() != before);
    before = line->text();
    // Moves the cursor to the end without selecting, so Backspace removes one character rather
    // than a selection.
    line->end(false);
    QTest::keyClick(line, Qt::Key_Backspace);
    count(line->text() != before);
    return changed;
}

TEST(AccessFlags, EachEditorKindObeysTheFlagsInInputAndPainting)
{
    RegisterKxControls();
    // 0x11: the second look bit alone; 0xE1: bits 5 to 7, kept as they are.
    const TkxAccessFlags flagSets[] = {0x00, 0x01, 0x03, 0x05, 0x09, 0x11, 0xE1};
    for (Kind k : {Kind::Mask, Kind::Combo, Kind::Date, Kind::Check}) {
        // The look an unflagged check box is painted with.
        QImage plainCheck;
        for (TkxAccessFlags flags : flagSets) {
            SCOPED_TRACE(testing::Message()
                         << kindName(k) << " flags 0x" << std::hex << int(flags));
            Host host;
            tk::CustomEdit* edit = makeEditor(k, &host.window);
            edit->setGeometry(10, 10, 200, 24);
            auto* control = kxQueryInterface<IkxAccessControl>(edit);
            ASSERT_NE(control, nullptr);
            highlightMandatory(control);
            // The flags are set before the first show, so the visibility rule is tested on that
            // show.
            control->SetAccessFlags(flags);
            edit->show();
            EXPECT_EQ(control->GetAccessFlags(), flags);

            const bool visible = flags & afVisible;
            EXPECT_EQ(edit->isVisible(), visible);
            // A hidden editor cannot take the input, so only the visibility is checked.
            if (!visible)
                continue;

            int paths = 0;
            const int changed = tryInput(k, edit, paths);
            if (flags & afReadOnly)
                EXPECT_EQ(changed, 0) << "every input path is refused";
            else
                EXPECT_EQ(changed, paths) << "every input path is accepted";

            if (k == Kind::Check) {
                // Flags never change a check box's look.
                auto* check = static_cast<TkxCheckBox*>(edit);
                // Unchecks the box and moves the focus away, so the grab shows neither the state
                // left by tryInput nor a focus frame.
                check->SetChecked(false);
                check->clearFocus();
                host.window.setFocus();
                const QImage img = check->checkBox()->grab().toImage();
                if (plainCheck.isNull())
                    plainCheck = img;
                else
                    EXPECT_EQ(img, plainCheck);
                continue;
            }

            // Any of the three bits gives the grey look. The read-only look takes the plain window
            // background even when the field is mandatory. For example, 0x09 paints clWindow with
            // grey text, while a mandatory field without a look bit paints the highlight.
            const bool readOnlyLook = flags & (afReadOnly | afShowReadOnlyA | afShowReadOnlyB);
            const bool mandatory = flags & afMandatory;
            auto* style = qobject_cast<TkxEditStyle*>(edit->editStyle());
            ASSERT_NE(style, nullptr);
            EXPECT_EQ(style->ShowReadOnly(), readOnlyLook);
            EXPECT_EQ(style->Mandatory(), mandatory);
            const tk::Color bg = readOnlyLook ? tk::clWindow : mandatory ? highlight : tk::clWindow;
            const tk::Color fg = readOnlyLook ? TkxEditStyle::readOnlyTextColor : tk::clWindowText;
            EXPECT_EQ(style->Color(), bg);
            EXPECT_EQ(style->TextColor(), fg);

            auto* text = static_cast<tk::CustomTextEdit*>(edit);
            // "WWWW" is not a date, so the date edit gets a real one to show. The other kinds get
            // wide letters that fill the scanned area with dark pixels.
            if (k == Kind::Date)
                static_cast<TkxCustomDateEdit*>(edit)->SetDate(QDate(2024, 2, 28));
            else
                text->lineEdit()->setText("WWWW");
            const Painted look = paintedLook(text);
            // toQColor resolves a system colour such as clWindow through the editor's palette.
            EXPECT_EQ(look.background, tk::toQColor(bg, edit->palette()));
            if (readOnlyLook) {
                // Grey text falls between 110 and 140. Ordinary window text must be darker than
                // 80.
                EXPECT_GE(look.darkestText, 110) << "grey text";
                EXPECT_LE(look.darkestText, 140) << "grey text";
            } else {
                EXPECT_LT(look.darkestText, 80) << "window-text colour";
            }
            // Bold follows the mandatory bit alone, with or without the read-only look.
            EXPECT_EQ(look.bold, mandatory);
        }
    }
}

TEST(AccessFlags, ReadOnlyPropertiesShowTheReadOnlyLookWithDefaultFlags)
{
    Host host;
    auto* edit = new TkxMaskEdit(&host.window);
    edit->setGeometry(10, 10, 200, 24);
    edit->show();
    // Only the ReadOnly setting is changed, with the default flags (visible alone). It still gives
    // the grey look, and clearing it removes the look.
    edit->Properties()->SetReadOnly(true);
    edit->SetText("WWWW");
    EXPECT_EQ(edit->GetAccessFlags(), 0x01);
    EXPECT_TRUE(edit->kxEditStyle()->ShowReadOnly());
    EXPECT_GE(paintedLook(edit).darkestText, 110);
    edit->Properties()->SetReadOnly(false);
    EXPECT_FALSE(edit->kxEditStyle()->ShowReadOnly());
}

TEST(AccessFlags, AStyleColourOfTheEditorItselfWinsInPainting)
{
    Host host;
    auto* edit = new TkxMaskEdit(&host.window);
    edit->setGeometry(10, 10, 200, 24);
    edit->show();
    highlightMandatory(edit);
    // The editor's own style colour is set after the mandatory highlight. The expected background
    // is this colour, not the highlight or the read-only white.
    edit->editStyle()->SetColor(tk::rgbColor(200, 230, 255));
    edit->SetAccessFlags(afVisible | afMandatory | afShowReadOnlyB);
    edit->SetText("WWWW");
    const Painted look = paintedLook(edit);
    EXPECT_EQ(look.background, QColor(200, 230, 255));
    EXPECT_GE(look.darkestText, 110) << "the text colour still follows the read-only look";
    EXPECT_TRUE(look.bold) << "a mandatory read-only field stays bold";
}

TEST(VisibilityRule, AControlWithoutAfVisibleRefusesToShowUntilTheFlagReturns)
{
    Host host;
    std::vector<std::pair<QWidget*, IkxAccessControl*>> controls;
    auto* edit = new TkxComboBox(&host.window);
    controls.emplace_back(edit, edit);
    auto* button = new TkxButton(&host.window);
    controls.emplace_back(button, button);
    for (auto [widget, control] : controls) {
        SCOPED_TRACE(widget->metaObject()->className());
        widget->show();
        ASSERT_TRUE(widget->isVisible());
        // Clearing every flag hides the widget at once. Neither show() nor setVisible(true) can
        // bring it back.
        control->SetAccessFlags(0x00);
        EXPECT_FALSE(widget->isVisible()) << "hidden at once";
        widget->show();
        widget->setVisible(true);
        EXPECT_FALSE(widget->isVisible());
        // Giving the flag back only allows showing; the widget stays hidden until it is shown
        // again.
        control->SetAccessFlags(0x01);
        EXPECT_FALSE(widget->isVisible()) << "restoring the flag does not show it";
        widget->show();
        EXPECT_TRUE(widget->isVisible());
    }
}

TEST(TkxButton, ReadOnlyFlagsLeaveItClickable)
{
    Host host;
    auto* button = new TkxButton(&host.window);
    button->SetCaption("Refresh");
    button->setGeometry(10, 10, 75, 25);
    button->show();
    int clicks = 0;
    QObject::connect(button, &TkxButton::OnClick, [&] { ++clicks; });
    // Every flag that greys or locks an editor is set, yet the button still delivers its click.
    button->SetAccessFlags(afVisible | afReadOnly | afMandatory | afShowReadOnlyA);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST(CutFallback, ACutThatMayNotModifyCopiesAndKeepsTheText)
{
    struct Case
    {
        const char* what;
        TkxAccessFlags flags;
        bool readOnlyProperty;
        QString textAfter;
    };
    // Ctrl+X must put "hello" on the clipboard in every case. The text is emptied only when
    // neither afReadOnly (in 0x03) nor the ReadOnly setting forbids changes.
    const Case cases[] = {
        {"flag afReadOnly", 0x03, false, "hello"},
        {"ReadOnly setting", 0x01, true, "hello"},
        {"editable", 0x01, false, ""},
    };
    for (const Case& c : cases) {
        Host host;
        auto* edit = new TkxMaskEdit(&host.window);
        edit->setGeometry(10, 10, 200, 24);
        edit->show();
        edit->SetAccessFlags(c.flags);
        edit->Properties()->SetReadOnly(c.readOnlyProperty);
        edit->SetText("hello");
        // Preset to another text, so the clipboard check proves the cut copied.
        QApplication::clipboard()->setText("before");
        edit->lineEdit()->setFocus();
        edit->lineEdit()->selectAll();
        QTest::keyClick(edit->lineEdit(), Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), "hello") << c.what;
        EXPECT_EQ(edit->lineEdit()->text(), c.textAfter) << c.what;
    }
}

TEST(InplaceEditor, TakesAfReadOnlyFromItsPropertiesAndPaintsFromItsOwnFlags)
{
    struct Case
    {
        const char* what;
        TkxAccessFlags propertiesFlags, ownFlags;
        bool readOnlySetting;
        bool accepts, readOnlyLook;
    };
    // Typing follows the column's flags and setting: "column flags read-only" refuses typing but
    // keeps the normal look. The look follows the editor's own flags: "own flags read-only"
    // accepts typing yet looks read-only. The ReadOnly setting both refuses typing and gives the
    // look.
    const Case cases[] = {
        {"column flags read-only", 0x03, 0x01, false, false, false},
        {"own flags read-only", 0x01, 0x03, false, true, true},
        {"ReadOnly setting", 0x01, 0x01, true, false, true},
        {"plain", 0x01, 0x01, false, true, false},
    };
    for (const Case& c : cases) {
        Host host;
        // A grid column's properties, copied into the in-place editor's own.
        TkxMaskEditProperties column;
        column.SetAccessFlags(c.propertiesFlags);
        column.SetReadOnly(c.readOnlySetting);
        column.SetMaxLength(20);
        tk::CustomEdit* created = tk::createInplaceEditor(column, &host.window);
        auto* edit = qobject_cast<TkxMaskEdit*>(created);
        ASSERT_NE(edit, nullptr) << c.what;
        EXPECT_TRUE(edit->IsInplace());
        // A different properties object shows the column's properties were copied, not shared. The
        // flags and MaxLength below check what the copy carried.
        EXPECT_NE(edit->Properties(), &column);
        EXPECT_EQ(edit->Properties()->GetAccessFlags(), c.propertiesFlags);
        EXPECT_EQ(edit->lineEdit()->maxLength(), 20);
        edit->SetAccessFlags(c.ownFlags);
        edit->setGeometry(10, 10, 200, 24);
        edit->show();
        edit->lineEdit()->setFocus();
        QTest::keyClicks(edit->lineEdit(), "abc");
        EXPECT_EQ(edit->lineEdit()->text() == "abc", c.accepts) << c.what;
        EXPECT_EQ(edit->kxEditStyle()->ShowReadOnly(), c.readOnlyLook) << c.what;
    }
}

// A parent that has a mouse-up handler to assign, as a grid's site has.
class MouseUpHost : public QWidget, public tk::MouseUpControl
{};

TEST(TkxCheckBox, InPlaceItForwardsItsMouseUpToItsParentsHandler)
{
    struct Case
    {
        const char* what;
        bool inPlace, parentHandler;
        bool forwarded, toggled;
    };
    // The click is forwarded only when the box is in place and its parent has a handler, and then
    // the box does not toggle. Otherwise it toggles as a plain check box.
    const Case cases[] = {
        {"in place, parent handler", true, true, true, false},
        {"in place, no parent handler", true, false, false, true},
        {"stand-alone, parent handler", false, true, false, true},
    };
    for (const Case& c : cases) {
        MouseUpHost host;
        host.resize(200, 80);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        struct Call
        {
            QObject* sender = nullptr;
            Qt::MouseButton button = Qt::NoButton;
            // The modifiers held at the mouse-up, Shift in every case here.
            Qt::KeyboardModifiers shift;
            QPoint pos;
        };
        std::vector<Call> calls;
        if (c.parentHandler)
            host.SetOnMouseUp(
                [&](QObject* s, Qt::MouseButton b, Qt::KeyboardModifiers m, const QPoint& p) {
                    calls.push_back({s, b, m, p});
                });
        auto* check = new TkxCheckBox(&host, c.inPlace);
        check->setGeometry(30, 20, 120, 22);
        check->show();
        // A shifted click at (6, 7) inside the inner check box, so the forwarded position and
        // modifiers can be checked.
        QTest::mouseClick(check->checkBox(), Qt::LeftButton, Qt::ShiftModifier, QPoint(6, 7));
        ASSERT_EQ(calls.size(), c.forwarded ? 1u : 0u) << c.what;
        if (c.forwarded) {
            EXPECT_EQ(calls[0].sender, &host);
            EXPECT_EQ(calls[0].button, Qt::LeftButton);
            EXPECT_EQ(calls[0].shift, Qt::ShiftModifier);
            // The forwarded point is the click mapped from the inner box into the TkxCheckBox's
            // own coordinates. Because the box sits at (30, 20) in the host, the host's
            // coordinates would differ.
            const QPoint own = check->checkBox()->mapTo(check, QPoint(6, 7));
            EXPECT_EQ(calls[0].pos, own) << "the check box's own coordinates";
            EXPECT_NE(calls[0].pos, check->mapTo(&host, own)) << "not the parent's";
        }
        EXPECT_EQ(check->Checked(), c.toggled) << c.what;
        // Forwarding must not leave the inner box drawn as pressed.
        EXPECT_FALSE(check->checkBox()->isDown()) << c.what;
    }
}

TEST(TkxCustomDateEdit, FirstDropDownButtonShowsTheCalendarGlyph18PixelsWide)
{
    Host host;
    auto* date = new TkxCustomDateEdit(&host.window);
    tk::EditButton* second = date->Properties()->Buttons()->Add();
    second->SetKind(tk::EditEnum::bkEllipsis);
    date->setGeometry(10, 10, 200, 24);
    date->show();
    auto* first = date->findChild<QToolButton*>("button0");
    auto* other = date->findChild<QToolButton*>("button1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(first->width(), 18);
    // The picture, its bottom-left pixel's colour (magenta) transparent.
    const QImage shown =
        first->icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage glyph =
        date->Properties()->CalendarGlyph()->toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), glyph.size());
    // Bottom-left pixel of the 16 by 16 glyph, whose colour serves as the transparency key.
    const QRgb key = glyph.pixel(0, 15);
    EXPECT_EQ(QColor(key), QColor(255, 0, 255));
    int keyed = 0;
    // Key-coloured pixels must be fully transparent in the icon, and every other pixel must match
    // the glyph exactly. keyed > 0 proves the transparent branch was reached.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            if (glyph.pixel(x, y) == key) {
                ++keyed;
                EXPECT_EQ(qAlpha(shown.pixel(x, y)), 0) << x << "," << y;
            } else {
                EXPECT_EQ(shown.pixel(x, y), glyph.pixel(x, y)) << x << "," << y;
            }
        }
    EXPECT_GT(keyed, 0);
    // The second button, of ellipsis kind, keeps its own width and shows "..." text rather than
    // the glyph.
    EXPECT_EQ(other->width(), tk::CustomEditViewData::ellipsisButtonWidth);
    EXPECT_TRUE(other->icon().isNull());
    EXPECT_EQ(other->text(), "...");

    // The combo box's properties have no glyph: its arrow stays.
    auto* combo = new TkxComboBox(&host.window);
    auto* arrow = combo->findChild<QToolButton*>("button0");
    EXPECT_EQ(arrow->arrowType(), Qt::DownArrow);
    EXPECT_EQ(arrow->width(), tk::CustomEditViewData::dropDownButtonWidth);
}

TEST(TkxCustomDateEdit, ValueDropsTheTimeWithoutSaveTime)
{
    Host host;
    auto* date = new TkxCustomDateEdit(&host.window);
    date->SetDateTime(QDateTime(QDate(2024, 2, 1), QTime(13, 45)));
    // Without SaveTime the value keeps only the date at midnight, and the field shows the date
    // alone.
    EXPECT_EQ(date->EditValue().toDateTime().time(), QTime(0, 0));
    EXPECT_EQ(date->lineEdit()->text(), tk::dateText(QDate(2024, 2, 1)));
    // Both settings are turned on; together, the time is kept in the value and shown in the text.
    date->Properties()->SetSaveTime(true);
    date->Properties()->SetShowTime(true);
    date->SetDateTime(QDateTime(QDate(2024, 2, 1), QTime(13, 45)));
    EXPECT_EQ(date->EditValue().toDateTime().time(), QTime(13, 45));
    EXPECT_EQ(date->lineEdit()->text(),
              tk::dateTimeText(QDateTime(QDate(2024, 2, 1), QTime(13, 45))));
}

TEST(TkxComboBox, ChoosingAnItemRaisesEditValueChangedOnceAndReChoosingNothing)
{
    Host host;
    auto* combo = new TkxComboBox(&host.window);
    combo->setGeometry(10, 10, 185, 22);
    combo->show();
    int changes = 0;
    QObject::connect(combo, &TkxComboBox::OnEditValueChanged, [&] { ++changes; });
    int propertiesChanges = 0;
    QObject::connect(combo->Properties(), &tk::CustomEditProperties::OnEditValueChanged,
                     [&] { ++propertiesChanges; });

    // With no items, index 0 chooses nothing and raises no change.
    combo->SetItemIndex(0);
    EXPECT_EQ(combo->ItemIndex(), -1) << "an empty list chooses nothing";
    EXPECT_EQ(changes, 0);

    auto entry = std::make_shared<const int>(42);
    // The first item carries a shared object, which ItemObject must return as the same pointer.
    combo->Properties()->AddItem("Main", QVariant::fromValue(entry));
    combo->Properties()->AddItem("Test");
    combo->Properties()->AddItem("Main");
    combo->SetItemIndex(0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(combo->Text(), "Main");
    EXPECT_EQ(combo->Properties()->ItemObject(0).value<std::shared_ptr<const int>>(), entry);
    // Choosing the chosen item again raises nothing.
    combo->SetItemIndex(0);
    EXPECT_EQ(changes, 1);
    // Item 2 has the same text as item 0 but counts as a new choice.
    combo->SetItemIndex(2);
    EXPECT_EQ(changes, 2) << "another item of the same text is another choice";
    // An index past the end clears the choice to -1. That is a change from item 2, so the count
    // goes to 3; choosing -1 again raises nothing.
    combo->SetItemIndex(7);
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(changes, 3);
    combo->SetItemIndex(-1);
    EXPECT_EQ(changes, 3);

    QTest::mouseClick(combo->findChild<QToolButton*>("button0"), Qt::LeftButton);
    ASSERT_TRUE(combo->DroppedDown());
    QListWidget* list = combo->listBox();
    // A click on row 1 in the open list is the fourth change. It must close the list and reach
    // both the editor's signal and its properties' signal.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(combo->ItemIndex(), 1);
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(propertiesChanges, changes);
    EXPECT_FALSE(combo->DroppedDown());
}

TEST(TkxComboBox, TheListShowsAtMostDropDownRowsRows)
{
    Host host;
    auto* combo = new TkxComboBox(&host.window);
    combo->setGeometry(10, 10, 185, 22);
    combo->show();
    // Thirty items, twice as many as the list may show.
    for (int i = 0; i < 30; ++i)
        combo->Properties()->AddItem(QStringLiteral("Database %1").arg(i));
    combo->DropDown();
    QListWidget* list = combo->listBox();
    const int rowHeight = list->visualItemRect(list->item(0)).height();
    // The viewport height divided by one row's height gives the rows visible at once.
    const int shownRows = list->viewport()->height() / rowHeight;
    EXPECT_EQ(shownRows, 15);
    combo->CloseUp();
}

TEST(Screenshot, MandatoryReadOnlyAndNormalEditorsSideBySide)
{
    QWidget form;
    form.setObjectName("frmFieldStates");
    form.resize(470, 130);
    struct Row
    {
        const char* caption;
        TkxAccessFlags flags;
    };
    // Normal (visible alone), mandatory (0x05) and read-only (0x03), one row each, with a mask
    // edit, a combo and a date edit side by side.
    const Row rows[] = {{"Normal", 0x01}, {"Mandatory", 0x05}, {"Read-only", 0x03}};
    std::vector<TkxMaskEdit*> masks;
    int y = 10;
    for (const Row& r : rows) {
        auto* label = new QLabel(r.caption, &form);
        label->setGeometry(8, y + 4, 70, 16);
        auto* mask = new TkxMaskEdit(&form);
        mask->setGeometry(80, y, 120, 22);
        mask->SetText("kxadmin");
        auto* combo = new TkxComboBox(&form);
        combo->setGeometry(208, y, 120, 22);
        combo->Properties()->SetItems({"Production", "Test"});
        combo->SetItemIndex(0);
        auto* date = new TkxCustomDateEdit(&form);
        date->setGeometry(336, y, 120, 22);
        date->SetDate(QDate(2024, 2, 1));
        for (IkxAccessControl* c : std::initializer_list<IkxAccessControl*>{mask, combo, date}) {
            highlightMandatory(c);
            c->SetAccessFlags(r.flags);
        }
        masks.push_back(mask);
        // Rows are 22 high, so a step of 34 leaves a 12-pixel gap.
        y += 34;
    }
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Saved under KX_BUILD_DIR when it is set, otherwise under the system temporary directory.
    const QString dir = qEnvironmentVariable("KX_BUILD_DIR", QDir::tempPath()) + "/screenshots";
    QDir().mkpath(dir);
    const QString file = dir + "/editors_field_states.png";
    ASSERT_TRUE(form.grab().save(file));
    std::cout << "screenshot: " << file.toStdString() << std::endl;

    // Only the mask edits are sampled; the image file is for looking at.
    const Painted normal = paintedLook(masks[0]);
    const Painted mandatory = paintedLook(masks[1]);
    const Painted readOnly = paintedLook(masks[2]);
    EXPECT_EQ(mandatory.background, tk::toQColor(highlight, form.palette()));
    EXPECT_TRUE(mandatory.bold);
    // A read-only field keeps the normal background and differs only in its grey text.
    EXPECT_EQ(readOnly.background, normal.background);
    EXPECT_GE(readOnly.darkestText, 110);
    EXPECT_LT(normal.darkestText, 80);
}

} // namespace
