// Rules of the control library that need no input: the colour rule, the
// style overlay, the access interfaces, the properties' defaults, copies and
// published settings, and the registry.
#include <kxButtons.h>
#include <kxCheckEdit.h>
#include <kxComboEdit.h>
#include <kxDateEdit.h>
#include <kxEdit.h>
#include <kxGroupBox.h>
#include <kxMaskEdit.h>
#include <kxRadioEdit.h>

#include <tk/ClassRegistry.h>
#include <tk/FormLoader.h>
#include <tk/PropertiesRegistry.h>

#include <QCompleter>
#include <QImage>
#include <QLineEdit>
#include <QMetaProperty>
#include <QSet>
#include <QValidator>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace {

// Distinct marker colours, so each expectation shows which source a value came from.
constexpr tk::Color red = tk::rgbColor(255, 0, 0);
constexpr tk::Color yellow = tk::rgbColor(255, 255, 0);
constexpr tk::Color blue = tk::rgbColor(0, 0, 255);
constexpr tk::Color grey = tk::rgbColor(128, 128, 128);

TEST(TkxEditStyle, ColourRuleGivesPrecedenceToOwnValueThenReadOnlyThenMandatory)
{
    struct Case
    {
        const char* what;
        bool ownColour, showReadOnly, mandatory, highlightColour;
        tk::Color color, textColor;
    };
    // The rows set the precedence. A colour set on the style itself wins. Otherwise the read-only
    // look gives the window background with grey text. Otherwise being mandatory with an assigned
    // highlight gives the mandatory style's colours. Being mandatory without a highlight, or
    // having a highlight while not mandatory, falls back to the window colours.
    const Case cases[] = {
        {"ordinary", false, false, false, false, tk::clWindow, tk::clWindowText},
        {"read-only look", false, true, false, false, tk::clWindow, grey},
        {"mandatory highlight", false, false, true, true, yellow, blue},
        {"mandatory without highlight", false, false, true, false, tk::clWindow, tk::clWindowText},
        {"highlight while not mandatory", false, false, false, true, tk::clWindow,
         tk::clWindowText},
        {"read-only beats mandatory", false, true, true, true, tk::clWindow, grey},
        {"own colour beats read-only", true, true, false, false, red, red},
        {"own colour beats mandatory", true, false, true, true, red, red},
    };
    for (const Case& c : cases) {
        // A fresh style per row, so no assigned value carries over from one row to the next.
        TkxEditStyle s;
        if (c.ownColour) {
            s.SetColor(red);
            s.SetTextColor(red);
        }
        if (c.highlightColour) {
            s.MandatoryStyle()->SetColor(yellow);
            s.MandatoryStyle()->SetTextColor(blue);
        }
        s.SetShowReadOnly(c.showReadOnly);
        s.SetMandatory(c.mandatory);
        EXPECT_EQ(s.Color(), c.color) << c.what;
        EXPECT_EQ(s.TextColor(), c.textColor) << c.what;
    }
}

TEST(TkxEditStyle, BoldFollowsTheMandatoryStyleUnlessTheStyleAssignsItsOwnTextStyle)
{
    struct Case
    {
        const char* what;
        bool ownTextStyle; // the style's own text style is {italic}
        bool ownBold;      // ... plus bold
        bool mandatory, showReadOnly;
        int highlightBold; // -1 unassigned, 0 false, 1 true
        bool bold, italic;
    };
    // Bold comes from the mandatory style only while the style is mandatory and only if that bold
    // is assigned, and the read-only look does not remove it. Once the style has its own text
    // style, that text style is used whole, overriding the mandatory style's bold in both
    // directions.
    const Case cases[] = {
        {"ordinary", false, false, false, false, -1, false, false},
        {"mandatory bold", false, false, true, false, 1, true, false},
        {"mandatory read-only stays bold", false, false, true, true, 1, true, false},
        {"mandatory, bold unassigned", false, false, true, false, -1, false, false},
        {"not mandatory", false, false, false, false, 1, false, false},
        {"own text style wins", true, false, true, false, 1, false, true},
        {"own bold wins over bold false", true, true, true, false, 0, true, true},
    };
    for (const Case& c : cases) {
        TkxEditStyle s;
        if (c.ownTextStyle)
            s.SetTextStyle(c.ownBold
                               ? tk::FontStyles(tk::FontStyle::fsItalic | tk::FontStyle::fsBold)
                               : tk::FontStyles(tk::FontStyle::fsItalic));
        if (c.highlightBold >= 0)
            s.MandatoryStyle()->SetBold(c.highlightBold == 1);
        s.SetMandatory(c.mandatory);
        s.SetShowReadOnly(c.showReadOnly);
        EXPECT_EQ(s.TextStyle().testFlag(tk::FontStyle::fsBold), c.bold) << c.what;
        EXPECT_EQ(s.TextStyle().testFlag(tk::FontStyle::fsItalic), c.italic) << c.what;
    }
}

TEST(TkxEditStyle, NotifiesOnlyWhenMandatoryOrShowReadOnlyChange)
{
    TkxEditStyle s;
    int notifications = 0;
    QObject::connect(&s, &tk::CustomEditStyle::Changed, [&] { ++notifications; });
    // Writing a flag's current value must not notify. Two false writes and a repeated true
    // therefore add up to two notifications, one per real change.
    s.SetMandatory(false);
    s.SetShowReadOnly(false);
    EXPECT_EQ(notifications, 0);
    s.SetMandatory(true);
    s.SetMandatory(true);
    s.SetShowReadOnly(true);
    EXPECT_EQ(notifications, 2);
    // Colours are read afresh: a highlight assigned later shows at once.
    s.SetShowReadOnly(false);
    s.MandatoryStyle()->SetColor(yellow);
    EXPECT_EQ(s.Color(), yellow);
}

TEST(TkxStyle, MergeFromTakesOnlyAssignedValuesFromEachKindOfSource)
{
    // The target starts with only its colour assigned; each merge below may add only what its
    // source assigned.
    TkxStyle target;
    target.SetColor(red);

    // textOnly assigns only a text colour, so merging it must leave the earlier colour and leave
    // bold unassigned.
    TkxStyle textOnly;
    textOnly.SetTextColor(blue);
    target.MergeFrom(&textOnly);
    EXPECT_EQ(target.Color(), red) << "an earlier colour stays";
    EXPECT_EQ(target.TextColor(), blue);
    EXPECT_FALSE(target.isAssigned(TkxStyle::ksBold));

    // From a cell style, bold is read from its font: a bold QFont makes the merge assign ksBold
    // without touching the colour.
    tk::CellStyle cell;
    QFont bold;
    bold.setBold(true);
    cell.SetFont(bold);
    target.MergeFrom(&cell);
    EXPECT_TRUE(target.isAssigned(TkxStyle::ksBold));
    EXPECT_TRUE(target.Bold());
    EXPECT_EQ(target.Color(), red);

    // From an edit style only its assigned colour comes through; the text colour and bold already
    // in the target stay.
    tk::EditStyle edit;
    edit.SetColor(yellow);
    target.MergeFrom(&edit);
    EXPECT_EQ(target.Color(), yellow);
    EXPECT_EQ(target.TextColor(), blue);
    EXPECT_TRUE(target.Bold());

    // A plain QObject and nullptr are sources of no known kind and change nothing, so exactly the
    // three values gathered above stay assigned.
    QObject other;
    target.MergeFrom(&other);
    target.MergeFrom(nullptr);
    EXPECT_EQ(target.AssignedValues(),
              TkxStyle::ksColor | TkxStyle::ksTextColor | TkxStyle::ksBold);
}

TEST(TkxStyle, ApplyToWritesAssignedValuesIntoEachKindOfTarget)
{
    // The source assigns a colour and bold false; its text colour stays unassigned.
    TkxStyle source;
    source.SetColor(yellow);
    source.SetBold(false);

    // The cell font starts bold and italic, so the test can see that applying bold false clears
    // bold alone.
    tk::CellStyle cell;
    QFont f;
    f.setBold(true);
    f.setItalic(true);
    cell.SetFont(f);
    cell.SetTextColor(blue);
    source.ApplyTo(&cell);
    EXPECT_EQ(cell.Color(), yellow);
    EXPECT_EQ(cell.TextColor(), blue) << "unassigned text colour leaves the target's";
    EXPECT_FALSE(cell.Font().bold());
    EXPECT_TRUE(cell.Font().italic()) << "other font styles stay";

    // The edit style starts bold and underlined. Applying clears only bold, and only the colour
    // becomes assigned in the target.
    tk::EditStyle edit;
    edit.SetTextStyle(tk::FontStyles(tk::FontStyle::fsBold | tk::FontStyle::fsUnderline));
    source.ApplyTo(&edit);
    EXPECT_TRUE(edit.isAssigned(tk::CustomEditStyle::svColor));
    EXPECT_FALSE(edit.isAssigned(tk::CustomEditStyle::svTextColor));
    EXPECT_EQ(edit.Color(), yellow);
    EXPECT_EQ(edit.TextStyle(), tk::FontStyles(tk::FontStyle::fsUnderline));

    // Applying to another TkxStyle carries the assigned set itself: colour and bold, nothing more.
    TkxStyle kx;
    source.ApplyTo(&kx);
    EXPECT_EQ(kx.AssignedValues(), TkxStyle::ksColor | TkxStyle::ksBold);
}

TEST(AccessInterfaces, ObjectsAnswerExactlyTheirIdentifiersAndNeverOwn)
{
    TkxMaskEditProperties props;
    TkxDateEditProperties dateProps;
    TkxMaskEdit edit;
    TkxButton button;
    QObject plain;

    // Each check asks one object for one interface. Properties objects answer IkxAccessFlags,
    // controls answer IkxAccessControl, and of these only the date properties also answer
    // IkxButtonGlyph. A plain QObject or nullptr answers nothing.
    EXPECT_NE(kxQueryInterface<IkxAccessFlags>(&props), nullptr);
    EXPECT_EQ(kxQueryInterface<IkxAccessControl>(&props), nullptr);
    EXPECT_EQ(kxQueryInterface<IkxButtonGlyph>(&props), nullptr);
    EXPECT_NE(kxQueryInterface<IkxAccessFlags>(&dateProps), nullptr);
    EXPECT_NE(kxQueryInterface<IkxButtonGlyph>(&dateProps), nullptr);
    EXPECT_NE(kxQueryInterface<IkxAccessControl>(&edit), nullptr);
    EXPECT_EQ(kxQueryInterface<IkxAccessFlags>(&edit), nullptr);
    EXPECT_NE(kxQueryInterface<IkxAccessControl>(&button), nullptr);
    EXPECT_EQ(kxQueryInterface<IkxAccessControl>(&plain), nullptr);
    EXPECT_EQ(kxQueryInterface<IkxAccessControl>(nullptr), nullptr);

    // Reference counting is off: releasing never destroys.
    auto* control = kxQueryInterface<IkxAccessControl>(&edit);
    // One AddRef followed by two Releases still leaves the edit alive, as its flags are read
    // afterwards.
    EXPECT_EQ(control->_AddRef(), -1);
    EXPECT_EQ(control->_Release(), -1);
    EXPECT_EQ(control->_Release(), -1);
    EXPECT_EQ(edit.GetAccessFlags(), DefaultAccessFlags);

    // p starts non-null, so the test sees QueryInterface write nullptr on failure instead of
    // leaving p as it was.
    void* p = reinterpret_cast<void*>(1);
    // Asking by IID gives the same answer as kxQueryInterface above: a control has no
    // IkxAccessFlags.
    EXPECT_FALSE(control->QueryInterface(IkxAccessFlags::IID, &p));
    EXPECT_EQ(p, nullptr);
}

TEST(QueryAccessFlags, ReadsPropertiesObjectsAndDefaultsForEverythingElse)
{
    TkxComboBoxProperties props;
    props.SetAccessFlags(0xE7); // bits 5 to 7 are kept as they are
    TkxComboBox edit;
    edit.SetAccessFlags(0x03);
    QObject plain;
    // Anything that does not answer IkxAccessFlags, nullptr included, gives 0x01; only the
    // properties object returns its own 0xE7.
    EXPECT_EQ(QueryAccessFlags(nullptr), 0x01);
    EXPECT_EQ(QueryAccessFlags(&props), 0xE7);
    EXPECT_EQ(QueryAccessFlags(&edit), 0x01) << "controls do not answer IkxAccessFlags";
    EXPECT_EQ(QueryAccessFlags(&plain), 0x01);
}

TEST(AccessFlags, FreshObjectsStartWithTheDefaultAndControlAndPropertiesKeepTheirOwn)
{
    TkxMaskEdit mask;
    TkxComboBox combo;
    TkxCustomDateEdit date;
    TkxCheckBox check;
    TkxButton button;
    // Every control and every properties object starts at 0x01.
    for (IkxAccessControl* c :
         std::initializer_list<IkxAccessControl*>{&mask, &combo, &date, &check, &button})
        EXPECT_EQ(c->GetAccessFlags(), 0x01);
    for (IkxAccessFlags* p : std::initializer_list<IkxAccessFlags*>{
             mask.Properties(), combo.Properties(), date.Properties(), check.Properties()})
        EXPECT_EQ(p->GetAccessFlags(), 0x01);

    // A control and its properties object each hold their own flags: setting one never changes the
    // other.
    mask.SetAccessFlags(0x05);
    EXPECT_EQ(mask.Properties()->GetAccessFlags(), 0x01);
    mask.Properties()->SetAccessFlags(0x03);
    EXPECT_EQ(mask.GetAccessFlags(), 0x05);
}

// A toolkit base that reads, while it is built, the flags byte of the object
// it is part of, at the byte's place in a finished object of the same class.
const unsigned char* g_flagsByte = nullptr;

// While being built, the base copies the byte that g_flagsByte points at (or 0 when it is null)
// into seen. This shows what that byte holds before the derived part's constructor body runs.
class FlagsProbeBase : public QObject
{
public:
    FlagsProbeBase() : seen(g_flagsByte ? *g_flagsByte : 0) {}
    unsigned char seen;
};

// Puts TkxFlagsFirst over the probe base; flagsByte exposes where m_accessFlags lies in the
// finished object.
class FlagsProbe : public TkxFlagsFirst<FlagsProbeBase>
{
public:
    FlagsProbe() = default;
    const unsigned char* flagsByte() const
    {
        return reinterpret_cast<const unsigned char*>(&m_accessFlags);
    }
};

// Reaches the flags byte of a library class, for the place it lies at.
template <class T> class FlagsOf : public T
{
public:
    // Gives the flag member's address so that it can be compared with the address where the object
    // starts.
    const void* flags() const { return &this->m_accessFlags; }
};

TEST(AccessFlags, AreBuiltBeforeTheToolkitPartThoughTheyLieBehindIt)
{
    // The flags byte does not start the object: the toolkit's part does. A
    // cast that took the object's address for its flags would read the
    // toolkit's data; the flags are reached through their member only.
    FlagsOf<TkxMaskEditProperties> properties;
    FlagsOf<TkxCustomMaskEdit> edit;
    FlagsOf<TkxButton> button;
    EXPECT_NE(properties.flags(), static_cast<const void*>(&properties));
    EXPECT_NE(edit.flags(), static_cast<const void*>(&edit));
    EXPECT_NE(button.flags(), static_cast<const void*>(&button));

    // Yet they are built first: on storage full of other bytes, the toolkit
    // part already finds the default flags while it is being built.
    alignas(FlagsProbe) unsigned char storage[sizeof(FlagsProbe)];
    // This first build only finds the byte's offset from the start of storage; the object is
    // destroyed right after.
    auto* first = new (storage) FlagsProbe;
    const std::ptrdiff_t at = first->flagsByte() - storage;
    first->~FlagsProbe();
    // Fills storage with a filler byte. seen can then match DefaultAccessFlags only if the flags
    // were written before the base constructor ran, provided the filler differs from the default.
    std::memset(storage, 0xAA, sizeof storage);
    g_flagsByte = storage + at;
    auto* probe = new (storage) FlagsProbe;
    // Cleared at once, so no later FlagsProbeBase build reads this storage.
    g_flagsByte = nullptr;
    EXPECT_EQ(probe->seen, DefaultAccessFlags);
    probe->~FlagsProbe();

    // Nothing else can make the store, so no class can build it later.
    static_assert(!std::is_default_constructible_v<TkxAccessFlagsStore>);
    static_assert(!std::is_copy_constructible_v<TkxAccessFlagsStore>);
}

TEST(EditorProperties, ASettingsChangeKeepsTheEditorsCompleterAndValidator)
{
    TkxMaskEdit edit;
    QLineEdit* line = edit.lineEdit();
    TkxMaskEditProperties* p = edit.Properties();
    // Lookup items switch on a completer, and the regular-expression mask switches on a validator,
    // so both exist before the loop.
    p->SetLookupItems({"alpha", "beta"});
    p->SetMaskKind(tk::EditEnum::emkRegExpr);
    p->SetEditMask("[a-z]*");
    const QCompleter* completer = line->completer();
    const QValidator* validator = line->validator();
    ASSERT_NE(completer, nullptr);
    ASSERT_NE(validator, nullptr);
    int destroyed = 0;
    QObject::connect(completer, &QObject::destroyed, [&] { ++destroyed; });
    QObject::connect(validator, &QObject::destroyed, [&] { ++destroyed; });
    // Twenty rounds of changes to the length, items and mask must update the existing completer
    // and validator in place. The destroyed counter would catch any replacement.
    for (int i = 1; i <= 20; ++i) {
        p->SetMaxLength(i + 10);
        p->SetLookupItems({"alpha", "beta", QStringLiteral("gamma%1").arg(i)});
        p->SetEditMask(QStringLiteral("[a-z0-9]{0,%1}").arg(i + 10));
    }
    EXPECT_EQ(edit.findChildren<QCompleter*>().size(), 1);
    EXPECT_EQ(edit.findChildren<QValidator*>().size(), 1);
    EXPECT_EQ(line->completer(), completer);
    EXPECT_EQ(line->validator(), validator);
    EXPECT_EQ(destroyed, 0);
    // They follow the settings.
    EXPECT_EQ(completer->model()->rowCount(), 3);
    EXPECT_EQ(completer->model()->index(2, 0).data().toString(), "gamma20");
    int pos = 0;
    // The last mask is [a-z0-9]{0,30}, because i = 20 gives 30, so 31 letters can never fit and
    // the answer is Invalid.
    QString probe = QStringLiteral("a").repeated(31);
    EXPECT_EQ(validator->validate(probe, pos), QValidator::Invalid) << "31 letters: too long";

    // Switched off and on again: still the same two objects.
    p->SetLookupItems({});
    p->SetMaskKind(tk::EditEnum::emkStandard);
    EXPECT_EQ(line->completer(), nullptr);
    EXPECT_EQ(line->validator(), nullptr);
    p->SetLookupItems({"delta"});
    p->SetMaskKind(tk::EditEnum::emkRegExpr);
    EXPECT_EQ(line->completer(), completer);
    EXPECT_EQ(line->validator(), validator);
    EXPECT_EQ(edit.findChildren<QCompleter*>().size(), 1);
    EXPECT_EQ(edit.findChildren<QValidator*>().size(), 1);
}

TEST(EditorProperties, ChangedDefaultsOfTheLibrary)
{
    // The toolkit combo shows 8 rows and the library's 15. The toolkit date properties save and
    // show time, while the library's do neither, use the focused state and hold no glyph until one
    // is asked for.
    EXPECT_EQ(tk::CustomComboBoxProperties().DropDownRows(), 8);
    EXPECT_EQ(TkxComboBoxProperties().DropDownRows(), 15);

    tk::CustomDateEditProperties toolkitDate;
    EXPECT_TRUE(toolkitDate.SaveTime());
    EXPECT_TRUE(toolkitDate.ShowTime());
    TkxDateEditProperties date;
    EXPECT_FALSE(date.SaveTime());
    EXPECT_FALSE(date.ShowTime());
    EXPECT_TRUE(date.UseFocusedState());
    EXPECT_EQ(date.CalendarGlyph(), nullptr);
}

TEST(EditorProperties, ClassQueriesNameTheFamilysClasses)
{
    struct Case
    {
        std::unique_ptr<tk::CustomEditProperties> props;
        const QMetaObject* editor;
        const QMetaObject* style;
        const QMetaObject* viewData;
    };
    // Each row gives a properties class and the editor, style and view-data classes it must name.
    // Only the date row uses the glyphed button view data, and only the check box uses
    // tk::CheckBoxStyle.
    Case cases[] = {
        {std::make_unique<TkxMaskEditProperties>(), &TkxMaskEdit::staticMetaObject,
         &TkxEditStyle::staticMetaObject, &tk::CustomEditViewData::staticMetaObject},
        {std::make_unique<TkxComboBoxProperties>(), &TkxComboBox::staticMetaObject,
         &TkxEditStyle::staticMetaObject, &tk::CustomDropDownEditViewData::staticMetaObject},
        {std::make_unique<TkxDateEditProperties>(), &TkxCustomDateEdit::staticMetaObject,
         &TkxEditStyle::staticMetaObject, &TkxGlyphedButtonViewData::staticMetaObject},
        {std::make_unique<TkxCheckBoxProperties>(), &TkxCheckBox::staticMetaObject,
         &tk::CheckBoxStyle::staticMetaObject, &tk::CustomEditViewData::staticMetaObject},
    };
    for (const Case& c : cases) {
        const char* name = c.props->metaObject()->className();
        EXPECT_EQ(c.props->editorClass().meta, c.editor) << name;
        EXPECT_EQ(c.props->styleClass().meta, c.style) << name;
        EXPECT_EQ(c.props->viewDataClass().meta, c.viewData) << name;
        // The editor names the properties class back and creates that style.
        std::unique_ptr<tk::CustomEdit> editor(c.props->editorClass().create(nullptr, false));
        EXPECT_EQ(editor->propertiesClass().meta, c.props->metaObject()) << name;
        EXPECT_EQ(editor->properties()->metaObject(), c.props->metaObject()) << name;
        EXPECT_EQ(editor->editStyle()->metaObject(), c.style) << name;
        EXPECT_EQ(editor->viewData()->metaObject(), c.viewData) << name;
    }
}

// Walks properties from index 0, so inherited ones count too. objectName is dropped because every
// QObject publishes it.
QSet<QString> publishedNames(const QMetaObject& mo)
{
    QSet<QString> names;
    for (int i = 0; i < mo.propertyCount(); ++i)
        names.insert(QString::fromLatin1(mo.property(i).name()));
    names.remove(QStringLiteral("objectName"));
    return names;
}

// Splits on single spaces and skips empty parts, so doubled spaces add no empty name.
QSet<QString> words(const char* list)
{
    QSet<QString> s;
    for (const auto& w : QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        s.insert(w);
    return s;
}

// Keeps only the signal's name without argument types, so overloads collapse into one entry.
QSet<QString> signalNames(const QMetaObject& mo)
{
    QSet<QString> names;
    for (int i = 0; i < mo.methodCount(); ++i)
        if (mo.method(i).methodType() == QMetaMethod::Signal)
            names.insert(QString::fromLatin1(mo.method(i).name()));
    return names;
}

TEST(EditorProperties, PublishExactlyTheirSettingsAndEvents)
{
    struct Case
    {
        const QMetaObject* mo;
        const char* settings;
        const char* events;
    };
    // Settings are compared as whole sets, so one extra or missing published property fails.
    // Events are checked only as members of the signal set, which also holds inherited signals
    // such as destroyed.
    const Case cases[] = {
        {&TkxMaskEditProperties::staticMetaObject,
         "Alignment AlwaysShowBlanksAndLiterals AssignedValues AutoSelect BeepOnError Buttons "
         "CaseInsensitive CharCase EchoMode EditMask HideSelection IgnoreMaskBlank ImeMode "
         "ImeName LookupItems LookupItemsSorted MaskKind MaxLength OEMConvert PasswordChar "
         "ReadOnly UseLeftAlignmentOnEditing ValidateOnEnter",
         "OnButtonClick OnChange OnEditValueChanged OnNewLookupDisplayText OnValidate"},
        {&TkxComboBoxProperties::staticMetaObject,
         "Alignment AssignedValues AutoSelect BeepOnError ButtonGlyph Buttons CaseInsensitive "
         "CharCase DropDownAutoWidth DropDownListStyle DropDownRows DropDownSizeable "
         "DropDownWidth EditMask HideSelection IgnoreMaskBlank ImeMode ImeName "
         "ImmediateDropDown ImmediatePost ImmediateUpdateText ItemHeight Items MaskKind "
         "MaxLength OEMConvert PopupAlignment PostPopupValueOnTab ReadOnly Revertable Sorted "
         "UseLeftAlignmentOnEditing ValidateOnEnter",
         "OnButtonClick OnChange OnCloseUp OnDrawItem OnEditValueChanged OnInitPopup "
         "OnMeasureItem OnNewLookupDisplayText OnPopup OnValidate"},
        {&TkxDateEditProperties::staticMetaObject,
         "Alignment ArrowsForYear AssignedValues Buttons DateButtons DateOnError ImeMode "
         "ImeName ImmediatePost InputKind Kind MaxDate MinDate PostPopupValueOnTab ReadOnly "
         "SaveTime ShowTime UseLeftAlignmentOnEditing ValidateOnEnter YearsInMonthList",
         "OnButtonClick OnChange OnCloseUp OnEditValueChanged OnInitPopup OnPopup OnValidate"},
        {&TkxCheckBoxProperties::staticMetaObject,
         "Alignment AllowGrayed AssignedValues DisplayChecked DisplayGrayed DisplayUnchecked "
         "FullFocusRect Glyph GlyphCount ImmediatePost MultiLine NullStyle ReadOnly "
         "ValueChecked ValueGrayed ValueUnchecked",
         "OnChange OnEditValueChanged"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(publishedNames(*c.mo), words(c.settings)) << c.mo->className();
        const QSet<QString> sigs = signalNames(*c.mo);
        for (const QString& e : words(c.events))
            EXPECT_TRUE(sigs.contains(e)) << c.mo->className() << " " << e.toStdString();
    }
    const QSet<QString> groupBox = words(
        "Align Alignment Anchors BiDiMode Caption CaptionBkColor Color Constraints Ctl3D "
        "DragCursor DragKind DragMode Enabled Font LookAndFeel ParentBackground ParentBiDiMode "
        "ParentColor ParentCtl3D ParentFont ParentShowHint PopupMenu ShowHint Style "
        "StyleDisabled StyleFocused StyleHot TabOrder TabStop Visible");
    QSet<QString> own = publishedNames(TkxGroupBox::staticMetaObject);
    // Subtracting QGroupBox's properties leaves what the library class adds; a name QGroupBox also
    // publishes is dropped here and cannot be checked this way.
    own.subtract(publishedNames(QGroupBox::staticMetaObject)); // Qt's common settings
    EXPECT_EQ(own, groupBox);
    const QSet<QString> groupSignals = signalNames(TkxGroupBox::staticMetaObject);
    for (const QString& e : words("OnClick OnContextPopup OnDragDrop OnDragOver OnEndDock "
                                  "OnEndDrag OnEnter OnExit OnStartDock OnStartDrag"))
        EXPECT_TRUE(groupSignals.contains(e)) << e.toStdString();
    // The combo box keeps ItemIndex for code only; the check box has no Align.
    EXPECT_FALSE(publishedNames(TkxComboBox::staticMetaObject).contains("ItemIndex"));
    EXPECT_FALSE(publishedNames(TkxCheckBox::staticMetaObject).contains("Align"));
    EXPECT_FALSE(publishedNames(TkxCheckBox::staticMetaObject).contains("Transparent"));
}

TEST(EditorProperties, CopyCarriesFlagsOnlyBetweenObjectsOfTheSameLibraryClass)
{
    struct Case
    {
        const char* what;
        std::function<tk::CustomEditProperties*()> source, target;
        bool flagsCarried;
    };
    // Factories make a fresh source and target for every row: library mask, toolkit mask and
    // library combo properties.
    auto mask = [] { return new TkxMaskEditProperties; };
    auto toolkitMask = [] { return new tk::CustomMaskEditProperties; };
    auto combo = [] { return new TkxComboBoxProperties; };
    const Case cases[] = {
        {"mask to mask", mask, mask, true},
        {"toolkit mask to mask", toolkitMask, mask, false},
        {"mask to toolkit mask", mask, toolkitMask, false},
        {"mask to combo box", mask, combo, false},
        {"combo box to combo box", combo, combo, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<tk::CustomEditProperties> src(c.source()), dst(c.target());
        src->SetReadOnly(true);
        static_cast<tk::CustomTextEditProperties*>(src.get())->SetMaxLength(7);
        // Only a source that answers IkxAccessFlags gets 0x0B; a toolkit source has no flags to
        // carry.
        if (auto* f = kxQueryInterface<IkxAccessFlags>(src.get()))
            f->SetAccessFlags(0x0B);
        int changes = 0;
        QObject::connect(dst.get(), &tk::CustomEditProperties::Changed, [&] { ++changes; });
        dst->Assign(src.get());
        EXPECT_TRUE(dst->ReadOnly()) << c.what;
        EXPECT_EQ(static_cast<tk::CustomTextEditProperties*>(dst.get())->MaxLength(), 7) << c.what;
        // Read-only and max length cross every pair, but flags arrive only when source and target
        // share a library class. Otherwise the target keeps 0x01.
        EXPECT_EQ(QueryAccessFlags(dst.get()), c.flagsCarried ? 0x0B : 0x01) << c.what;
        // Assign emits Changed once for the whole copy, not once for each setting.
        EXPECT_EQ(changes, 1) << c.what << ": one change notification per copy";
    }
}

TEST(EditorProperties, ComboBoxCopyCarriesItemsWithTheirValues)
{
    TkxComboBoxProperties src, dst;
    // One item value is a plain int and the other a shared_ptr, so both kinds of QVariant payload
    // must come through Assign.
    src.AddItem("one", 1);
    src.AddItem("two", QVariant::fromValue(std::make_shared<int>(2)));
    dst.Assign(&src);
    ASSERT_EQ(dst.ItemCount(), 2);
    EXPECT_EQ(dst.Items(), QStringList({"one", "two"}));
    EXPECT_EQ(dst.ItemObject(0), 1);
    EXPECT_EQ(*dst.ItemObject(1).value<std::shared_ptr<int>>(), 2);
}

TEST(TkxDateEditProperties, GlyphIsLoadedOncePerObjectAndCopiedAsItsOwnPicture)
{
    TkxDateEditProperties loaded;
    // calendarGlyphLoads counts across the whole class, so the test reads it first and then checks
    // only increments.
    const int before = TkxDateEditProperties::calendarGlyphLoads();
    // The first call loads the glyph; later calls return the same pointer without loading again.
    const QPixmap* glyph = loaded.GetButtonGlyph();
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(loaded.GetButtonGlyph(), glyph);
    EXPECT_EQ(TkxDateEditProperties::calendarGlyphLoads(), before + 1);
    EXPECT_EQ(glyph->size(), QSize(16, 16));

    // A copy of a loaded object gets its own picture without loading.
    TkxDateEditProperties copy;
    // The copy gets a separate pixmap with identical pixels, and the load counter does not move.
    copy.Assign(&loaded);
    ASSERT_NE(copy.CalendarGlyph(), nullptr);
    EXPECT_NE(copy.CalendarGlyph(), glyph);
    EXPECT_EQ(copy.CalendarGlyph()->toImage(), glyph->toImage());
    EXPECT_EQ(copy.GetButtonGlyph(), copy.CalendarGlyph());
    EXPECT_EQ(TkxDateEditProperties::calendarGlyphLoads(), before + 1);

    // A source without a glyph leaves the target's alone; an unloaded copy
    // loads its own when first asked.
    TkxDateEditProperties empty, fresh;
    // A source with no glyph leaves the target's in place. fresh stays null until GetButtonGlyph
    // loads its own, bringing the count to two.
    copy.Assign(&empty);
    EXPECT_NE(copy.CalendarGlyph(), nullptr);
    fresh.Assign(&empty);
    EXPECT_EQ(fresh.CalendarGlyph(), nullptr);
    fresh.GetButtonGlyph();
    EXPECT_EQ(TkxDateEditProperties::calendarGlyphLoads(), before + 2);
}

TEST(TkxDateEditProperties, CalendarPictureIsA16By16PaletteImage)
{
    // The calendar resource must be a 16 by 16 image in 8-bit indexed format with a 256-entry
    // palette.
    const QImage img(QStringLiteral(":/CALENDARBMP"));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(16, 16));
    EXPECT_EQ(img.format(), QImage::Format_Indexed8);
    EXPECT_EQ(img.colorCount(), 256);
}

// Provider whose hasOwnDisplayText answer is switched through own between checks.
struct FieldWithOwnText : tk::DefaultValuesProvider
{
    bool own = true;
    bool hasOwnDisplayText() const override { return own; }
};

TEST(TkxDateEditProperties, UseFocusedStatePassesTheFocusedArgumentOnlyWhileOn)
{
    FieldWithOwnText field;
    TkxDateEditProperties p;
    p.setDefaultValuesProvider(&field);
    using S = tk::EditValueSource;
    // With UseFocusedState on and a field that has its own display text, focused gives Value and
    // unfocused gives DisplayText. Once it is off, focused also gives DisplayText, until the field
    // loses its own text and Value comes back.
    EXPECT_EQ(p.GetEditValueSource(true), S::Value);
    EXPECT_EQ(p.GetEditValueSource(false), S::DisplayText);
    p.SetUseFocusedState(false);
    EXPECT_EQ(p.GetEditValueSource(true), S::DisplayText) << "edits the display text focused";
    field.own = false;
    EXPECT_EQ(p.GetEditValueSource(true), S::Value);

    // UseFocusedState travels with Assign.
    TkxDateEditProperties copy;
    copy.Assign(&p);
    EXPECT_FALSE(copy.UseFocusedState());
}

TEST(Registration, AfterStartUpTheRegistryHoldsTheFourEditorPropertiesClasses)
{
    // Registering twice, plus a repeat entry under another display name, must leave the entry
    // count unchanged.
    RegisterKxControls();
    auto& reg = tk::EditPropertiesRegistry::instance();
    const auto entries = reg.entries();
    RegisterKxControls();
    reg.registerClass(tk::EditPropertiesClass::of<TkxMaskEditProperties>(), "again");
    EXPECT_EQ(reg.entries().size(), entries.size()) << "registering again does nothing";

    const struct
    {
        const char* className;
        const char* displayName;
    } expected[] = {{"TkxCheckBoxProperties", "kxCheckBox"},
                    {"TkxComboBoxProperties", "kxComboBox"},
                    {"TkxDateEditProperties", "kxDateEdit"},
                    {"TkxMaskEditProperties", "kxMaskEdit"}};
    // Exactly four entries, each found by its properties class name, shown under its display name
    // and able to create its own class.
    ASSERT_EQ(entries.size(), 4);
    for (const auto& e : expected) {
        const tk::EditPropertiesClass cls = reg.findByClassName(e.className);
        ASSERT_TRUE(cls.isValid()) << e.className;
        EXPECT_EQ(reg.displayName(cls), e.displayName);
        std::unique_ptr<tk::CustomEditProperties> made(cls.create(nullptr));
        EXPECT_STREQ(made->metaObject()->className(), e.className);
    }
    // findByClassName needs the properties class's exact name; an editor's class name finds
    // nothing.
    EXPECT_FALSE(reg.findByClassName("TkxMaskEdit").isValid()) << "exact class names only";
    // The six form controls are known to the form class registry; the date editor base
    // TkxCustomDateEdit is not.
    for (const char* form : {"TkxMaskEdit", "TkxComboBox", "TkxCheckBox", "TkxButton",
                             "TkxRadioButton", "TkxGroupBox"})
        EXPECT_TRUE(tk::ClassRegistry::instance().isRegistered(form)) << form;
    EXPECT_FALSE(tk::ClassRegistry::instance().isRegistered("TkxCustomDateEdit"));
}

TEST(Registration, FormSettingsOverrideConstructorDefaultsAndPropertiesWritesCopy)
{
    // Registered first, so the loader can create each class from its name.
    RegisterKxControls();
    QWidget root;
    int valueChanges = 0;
    tk::FormLoader::Handlers handlers{{"edChoiceChanged", [&] { ++valueChanges; }}};
    // Settings under "Properties" are written into each editor's own properties object. The events
    // entry binds OnEditValueChanged to the handler named edChoiceChanged.
    tk::FormLoader::loadJson(R"({ "children": [
        { "class": "TkxComboBox", "name": "edChoice",
          "properties": { "geometry": [8, 24, 185, 21],
                          "Properties": { "DropDownRows": 20, "Items": ["a", "b"],
                                          "DropDownListStyle": "lsFixedList" } },
          "events": { "OnEditValueChanged": "edChoiceChanged" } },
        { "class": "TkxMaskEdit", "name": "edUser",
          "properties": { "Text": "kxadmin", "enabled": false,
                          "Properties": { "CharCase": "ecUpperCase", "MaxLength": 12 } } },
        { "class": "TkxButton", "name": "btnGo",
          "properties": { "Caption": "Refresh", "LookAndFeel": { "Kind": "lfOffice11" } } },
        { "class": "TkxGroupBox", "name": "grbScope", "properties": { "Caption": "Scope" },
          "children": [ { "class": "TkxRadioButton", "name": "rbtA",
                          "properties": { "Caption": "Full", "Checked": true } } ] }
      ] })",
                             &root, handlers);
    auto* combo = root.findChild<TkxComboBox*>("edChoice");
    ASSERT_NE(combo, nullptr);
    TkxComboBoxProperties* own = combo->Properties();
    EXPECT_EQ(own->DropDownRows(), 20);
    EXPECT_EQ(own->Items(), QStringList({"a", "b"}));
    // Changing the item index from code fires OnEditValueChanged once through the bound handler.
    combo->SetItemIndex(1);
    EXPECT_EQ(valueChanges, 1);

    TkxComboBoxProperties other;
    other.SetDropDownRows(3);
    // Writing the Properties property copies values from other; the editor keeps its own object
    // and takes the new row count.
    combo->setProperty("Properties", QVariant::fromValue(&other));
    EXPECT_EQ(combo->Properties(), own) << "the editor keeps its own properties";
    EXPECT_EQ(own->DropDownRows(), 3);

    auto* user = root.findChild<TkxMaskEdit*>("edUser");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->Text(), "kxadmin");
    EXPECT_FALSE(user->isEnabled());
    // MaxLength from the form reaches the inner line edit.
    EXPECT_EQ(user->lineEdit()->maxLength(), 12);
    auto* btn = root.findChild<TkxButton*>("btnGo");
    EXPECT_EQ(btn->text(), "Refresh");
    EXPECT_EQ(btn->LookAndFeel()->Kind(), tk::LookAndFeel::lfOffice11);
    EXPECT_EQ(root.findChild<TkxGroupBox*>("grbScope")->title(), "Scope");
    EXPECT_TRUE(root.findChild<TkxRadioButton*>("rbtA")->isChecked());
}

} // namespace
