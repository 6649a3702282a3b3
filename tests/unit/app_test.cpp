/*
 * Drives the toolkit's application layer through real Qt dialogs: error reports, handler guarding,
 * message and input boxes, JSON form loading and grouped speed buttons. Each dialog test arms
 * onNextDialog before the call that opens a modal box; the armed callback records the box into a
 * SeenDialog and answers it, which lets the blocking call return. The form tests register classes
 * with the shared ClassRegistry, build a widget tree under a root from JSON, and check properties,
 * parentage and handlers bound by name. Probe is a small QObject with an int, an enum and a
 * sub-object property plus one signal, covering each kind of property and event the loader
 * handles.
 */
#include "DialogDriver.h"

#include <tk/Application.h>
#include <tk/ClassRegistry.h>
#include <tk/Dialogs.h>
#include <tk/FormLoader.h>
#include <tk/StdControls.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kxtest;

// ReportText compares the last character with '.' (0x2E): '?' (0x3F) and '/' (0x2F) lie above it
// and get a full stop, while '!' (0x21) and '-' (0x2D) lie below it and do not. A text that
// already ends in '.' is left as it is, an empty text stays empty, and a non-ASCII last letter
// takes one.
TEST(StandardErrorReport, AppendsAFullStopOnlyAfterCharactersThatSortAfterIt)
{
    const struct
    {
        QString text;
        QString shown;
    } cases[] = {
        {"DB.ini file not found", "DB.ini file not found."},
        {"Done.", "Done."},
        {"Really?", "Really?."}, // '?' sorts after '.'
        {"Stop!", "Stop!"},      // '!' sorts before '.'
        {"Odd -", "Odd -"},      // '-' sorts before '.'
        {"Path/", "Path/."},     // '/' sorts after '.'
        {"Count 3", "Count 3."},
        {"", ""},
        {QString::fromUtf8("Gr\u00fc\u00df"), QString::fromUtf8("Gr\u00fc\u00df.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tk::Application::ReportText(c.text), c.shown) << c.text.toStdString();
}

// guard catches the exception and reports it in a critical box titled with the SetTitle text; the
// exception's text passes through ReportText, which is why a full stop appears.
TEST(StandardErrorReport, IsAnErrorBoxTitledWithTheApplicationTitleWithOneOk)
{
    tk::Application::SetTitle(QStringLiteral("KX / App status controller"));
    SeenDialog seen;
    // Armed before guard, because the report box blocks inside guard until this callback presses
    // OK.
    onNextDialog([](QWidget* d) { clickButton(d, QStringLiteral("OK")); }, &seen);
    tk::guard([] { throw std::runtime_error("Connection refused"); });
    EXPECT_EQ(seen.title, QStringLiteral("KX / App status controller"));
    EXPECT_EQ(seen.text, QStringLiteral("Connection refused."));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
}

TEST(HandlerGuard, NestedHandlerErrorsBelongToTheOuterHandler)
{
    // A handler fired synchronously from another handler must not report on
    // its own: its error ends the outer handler and is reported once.
    int reports = 0;
    SeenDialog seen;
    onNextDialog(
        [&](QWidget* d) {
            ++reports;
            clickButton(d, QStringLiteral("OK"));
        },
        &seen);
    // This is set only if the outer handler keeps running after the nested error; the test
    // requires it to stay false.
    bool afterNested = false;
    tk::guard([&] {
        // The inner guard opens no box here, because it runs inside another handler; it keeps the
        // error for rethrowNestedError.
        tk::guard([] { throw tk::Error(QStringLiteral("inner failed")); });
        // This rethrows what the inner guard kept, which ends the outer handler before afterNested
        // is set; the outer guard then reports the error once.
        tk::rethrowNestedError();
        afterNested = true;
    });
    EXPECT_FALSE(afterNested);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(seen.text, QStringLiteral("inner failed."));
    // A second box here would mean the error had been reported twice.
    EXPECT_TRUE(waitForNoDialog());
}

TEST(HandlerGuard, HandlersInsideADialogAreOutermostAgain)
{
    // While a dialog's own loop runs, a handler (a timer tick) reports its own error.
    QStringList texts;
    // This runs while MessageDlg's loop is active; it arms a second callback for the error box
    // before raising the error, because that box also blocks until it is answered.
    onNextDialog([&](QWidget* outer) {
        texts << describe(outer).text;
        onNextDialog([&](QWidget* inner) {
            texts << describe(inner).text;
            clickButton(inner, QStringLiteral("OK"));
        });
        // This gets its own box although the outer guard is still on the stack, because the
        // dialog's loop makes handlers outermost again.
        tk::guard([] { throw tk::Error(QStringLiteral("tick failed")); });
        // No is pressed only after the error box has closed, so MessageDlg returns mrNo to the
        // outer guard.
        clickButton(outer, QStringLiteral("No"));
    });
    tk::ModalResult answer = tk::ModalResult::mrNone;
    tk::guard([&] {
        answer = tk::MessageDlg(QStringLiteral("Do you really want to change status?"),
                                tk::MsgDlgType::mtConfirmation,
                                {tk::MsgDlgBtn::mbYes, tk::MsgDlgBtn::mbNo});
    });
    EXPECT_EQ(answer, tk::ModalResult::mrNo);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Do you really want to change status?"),
                                  QStringLiteral("tick failed.")}));
}

// Every way of leaving the confirmation box other than Yes or Enter counts as No, including Escape
// and closing the window; Enter picks Yes because Yes is the default button.
TEST(MessageDlg, ConfirmationAnswers)
{
    const struct
    {
        const char* what;
        std::function<void(QWidget*)> act;
        tk::ModalResult expected;
    } cases[] = {
        {"Yes", [](QWidget* d) { clickButton(d, "Yes"); }, tk::ModalResult::mrYes},
        {"No", [](QWidget* d) { clickButton(d, "No"); }, tk::ModalResult::mrNo},
        {"Escape", [](QWidget* d) { pressKey(d, Qt::Key_Escape); }, tk::ModalResult::mrNo},
        {"close", [](QWidget* d) { closeWindow(d); }, tk::ModalResult::mrNo},
        {"Enter takes the default", [](QWidget* d) { pressKey(d, Qt::Key_Return); },
         tk::ModalResult::mrYes},
    };
    for (const auto& c : cases) {
        SeenDialog seen;
        // Armed anew before each MessageDlg, because the box blocks until a callback answers it.
        onNextDialog(c.act, &seen);
        const auto r = tk::MessageDlg(QStringLiteral("Do you really want to change status?"),
                                      tk::MsgDlgType::mtConfirmation,
                                      {tk::MsgDlgBtn::mbYes, tk::MsgDlgBtn::mbNo});
        EXPECT_EQ(r, c.expected) << c.what;
        EXPECT_EQ(seen.title, QStringLiteral("Confirm")) << c.what;
        EXPECT_EQ(seen.icon, QMessageBox::Question) << c.what;
        EXPECT_EQ(seen.defaultButton, QStringLiteral("Yes")) << c.what;
        EXPECT_EQ(seen.buttons, (QStringList{"Yes", "No"})) << c.what;
    }
}

// The default text is shown selected, so typing replaces it. OK returns the field even when it is
// emptied, while Cancel, Escape and closing return the default, not the edited text.
TEST(InputBox, OffersTheDefaultSelectedAndCancelKeepsIt)
{
    const struct
    {
        const char* what;
        std::function<void(QWidget*)> act;
        QString expected;
    } cases[] = {
        {"OK unchanged", [](QWidget* d) { clickButton(d, "OK"); }, "kxadmin"},
        {"typing replaces the selection",
         [](QWidget* d) {
             // The keys replace the selected default as a whole, which is why no trace of
             // "kxadmin" is left in the result.
             QTest::keyClicks(d->focusWidget(), "o'brien");
             clickButton(d, "OK");
         },
         "o'brien"},
        {"OK with an emptied field",
         [](QWidget* d) {
             setInputText(d, "");
             clickButton(d, "OK");
         },
         ""},
        {"Cancel keeps the default",
         [](QWidget* d) {
             setInputText(d, "other");
             clickButton(d, "Cancel");
         },
         "kxadmin"},
        {"Escape keeps the default", [](QWidget* d) { pressKey(d, Qt::Key_Escape); }, "kxadmin"},
        {"closing keeps the default", [](QWidget* d) { closeWindow(d); }, "kxadmin"},
    };
    for (const auto& c : cases) {
        SeenDialog seen;
        onNextDialog(c.act, &seen);
        // The arguments are the caption, the prompt (empty), the default text and the maximum
        // length. seen captures the field as first shown, before act changes it, so inputText is
        // "kxadmin" in every case.
        const QString r = tk::InputBox(QStringLiteral("User login name"), QString(),
                                       QStringLiteral("kxadmin"), 255);
        EXPECT_EQ(r, c.expected) << c.what;
        EXPECT_EQ(seen.title, QStringLiteral("User login name"));
        EXPECT_EQ(seen.text, QString());
        EXPECT_EQ(seen.inputText, QStringLiteral("kxadmin"));
        EXPECT_EQ(seen.selectedText, QStringLiteral("kxadmin")) << c.what;
        EXPECT_EQ(seen.maxLength, 255);
        EXPECT_EQ(seen.defaultButton, QStringLiteral("OK"));
    }
}

TEST(InputBox, TakesAtMost255Characters)
{
    onNextDialog([](QWidget* d) {
        setInputText(d, QString(300, QLatin1Char('a')));
        clickButton(d, "OK");
    });
    // A 300-character text put into the field comes back cut to 255.
    EXPECT_EQ(tk::InputBox("User login name", "", "x", 255).size(), 255);
}

// --- form loading ---

class Probe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Count READ count WRITE setCount)
    Q_PROPERTY(Mode Kind READ kind WRITE setKind)
    Q_PROPERTY(QObject* Properties READ properties)
public:
    // Q_ENUM lets the loader set Kind from a name such as "Fancy" and refuse a name Probe lacks,
    // such as "Weird".
    enum Mode
    {
        Plain,
        Fancy
    };
    Q_ENUM(Mode)
    explicit Probe(QObject* parent = nullptr) : QObject(parent), m_sub(new QObject(this))
    {
        // The sub-object is a child of Probe and is reachable only through the read-only
        // Properties property; a nested JSON object then sets the sub-object's own properties.
        m_sub->setObjectName("sub");
    }
    int count() const { return m_count; }
    void setCount(int c) { m_count = c; }
    Mode kind() const { return m_kind; }
    void setKind(Mode m) { m_kind = m; }
    QObject* properties() const { return m_sub; }

signals:
    // A form's events map connects this signal by name; the tests emit it directly.
    void Fired(int value);

private:
    int m_count = 0;
    Mode m_kind = Plain;
    QObject* m_sub;
};

// registerStandardClasses supplies TLabel. Properties may be an object or a list of name/value
// pairs, geometry is x, y, width, height, and events map a signal to a key in the handler table
// passed to loadJson.
TEST(FormLoader, BuildsObjectsThroughTheRegistryAndConnectsHandlersByName)
{
    tk::registerStandardClasses();
    tk::ClassRegistry::instance().registerClass<Probe>("TProbe");
    QWidget root;
    int fired = 0;
    const QByteArray form = R"({
        "name": "frm", "properties": {"windowTitle": "Caption"},
        "children": [
          {"class": "TLabel", "name": "Label1",
           "properties": [["AutoSize", false], ["geometry", [8, 8, 48, 13]], ["text", "Active DB"]]},
          {"class": "TProbe", "name": "probe",
           "properties": {"Count": 3, "Kind": "Fancy", "Properties": {"objectName": "named"}},
           "events": {"Fired": "onFired"}}
        ]})";
    // The top-level name and properties go to the root itself; each child is created with the root
    // as its parent.
    tk::FormLoader::loadJson(form, &root, {{"onFired", [&] { ++fired; }}});
    EXPECT_EQ(root.objectName(), "frm");
    EXPECT_EQ(root.windowTitle(), "Caption");
    auto* label = root.findChild<QLabel*>("Label1");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->parentWidget(), &root);
    EXPECT_EQ(label->geometry(), QRect(8, 8, 48, 13));
    EXPECT_EQ(label->text(), "Active DB");
    auto* probe = root.findChild<Probe*>("probe");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->count(), 3);
    EXPECT_EQ(probe->kind(), Probe::Fancy);
    EXPECT_EQ(probe->properties()->objectName(), "named");
    emit probe->Fired(1);
    EXPECT_EQ(fired, 1);
}

// When a handler bound by the loader throws, the error is caught and shown in the standard error
// box, so no exception passes through the Qt emit.
TEST(FormLoader, HandlerErrorsNeverReachQt)
{
    tk::ClassRegistry::instance().registerClass<Probe>("TProbe");
    QWidget root;
    tk::FormLoader::loadJson(R"({"children": [{"class": "TProbe", "name": "p",
                                               "events": {"Fired": "boom"}}]})",
                             &root, {{"boom", [] { throw tk::Error("handler failed"); }}});
    SeenDialog seen;
    onNextDialog([](QWidget* d) { clickButton(d, "OK"); }, &seen);
    // The box opens during the emit, so the callback must already be armed.
    emit root.findChild<Probe*>("p")->Fired(0);
    EXPECT_EQ(seen.text, "handler failed.");
}

// Each bad form must raise FormLoadError with a message that names the offending part: an unknown
// class or property, an enum name Probe lacks, a geometry with two of its four numbers, a signal
// Probe lacks, a handler missing from the table, or JSON that does not parse.
TEST(FormLoader, NamesWhatItCannotLoad)
{
    tk::registerStandardClasses();
    tk::ClassRegistry::instance().registerClass<Probe>("TProbe");
    const struct
    {
        const char* form;
        const char* mentions;
    } cases[] = {
        {R"({"children": [{"class": "TNoSuch", "name": "x"}]})", "TNoSuch"},
        {R"({"children": [{"class": "TLabel", "name": "l", "properties": {"Bogus": 1}}]})",
         "Bogus"},
        {R"({"children": [{"class": "TProbe", "name": "p", "properties": {"Kind": "Weird"}}]})",
         "Weird"},
        {R"({"children": [{"class": "TLabel", "name": "l", "properties": {"geometry": [1, 2]}}]})",
         "geometry"},
        {R"({"children": [{"class": "TProbe", "name": "p", "events": {"NoSignal": "h"}}]})",
         "NoSignal"},
        {R"({"children": [{"class": "TProbe", "name": "p", "events": {"Fired": "missing"}}]})",
         "missing"},
        {R"({"children": [)", "not a form"},
    };
    for (const auto& c : cases) {
        QWidget root;
        try {
            // Only "h" is in the handler table, so a form that names "missing" fails while one
            // that names "h" would bind.
            tk::FormLoader::loadJson(c.form, &root, {{"h", [] {}}});
            ADD_FAILURE() << "loaded: " << c.form;
        } catch (const tk::FormLoadError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.mentions)))
                << e.message().toStdString();
        }
    }
}

// Both buttons share GroupIndex 1, so pressing one releases the other, and a pressed button stays
// down when it is clicked again.
TEST(SpeedButtons, OneGroupOfMutuallyExclusiveTogglesCountingOnlyReleasesOverTheButton)
{
    tk::registerStandardClasses();
    QWidget root;
    tk::FormLoader::loadJson(R"({"children": [
        {"class": "TSpeedButton", "name": "a",
         "properties": {"geometry": [0, 0, 80, 22], "text": "A", "GroupIndex": 1},
         "events": {"clicked": "a"}},
        {"class": "TSpeedButton", "name": "b",
         "properties": {"geometry": [0, 30, 80, 22], "text": "B", "GroupIndex": 1},
         "events": {"clicked": "b"}}]})",
                             &root,
                             {{"a",
                               [&] {
                                   // The handler runs after the button shows pressed.
                                   EXPECT_TRUE(root.findChild<tk::SpeedButton*>("a")->Down());
                               }},
                              {"b", [] {}}});
    // Sized and shown so that the synthetic mouse events land on real geometry.
    root.resize(100, 60);
    root.show();
    auto* a = root.findChild<tk::SpeedButton*>("a");
    auto* b = root.findChild<tk::SpeedButton*>("b");
    int aClicks = 0;
    QObject::connect(a, &QAbstractButton::clicked, [&] { ++aClicks; });
    EXPECT_FALSE(a->Down());
    EXPECT_FALSE(b->Down());
    EXPECT_EQ(a->focusPolicy(), Qt::NoFocus);

    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_TRUE(a->Down());
    EXPECT_EQ(aClicks, 1);
    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_TRUE(a->Down()) << "the pressed button stays pressed";
    EXPECT_EQ(aClicks, 2) << "a click on the pressed button still counts";

    // Pressed over b, released outside it: nothing changes.
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    // (200, 200) lies outside b's 80x22 area, so the release drops the press: no click and no
    // change in the group.
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_TRUE(a->Down());
    EXPECT_FALSE(b->Down());

    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());

    // SetDown from code updates the group without emitting clicked, so aClicks stays at 2 and b is
    // released.
    a->SetDown(true); // pressing from code runs no handler
    EXPECT_EQ(aClicks, 2);
    EXPECT_FALSE(b->Down());
}

#include "app_test.moc"
