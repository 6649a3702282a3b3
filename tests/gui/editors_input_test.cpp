// Every input path of the editors against the modify permission: typed
// characters (AltGr ones, formatting characters, characters outside the basic
// plane), input-method commits, drops, undo, paste, cut and deletion on each
// text-based editor, and space and click on the tick box, under the access
// flags, the ReadOnly setting, and the flags of an in-place editor's
// properties (which change without a notification).
#include <kxCheckEdit.h>
#include <kxComboEdit.h>
#include <kxDateEdit.h>
#include <kxEdit.h>
#include <kxMaskEdit.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// An editor kind: its name, a grid column's properties of the kind (which a
// grid copies into its cell editors) and the stand-alone editor.
struct EditorKind
{
    const char* name;
    // Each call builds a new properties object of the kind. makeEditor passes it straight to
    // tk::createInplaceEditor, and the temporary lives until that return statement ends.
    std::function<std::unique_ptr<tk::CustomEditProperties>()> column;
    // The editor is created under the given parent, and the caller owns the returned pointer: the
    // tests wrap it in a unique_ptr or delete it themselves.
    std::function<tk::CustomEdit*(QWidget*)> make;
};

// This pairs a properties type with an editor type. Both lambdas capture nothing, so every call
// makes a new object. For example, kind<TkxMaskEditProperties, TkxMaskEdit> gives an EditorKind
// whose column makes mask properties and whose make makes a mask editor.
template <class Properties, class Editor> EditorKind kind(const char* name)
{
    return {name, [] { return std::make_unique<Properties>(); },
            [](QWidget* parent) -> tk::CustomEdit* { return new Editor(parent); }};
}

const EditorKind kMask = kind<TkxMaskEditProperties, TkxMaskEdit>("mask edit");
const EditorKind kCombo = kind<TkxComboBoxProperties, TkxComboBox>("combo box");
const EditorKind kDate = kind<TkxDateEditProperties, TkxCustomDateEdit>("date edit");
const EditorKind kCheck = kind<TkxCheckBoxProperties, TkxCheckBox>("check box");

// inPlace chooses between an editor built from a column's properties and the kind's stand-alone
// editor class.
tk::CustomEdit* makeEditor(const EditorKind& k, bool inPlace, QWidget* parent)
{
    return inPlace ? tk::createInplaceEditor(*k.column(), parent) : k.make(parent);
}

// How the permission is taken away (or, for the first, left).
struct Restriction
{
    const char* what;
    // This tells whether the input must leave the text as it was after the restriction. When
    // false, the text must instead equal the Input's allowed result.
    bool refuses;
    // When set, makeEditor takes the in-place path. Only the last entry does, since it changes the
    // properties of an in-place editor.
    bool inPlace;
    std::function<void(tk::CustomEdit*)> apply;
};

// The first entry keeps editing allowed, as the control showing that every input really changes
// the text; the other three must refuse.
const Restriction kRestrictions[] = {
    {"flags 0x01", false, false,
     [](tk::CustomEdit* e) { kxQueryInterface<IkxAccessControl>(e)->SetAccessFlags(0x01); }},
    {"flags 0x03", true, false,
     [](tk::CustomEdit* e) { kxQueryInterface<IkxAccessControl>(e)->SetAccessFlags(0x03); }},
    {"ReadOnly setting", true, false,
     [](tk::CustomEdit* e) { e->ActiveProperties()->SetReadOnly(true); }},
    // Stored flags of a properties object notify nobody: the editor has to
    // ask when the input comes.
    {"in place, properties flags 0x03", true, true,
     [](tk::CustomEdit* e) {
         // Unlike the first two entries, this one queries the flag interface on the properties
         // object, not on the editor.
         kxQueryInterface<IkxAccessFlags>(e->ActiveProperties())->SetAccessFlags(0x03);
     }},
};

// One press and release carries the given text with exactly these modifiers. key defaults to
// Qt::Key_unknown for characters with no key of their own, such as the zero-width joiner.
void typeText(QLineEdit* line, const QString& text, Qt::KeyboardModifiers modifiers,
              Qt::Key key = Qt::Key_unknown)
{
    QTest::sendKeyEvent(QTest::Click, line, key, text, modifiers);
}

void drop(QLineEdit* line, const QString& text)
{
    // The three events only hold a pointer to this data. sendEvent delivers each one
    // synchronously, so all are handled before mime leaves scope.
    QMimeData mime;
    mime.setText(text);
    // The drop point is two pixels from the right edge and halfway down, after the existing text,
    // matching the allowed result t + "dropped".
    const QPointF at(line->width() - 2, line->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(line, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(line, &move);
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(line, &dropped);
}

struct Input
{
    const char* what;
    // Runs while the editor may still be changed (an edit to undo later).
    std::function<void(QLineEdit*)> before;
    std::function<void(QLineEdit*)> apply;
    // The text afterwards when the input is allowed, from the first text.
    std::function<QString(const QString&)> allowed;
};

// This is one code point above U+FFFF, held in the QString as a surrogate pair of two QChars.
const QString kSmile = QString::fromUcs4(U"\U0001F600");

// Every allowed function starts from the text read before before runs. So for undo, typing "zz"
// over the whole text and pressing Ctrl+Z must give the first text back.
const Input kInputs[] = {
    {"plain character",
     {},
     [](QLineEdit* l) { typeText(l, "x", {}, Qt::Key_X); },
     [](const QString& t) { return t + "x"; }},
    // AltGr arrives as Ctrl+Alt on Windows.
    {"AltGr euro sign",
     {},
     [](QLineEdit* l) { typeText(l, "€", Qt::ControlModifier | Qt::AltModifier, Qt::Key_E); },
     [](const QString& t) { return t + "€"; }},
    {"AltGr at sign",
     {},
     [](QLineEdit* l) { typeText(l, "@", Qt::ControlModifier | Qt::AltModifier, Qt::Key_Q); },
     [](const QString& t) { return t + "@"; }},
    {"AltGr Polish l",
     {},
     [](QLineEdit* l) { typeText(l, "ł", Qt::ControlModifier | Qt::AltModifier, Qt::Key_L); },
     [](const QString& t) { return t + "ł"; }},
    {"zero-width joiner",
     {},
     [](QLineEdit* l) { typeText(l, QString(QChar(0x200D)), {}); },
     [](const QString& t) { return t + QChar(0x200D); }},
    // Windows types formatting characters with Ctrl+Shift.
    {"left-to-right mark with Ctrl+Shift",
     {},
     [](QLineEdit* l) {
         typeText(l, QString(QChar(0x200E)), Qt::ControlModifier | Qt::ShiftModifier);
     },
     [](const QString& t) { return t + QChar(0x200E); }},
    {"character outside the basic plane",
     {},
     [](QLineEdit* l) { typeText(l, kSmile, {}); },
     [](const QString& t) { return t + kSmile; }},
    {"input-method commit",
     {},
     [](QLineEdit* l) {
         QInputMethodEvent e;
         e.setCommitString(QStringLiteral("漢字"));
         QApplication::sendEvent(l, &e);
     },
     [](const QString& t) { return t + "漢字"; }},
    {"drop",
     {},
     [](QLineEdit* l) { drop(l, "dropped"); },
     [](const QString& t) { return t + "dropped"; }},
    {"undo of an earlier edit",
     [](QLineEdit* l) {
         // Selecting everything makes "zz" replace the whole text, which gives undo one edit to
         // revert.
         l->selectAll();
         QTest::keyClicks(l, "zz");
     },
     [](QLineEdit* l) { QTest::keyClick(l, Qt::Key_Z, Qt::ControlModifier); },
     [](const QString& t) { return t; }},
    {"paste",
     {},
     [](QLineEdit* l) {
         // The clipboard is set just before the paste, so text left by an earlier combination
         // cannot leak in.
         QApplication::clipboard()->setText("pasted");
         QTest::keyClick(l, Qt::Key_V, Qt::ControlModifier);
     },
     [](const QString& t) { return t + "pasted"; }},
    {"cut",
     {},
     [](QLineEdit* l) {
         l->selectAll();
         // Cutting the whole selection empties the field when allowed, whatever the first text
         // was.
         QTest::keyClick(l, Qt::Key_X, Qt::ControlModifier);
     },
     [](const QString&) { return QString(); }},
    {"backspace",
     {},
     [](QLineEdit* l) { QTest::keyClick(l, Qt::Key_Backspace); },
     [](const QString& t) { return t.chopped(1); }},
};

// Every editor is parented to this shown, exposed top-level window, so focus and key events can
// reach it.
struct Host
{
    QWidget window;
    Host()
    {
        window.resize(320, 120);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Qt hands keyboard focus only to widgets in the active window. Without this, setFocus and
        // the key clicks would not reach the line edit.
        QApplication::setActiveWindow(&window);
    }
};

// Each combination of text editor kind, restriction and input runs in turn, with SCOPED_TRACE
// naming the combination on any failure. The tick box has its own test below.
TEST(ReadOnly, EveryInputPathOfTheTextEditorsAsksTheModifyPermission)
{
    Host host;
    // Only the three editors with a line edit appear here, because every input acts on a
    // QLineEdit.
    for (const EditorKind* k : {&kMask, &kCombo, &kDate})
        for (const Restriction& r : kRestrictions)
            for (const Input& in : kInputs) {
                SCOPED_TRACE(testing::Message() << k->name << ", " << r.what << ", " << in.what);
                // Each combination gets a fresh editor, so no text or undo history from an earlier
                // input carries over. The unique_ptr deletes the editor at the end of the
                // iteration.
                std::unique_ptr<tk::CustomEdit> edit(makeEditor(*k, r.inPlace, &host.window));
                auto* text = qobject_cast<tk::CustomTextEdit*>(edit.get());
                ASSERT_NE(text, nullptr);
                text->setGeometry(10, 10, 220, 24);
                text->show();
                // The date editor is filled with a date rather than text, so first holds whatever
                // text that date is shown as.
                if (k == &kDate)
                    static_cast<tk::CustomDateEdit*>(text)->SetDate(QDate(2024, 2, 1));
                else
                    text->SetText("abc");
                QLineEdit* line = text->lineEdit();
                line->setFocus();
                // end(false) moves the cursor to the end without selecting anything, so typed,
                // committed and pasted text lands after the existing text.
                line->end(false);
                const QString first = line->text();
                if (in.before)
                    in.before(line);
                // The restriction comes after before, so the earlier edit that undo reverts is
                // made while changes are still allowed.
                r.apply(text);
                line->end(false);
                // The text is read again after the restriction, because before may have changed
                // both text and cursor. A refused input must leave exactly this text.
                const QString restricted = line->text();
                in.apply(line);
                if (r.refuses)
                    EXPECT_EQ(line->text(), restricted);
                else
                    EXPECT_EQ(line->text(), in.allowed(first));
            }
}

// Destroying an editor that has the focus moves the focus away; its focus
// handling (posting the typed text) must not run on the half-destroyed editor,
// so none of its handlers run (the sanitizer build checks the calls).
TEST(Destruction, AFocusedEditorWithTypedTextRunsNoHandlerWhileDestroyed)
{
    // Each editor here is deleted by hand instead of by a unique_ptr, so the deletion happens
    // while its line edit still holds the focus.
    Host host;
    for (const EditorKind* k : {&kMask, &kCombo, &kDate}) {
        SCOPED_TRACE(k->name);
        auto* edit = static_cast<tk::CustomTextEdit*>(k->make(&host.window));
        edit->setGeometry(10, 10, 220, 24);
        edit->show();
        edit->lineEdit()->setFocus();
        // This assertion checks the precondition: the line edit holds the focus, so destroying it
        // must move the focus away.
        ASSERT_EQ(QApplication::focusWidget(), edit->lineEdit());
        QTest::keyClicks(edit->lineEdit(), "typed");
        int handlers = 0;
        // Both counters are connected only after typing, so they count only signals emitted during
        // the delete.
        QObject::connect(edit, &tk::CustomEdit::OnEditValueChanged, [&] { ++handlers; });
        QObject::connect(edit->ActiveProperties(), &tk::CustomEditProperties::OnEditValueChanged,
                         [&] { ++handlers; });
        delete edit;
        EXPECT_EQ(handlers, 0);
        // With the focused editor gone, no widget may be left holding the focus.
        EXPECT_EQ(QApplication::focusWidget(), nullptr);
    }
}

TEST(ReadOnly, AReadOnlyFieldStillMovesSelectsAndCopies)
{
    Host host;
    // The editor is parented to the window, which deletes it when host goes out of scope.
    auto* edit = new TkxMaskEdit(&host.window);
    edit->setGeometry(10, 10, 220, 24);
    edit->show();
    edit->SetText("hello world");
    edit->SetAccessFlags(0x03);
    QLineEdit* line = edit->lineEdit();
    line->setFocus();
    QTest::keyClick(line, Qt::Key_Home);
    EXPECT_EQ(line->cursorPosition(), 0);
    // From position 0, Ctrl+Right jumps by a word, so any position above zero shows that
    // navigation still works under the flags.
    QTest::keyClick(line, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_GT(line->cursorPosition(), 0);
    QTest::keyClick(line, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_TRUE(line->hasSelectedText());
    // The clipboard is first set to different text, so the comparison below proves that the copy
    // wrote the selection.
    QApplication::clipboard()->setText("before");
    QTest::keyClick(line, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), line->selectedText());
    // Moving, selecting and copying leave the text untouched.
    EXPECT_EQ(line->text(), "hello world");
}

TEST(ReadOnly, TheTickBoxTogglesOnlyWithThePermission)
{
    Host host;
    for (const Restriction& r : kRestrictions)
        for (const bool byMouse : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.what << (byMouse ? ", click" : ", space"));
            // The same four restrictions are tried, each once by keyboard and once by mouse, with
            // a fresh tick box each time.
            std::unique_ptr<tk::CustomEdit> edit(makeEditor(kCheck, r.inPlace, &host.window));
            auto* check = qobject_cast<tk::CustomCheckBox*>(edit.get());
            ASSERT_NE(check, nullptr);
            check->setGeometry(10, 10, 120, 22);
            check->show();
            r.apply(check);
            if (byMouse) {
                // The click lands at (6, 6) in the check box's own coordinates, near its top-left
                // corner.
                QTest::mouseClick(check->checkBox(), Qt::LeftButton, {}, QPoint(6, 6));
            } else {
                check->checkBox()->setFocus();
                // Space toggles a focused check box, which is why the focus is set first.
                QTest::keyClick(check->checkBox(), Qt::Key_Space);
            }
            // Each editor starts unticked, so an allowed input must tick it and a refused one must
            // leave it unticked.
            EXPECT_EQ(check->Checked(), !r.refuses);
        }
}

} // namespace
