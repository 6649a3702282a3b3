// The grid family without a database: registration, factories, the items'
// access flags, visibility and content style, the flags handed to editor
// properties, option defaults read from a form, select-all, the hint rule,
// the grid's focus handlers and the table model's contract.
#include <kxCheckEdit.h>
#include <kxDateEdit.h>
#include <kxEdit.h>
#include <kxGrid.h>
#include <kxGroupBox.h>

#include <DialogAnswerer.h>

#include <tk/ClassRegistry.h>
#include <tk/FormLoader.h>
#include <tk/GridCardSite.h>
#include <tk/GridChartSite.h>
#include <tk/GridTableModel.h>
#include <tk/GridTableSite.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Registers the control and grid families; the cases that build family objects call it first. A
// registration after UnregisterKxGrid brings nothing back in this process, so the shut-down case
// has to run last.
void registerAll()
{
    RegisterKxControls();
    RegisterKxGrid();
}

// A grid with one level showing a plain table view of `rows` records of
// two text columns, in a shown window.
struct PlainTable
{
    // The window is the parent of the layout, the grid and any added control, so destroying it
    // destroys them; the pointer members below own nothing.
    QWidget window;
    TkxGrid* grid;
    TkxGridTableView* view;
    TkxGridColumn* name;
    TkxGridColumn* tick;

    // Builds the grid first, then the view, its two columns and their data, and assigns the view
    // to a new level before the window is shown. With the default of 5 rows, records 0 to 4 hold
    // "row r with a long text" and a false tick.
    explicit PlainTable(int rows = 5)
    {
        registerAll();
        auto* layout = new QVBoxLayout(&window);
        grid = new TkxGrid(&window);
        layout->addWidget(grid);
        // The cast relies on CreateView returning an object of the class it is given.
        view = static_cast<TkxGridTableView*>(
            grid->CreateView(tk::GridViewClass::of<TkxGridTableView>()));
        view->setObjectName(QStringLiteral("view"));
        name = static_cast<TkxGridColumn*>(view->CreateColumn());
        name->SetCaption(QStringLiteral("Name"));
        name->SetWidth(60);
        tick = static_cast<TkxGridColumn*>(view->CreateColumn());
        tick->SetCaption(QStringLiteral("Tick"));
        // With check-box properties a click on a tick cell flips its value, as the editing cases
        // below check.
        tick->SetPropertiesClassName(QStringLiteral("TkxCheckBoxProperties"));
        tk::DataController* dc = view->DataController();
        // The record count is set before any value, because values are written by record index, 0
        // to rows - 1.
        dc->SetRecordCount(rows);
        for (int r = 0; r < rows; ++r) {
            dc->SetValue(r, name, QStringLiteral("row %1 with a long text").arg(r));
            dc->SetValue(r, tick, false);
        }
        // The grid shows the view only once a level holds it. The table site that site() looks up
        // is found only after this point.
        grid->Levels()->Add()->SetGridView(view);
        window.resize(300, 200);
        window.show();
        // EXPECT rather than ASSERT: a window that is not exposed is reported, and construction
        // still finishes.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Finds the grid's first table site child. This is null when no level shows a table view, as
    // after the view is deleted in the last view case.
    tk::GridTableSite* site() const { return grid->findChild<tk::GridTableSite*>(); }
    // A control of the window outside the grid; the window is made active.
    QLineEdit* addControlOutside()
    {
        auto* edit = new QLineEdit(&window);
        window.layout()->addWidget(edit);
        edit->show();
        QApplication::setActiveWindow(&window);
        return edit;
    }
    // Returns the centre of a model cell in viewport coordinates, which is what a mouse event sent
    // to the viewport needs. The column is a model column, and hidden columns are not counted.
    QPoint cellCenter(int row, int column) const
    {
        return site()->visualRect(site()->model()->index(row, column)).center();
    }
};

// ---- registration -------------------------------------------------------------------

template <class T> tk::GridViewClass viewOf()
{
    return tk::GridViewClass::of<T>();
}

// Form classes that must be known once the family is registered and unknown after
// UnregisterKxGrid; the shut-down case checks both.
const QStringList formClasses = {
    "TkxGridLevel",         "TkxGridColumn",         "TkxGridDBColumn",
    "TkxGridBandedColumn",  "TkxGridDBBandedColumn", "TkxGridCardViewRow",
    "TkxGridDBCardViewRow", "TkxGridChartSeries",    "TkxGridDBChartSeries"};

// The registry is a singleton shared by every case in the process, so this case puts back what it
// changes: the card view kind is removed and sorting is turned off at the end. A second Register
// of a class keeps the count and the first description, "Table". Unregistering a class that is not
// there changes nothing. With sorting on, "AAA first" becomes the first entry.
TEST(GridRegistration, ViewKindRegistryIgnoresDoublesAndAbsentClassesAndKeepsSorted)
{
    auto& views = tk::GridViewRegistry::instance();
    views.Register(viewOf<tk::GridTableView>(), "Table");
    const int before = views.Count();
    views.Register(viewOf<tk::GridTableView>(), "Again");
    EXPECT_EQ(views.Count(), before);
    EXPECT_EQ(views.description(viewOf<tk::GridTableView>()), "Table");
    views.Unregister(viewOf<TkxGridTableView>()); // absent
    EXPECT_EQ(views.Count(), before);
    views.SetSorted(true);
    views.Register(viewOf<TkxGridCardView>(), "AAA first");
    EXPECT_EQ(views.entries().first().description, "AAA first");
    views.Unregister(viewOf<TkxGridCardView>());
    views.SetSorted(false);
}

// ---- factories ----------------------------------------------------------------------

TEST(GridFactories, EveryPartMadeByTheToolkitIsTheFamilysClass)
{
    // Each check compares metaObject()->className() strings. A subclass without its own
    // meta-object would report its base's name and fail the check.
    registerAll();
    TkxGrid grid;
    // A new family grid starts with the flat kind, and the kind is marked as assigned.
    EXPECT_EQ(grid.LookAndFeel()->Kind(), tk::LookAndFeel::lfFlat);
    EXPECT_TRUE(grid.LookAndFeel()->AssignedValues().testFlag(tk::GridLookAndFeel::lfvKind));
    tk::GridLevel* root = grid.Levels();
    EXPECT_STREQ(root->metaObject()->className(), "TkxGridRootLevel");
    EXPECT_STREQ(root->Options()->metaObject()->className(), "tk::GridRootLevelOptions");
    tk::GridLevel* level = root->Add();
    EXPECT_STREQ(level->metaObject()->className(), "TkxGridLevel");
    EXPECT_STREQ(level->Add()->metaObject()->className(), "TkxGridLevel");
    EXPECT_STREQ(level->Options()->metaObject()->className(), "tk::GridLevelOptions");
    // CreateView with no class gives the DB table view.
    EXPECT_STREQ(grid.CreateView()->metaObject()->className(), "TkxGridDBTableView");

    struct Case
    {
        tk::GridViewClass view;
        const char* controller;
        const char* dataController;
        const char* item;
        const char* options;
    };
    // One row per table or card view kind. A DB kind differs from its plain kind only in its data
    // controller and item class; the controller and the item options are shared.
    const Case cases[] = {
        {viewOf<TkxGridTableView>(), "TkxGridTableController", "TkxGridDataController",
         "TkxGridColumn", "TkxGridColumnOptions"},
        {viewOf<TkxGridDBTableView>(), "TkxGridTableController", "TkxGridDBDataController",
         "TkxGridDBColumn", "TkxGridColumnOptions"},
        {viewOf<TkxGridBandedTableView>(), "TkxGridBandedTableController", "TkxGridDataController",
         "TkxGridBandedColumn", "TkxGridBandedColumnOptions"},
        {viewOf<TkxGridDBBandedTableView>(), "TkxGridBandedTableController",
         "TkxGridDBDataController", "TkxGridDBBandedColumn", "TkxGridBandedColumnOptions"},
        {viewOf<TkxGridCardView>(), "TkxGridCardViewController", "TkxGridDataController",
         "TkxGridCardViewRow", "TkxGridCardViewRowOptions"},
        {viewOf<TkxGridDBCardView>(), "TkxGridCardViewController", "TkxGridDBDataController",
         "TkxGridDBCardViewRow", "TkxGridCardViewRowOptions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view.name().toStdString());
        auto* v = grid.CreateView(c.view);
        EXPECT_STREQ(v->Controller()->metaObject()->className(), c.controller);
        EXPECT_STREQ(v->DataController()->metaObject()->className(), c.dataController);
        tk::CustomGridItem* item = v->CreateItem();
        EXPECT_STREQ(item->metaObject()->className(), c.item);
        EXPECT_STREQ(item->Options()->metaObject()->className(), c.options);
        // The binding's class is checked only for items that have a DB binding.
        if (item->dbBinding()) {
            EXPECT_STREQ(item->DataBinding()->metaObject()->className(),
                         "TkxGridItemDBDataBinding");
        }
        // Summary items are only required to belong to the family, which is checked by the class
        // name prefix.
        if (auto* tv = qobject_cast<tk::GridTableView*>(v)) {
            auto* s = tv->CreateSummaryItem();
            EXPECT_TRUE(QByteArray(s->metaObject()->className()).startsWith("TkxGrid"));
        }
        if (auto* bv = qobject_cast<tk::GridBandedTableView*>(v)) {
            EXPECT_STREQ(bv->Bands()->metaObject()->className(), "TkxGridBands");
            EXPECT_STREQ(bv->Bands()->Add()->metaObject()->className(), "TkxGridBand");
        }
    }
    // Chart views are kept out of the table because they make series instead of items.
    auto* chart = static_cast<tk::GridChartView*>(grid.CreateView(viewOf<TkxGridChartView>()));
    EXPECT_STREQ(chart->Controller()->metaObject()->className(), "TkxGridChartController");
    EXPECT_STREQ(chart->CreateSeries()->metaObject()->className(), "TkxGridChartSeries");
    auto* dbChart = static_cast<tk::GridChartView*>(grid.CreateView(viewOf<TkxGridDBChartView>()));
    EXPECT_STREQ(dbChart->CreateSeries()->metaObject()->className(), "TkxGridDBChartSeries");

    // The interfaces answer by their identifiers only.
    EXPECT_NE(kxQueryInterface<IkxGridEvents>(&grid), nullptr);
    // The grid answers for IkxGridEvents but not for IkxGridViewEvents. Of the views, the DB card
    // view answers for view events, while the chart view and the plain table view do not.
    EXPECT_EQ(kxQueryInterface<IkxGridViewEvents>(&grid), nullptr);
    QObject* dbView = grid.CreateView(viewOf<TkxGridDBCardView>());
    EXPECT_NE(kxQueryInterface<IkxGridViewEvents>(dbView), nullptr);
    EXPECT_EQ(kxQueryInterface<IkxGridViewEvents>(chart), nullptr);
    EXPECT_EQ(kxQueryInterface<IkxGridViewEvents>(grid.CreateView(viewOf<TkxGridTableView>())),
              nullptr);
}

// ---- access flags -------------------------------------------------------------------

TEST(GridItemFlags, VisibilitySequenceKeepsAColumnHiddenUntilBothAreWrittenAgain)
{
    // Traces one column through a series of flag and visibility writes, and checks the family's
    // view of it, the base class's view and the model together.
    PlainTable t;
    auto* site = t.site();
    ASSERT_NE(site, nullptr);
    TkxGridColumn* c = t.name;
    // A new column reports flags 0x01 and is visible.
    EXPECT_EQ(c->GetAccessFlags(), 0x01);
    EXPECT_TRUE(c->Visible());
    // Each step: what to do, then Visible, Hidden, the base's Hidden, shown columns.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool visible;
        bool hidden;
        bool baseHidden;
        int shownColumns;
    };
    // Trace: with flags 0x00 the column is Hidden, but the base still says shown. Visible := true
    // then also marks the base Hidden. Flags 0x01 alone shows nothing. Hidden := false clears
    // both. Only the last Visible := true brings the model back to 2 columns.
    const std::vector<Step> steps = {
        {"flags 0x00", [&] { c->SetAccessFlags(0x00); }, false, true, false, 1},
        {"Visible := true", [&] { c->SetVisible(true); }, false, true, true, 1},
        {"flags 0x01", [&] { c->SetAccessFlags(0x01); }, false, true, true, 1},
        {"Hidden := false", [&] { c->SetHidden(false); }, false, false, false, 1},
        {"Visible := true", [&] { c->SetVisible(true); }, true, false, false, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(c->Visible(), s.visible);
        EXPECT_EQ(c->Hidden(), s.hidden);
        // The qualified call skips virtual dispatch, so this reads tk::GridColumn's own Hidden and
        // not the family's override.
        EXPECT_EQ(c->tk::GridColumn::Hidden(), s.baseHidden);
        EXPECT_EQ(site->model()->columnCount(), s.shownColumns);
    }
}

// Checks afReadOnly on three paths: CanEdit, the flags that reach the properties, and an in-place
// editor made from those properties.
TEST(GridItemFlags, ReadOnlyFlagRefusesCellEditingAndReachesTheInPlaceEditor)
{
    PlainTable t;
    auto* site = t.site();
    // The index stays usable across the clicks because no row or column is added or removed.
    const QModelIndex tickCell = site->model()->index(1, 1);
    EXPECT_TRUE(t.tick->CanEdit());
    t.tick->SetAccessFlags(afVisible | afReadOnly);
    EXPECT_FALSE(t.tick->CanEdit());
    // The properties report the same flags that were written to the column.
    EXPECT_EQ(QueryAccessFlags(t.tick->Properties()), afVisible | afReadOnly);
    // A click on the tick does nothing.
    QTest::mouseClick(site->viewport(), Qt::LeftButton, {}, t.cellCenter(1, 1));
    // The click leaves the tick false.
    EXPECT_EQ(tickCell.data(Qt::EditRole), QVariant(false));
    // An in-place editor made from the column's properties refuses changes too.
    std::unique_ptr<tk::CustomEdit> editor(
        tk::createInplaceEditor(*t.tick->propertiesForCell(), nullptr));
    // The editor has no parent and is owned by the unique_ptr. It refuses changes because of the
    // flags its properties carry.
    EXPECT_FALSE(editor->canModify());

    // With afVisible alone the same click turns the tick from false to true, so the refusal above
    // came from afReadOnly.
    t.tick->SetAccessFlags(afVisible);
    QTest::mouseClick(site->viewport(), Qt::LeftButton, {}, t.cellCenter(1, 1));
    EXPECT_EQ(tickCell.data(Qt::EditRole), QVariant(true));
}

TEST(GridItemFlags, ContentStyleFollowsMandatoryAndNeverRestoresAFormStyle)
{
    PlainTable t;
    TkxGridColumn* c = t.name;
    auto* site = t.site();
    // Moves the current cell to row 4, column 1, so that cell (0,0) is not drawn as focused. It
    // then grabs the viewport and reads a pixel 2 px inside the cell's right edge at its vertical
    // centre.
    auto cellColor = [&] {
        site->setCurrentIndex(site->model()->index(4, 1)); // focus away from the sample
        const QImage img = site->viewport()->grab().toImage();
        const QRect r = site->visualRect(site->model()->index(0, 0));
        return img.pixelColor(r.right() - 2, r.center().y());
    };
    // The colour the cell has with no style, used as the baseline later.
    const QColor plain = cellColor();
    TkxStyle style;
    style.SetColor(tk::rgbColor(255, 0, 0));
    // SetMandatoryStyle fills the column's own content style but does not apply it; the flags
    // decide whether it is applied.
    c->SetMandatoryStyle(&style);
    ASSERT_NE(c->OwnContentStyle(), nullptr);
    EXPECT_EQ(c->Styles()->Content(), nullptr); // prepared, not shown
    // Flags 0x05 make the own style the content style, so the sampled pixel turns red. Back at
    // 0x01 the content style is null and the baseline colour returns.
    c->SetAccessFlags(0x05);
    EXPECT_EQ(c->Styles()->Content(), c->OwnContentStyle());
    EXPECT_EQ(cellColor(), QColor(255, 0, 0));
    c->SetAccessFlags(0x01);
    EXPECT_EQ(c->Styles()->Content(), nullptr);
    EXPECT_EQ(cellColor(), plain);

    // Successive styles accumulate in the one own style.
    TkxStyle text;
    text.SetTextColor(tk::rgbColor(0, 0, 255));
    // A second mandatory style is merged into the same own style object. Its text colour is added,
    // and the red background from the first style is kept.
    tk::CellStyle* own = c->OwnContentStyle();
    c->SetMandatoryStyle(&text);
    EXPECT_EQ(c->OwnContentStyle(), own);
    EXPECT_EQ(own->Color(), tk::rgbColor(255, 0, 0));
    EXPECT_EQ(own->TextColor(), tk::rgbColor(0, 0, 255));

    // Someone else's style stays through flags without afMandatory ...
    tk::CellStyle formStyle;
    // A style set directly as content stays through writes of 0x01, even after a mandatory style
    // has been prepared.
    formStyle.SetColor(tk::rgbColor(0, 255, 0));
    t.tick->Styles()->SetContent(&formStyle);
    t.tick->SetAccessFlags(0x01);
    t.tick->SetMandatoryStyle(&style);
    t.tick->SetAccessFlags(0x01);
    EXPECT_EQ(t.tick->Styles()->Content(), &formStyle);
    // ... and is gone once afMandatory has been set and cleared.
    t.tick->SetAccessFlags(0x05);
    t.tick->SetAccessFlags(0x01);
    EXPECT_EQ(t.tick->Styles()->Content(), nullptr);

    // Other kinds of style mean nothing to an item.
    tk::CellStyle notKx;
    t.name->SetMandatoryStyle(&notKx);
    EXPECT_EQ(own->Color(), tk::rgbColor(255, 0, 0));
}

// Flags written to the column travel into properties objects the column creates or is given. They
// are not pushed again when the properties change later.
TEST(GridItemFlags, NewPropertiesReceiveTheFlagsButASettingsChangeDoesNotPushThem)
{
    registerAll();
    TkxGrid grid;
    auto* view = grid.CreateView();
    auto* c = static_cast<TkxGridDBColumn*>(view->CreateItem());
    // The flags are set before any properties class exists. Each properties object made by
    // SetPropertiesClassName, date edit and then check box, starts with 0x03.
    c->SetAccessFlags(0x03);
    c->SetPropertiesClassName("TkxDateEditProperties");
    auto* date = qobject_cast<TkxDateEditProperties*>(c->Properties());
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->GetAccessFlags(), 0x03);
    c->SetPropertiesClassName("TkxCheckBoxProperties");
    auto* check = qobject_cast<TkxCheckBoxProperties*>(c->Properties());
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->GetAccessFlags(), 0x03);

    // Mark the properties so that a push would show.
    check->SetAccessFlags(0x01);
    check->SetImmediatePost(true);
    EXPECT_EQ(check->GetAccessFlags(), 0x01);
    EXPECT_FALSE(c->PropertiesNotifying());

    // A repository item assigned is a replacement: it gets the flags.
    tk::EditRepositoryItem repo(new TkxCheckBoxProperties);
    // Assigning a repository item pushes the column's 0x03 into the repository item's properties.
    // Changes made there afterwards stay, as the 0x01 read back shows.
    c->SetRepositoryItem(&repo);
    EXPECT_EQ(QueryAccessFlags(repo.Properties()), 0x03);
    qobject_cast<TkxCheckBoxProperties*>(repo.Properties())->SetAccessFlags(0x01);
    repo.Properties()->SetReadOnly(true);
    EXPECT_EQ(QueryAccessFlags(repo.Properties()), 0x01);
    c->SetRepositoryItem(nullptr);

    // A repository item let go of is nothing to the column any more: its end
    // pushes nothing into the column's own properties.
    check = qobject_cast<TkxCheckBoxProperties*>(c->Properties());
    check->SetAccessFlags(0x01);
    {
        // Assigned and released, then destroyed at the end of the block. The flags are written to
        // 0x01 again after the release, so the check below sees only what the destruction did.
        tk::EditRepositoryItem passing(new TkxCheckBoxProperties);
        c->SetRepositoryItem(&passing);
        c->SetRepositoryItem(nullptr);
        check->SetAccessFlags(0x01);
    }
    EXPECT_EQ(check->GetAccessFlags(), 0x01);
}

// ---- options from a form --------------------------------------------------------------

TEST(GridForms, OptionsAFormDoesNotMentionKeepTheFamilysDefaults)
{
    registerAll();
    // colQuiet sets only a caption and a field name, and colLoud sets two options. The card row
    // sets nothing. The level names its view by object name, and a second grid asks for the
    // standard look and feel.
    const QByteArray form = R"({ "name": "frm", "children": [
      { "class": "TkxGrid", "name": "grd", "children": [
        { "class": "TkxGridDBTableView", "name": "grdView", "children": [
          { "class": "TkxGridDBColumn", "name": "colQuiet",
            "properties": { "Caption": "Quiet", "DataBinding": { "FieldName": "a" } } },
          { "class": "TkxGridDBColumn", "name": "colLoud",
            "properties": { "Options": { "Filtering": true, "ShowEditButtons": "isebAlways" } } }
        ] },
        { "class": "TkxGridDBCardView", "name": "grdCards", "children": [
          { "class": "TkxGridDBCardViewRow", "name": "rowQuiet" } ] },
        { "class": "TkxGridLevel", "name": "grdLevel",
          "properties": { "GridView": "grdView" } }
      ] },
      { "class": "TkxGrid", "name": "grdStandard",
        "properties": { "LookAndFeel": { "Kind": "lfStandard" } } }
    ] })";
    QWidget root;
    // Builds the objects under root. Every child is looked up by object name afterwards.
    tk::FormLoader::loadJson(form, &root, {});
    auto* quiet = root.findChild<TkxGridDBColumn*>("colQuiet");
    auto* loud = root.findChild<TkxGridDBColumn*>("colLoud");
    auto* row = root.findChild<TkxGridDBCardViewRow*>("rowQuiet");
    ASSERT_TRUE(quiet && loud && row);
    // A column the form leaves alone has the family's defaults: no filtering, no MRU list and edit
    // buttons never. Sorting keeps the toolkit's default of true.
    EXPECT_FALSE(quiet->kxOptions()->Filtering());
    EXPECT_FALSE(quiet->kxOptions()->FilteringMRUItemsList());
    EXPECT_EQ(quiet->kxOptions()->ShowEditButtons(), tk::GridEnum::isebNever);
    EXPECT_TRUE(quiet->kxOptions()->Sorting()); // the toolkit's default
    EXPECT_EQ(quiet->kxDataBinding()->FieldName(), "a");
    EXPECT_TRUE(loud->kxOptions()->Filtering());
    EXPECT_EQ(loud->kxOptions()->ShowEditButtons(), tk::GridEnum::isebAlways);
    // The card row also has filtering off, but its edit buttons are isebDefault, unlike the
    // columns' isebNever.
    EXPECT_FALSE(row->kxOptions()->Filtering());
    EXPECT_FALSE(row->kxOptions()->FilteringMRUItemsList());
    EXPECT_EQ(row->kxOptions()->ShowEditButtons(), tk::GridEnum::isebDefault);
    auto* grd = root.findChild<TkxGrid*>("grd");
    // The level's "GridView" string is resolved to the view object, and that view becomes the
    // grid's active view.
    EXPECT_EQ(grd->ActiveView(), root.findChild<TkxGridDBTableView*>("grdView"));
    EXPECT_EQ(quiet->GridView(), grd->ActiveView());
    // A kind given in the form replaces the flat kind a new family grid starts with.
    EXPECT_EQ(root.findChild<TkxGrid*>("grdStandard")->LookAndFeel()->Kind(),
              tk::LookAndFeel::lfStandard);
}

// ---- controllers ----------------------------------------------------------------------

TEST(GridControllers, SelectAllCallsTheHandlerBeforeSelecting)
{
    PlainTable t;
    // Editing is off, so a click selects a row instead of opening an editor. Multi-select lets
    // Ctrl+A select every row.
    t.view->OptionsData()->SetEditing(false); // a list to select rows of, no cell editors
    t.view->OptionsSelection()->SetMultiSelect(true);
    auto* controller = static_cast<TkxGridTableController*>(t.view->Controller());
    QList<int> selectedAtCall;
    QObject* sender = nullptr;
    int calls = 0;
    // Records the sender and the selection as they are at the moment of the call.
    controller->SetOnSelectAll([&](QObject* s) {
        ++calls;
        sender = s;
        selectedAtCall = t.view->selectedRows();
    });
    // Row 2 is selected by the click before Ctrl+A. The handler runs once, sees only {2}, and all
    // five rows are selected afterwards, so the handler runs before the selection is made.
    QTest::mouseClick(t.site()->viewport(), Qt::LeftButton, {}, t.cellCenter(2, 0));
    QTest::keyClick(t.site(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sender, controller);
    EXPECT_EQ(selectedAtCall, QList<int>{2});
    EXPECT_EQ(t.view->selectedRows(), (QList<int>{0, 1, 2, 3, 4}));
}

// Hides any tip and sends a synthetic ToolTip help event to the viewport. sendEvent returns after
// the handling, so the result says at once whether a non-empty tip is up.
bool hintShownOver(tk::GridTableSite* site, const QPoint& pos)
{
    QToolTip::hideText();
    QHelpEvent e(QEvent::ToolTip, pos, site->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(site->viewport(), &e);
    return QToolTip::isVisible() && !QToolTip::text().isEmpty();
}

TEST(GridControllers, NoHintWhileTheApplicationIsInactive)
{
    // A grid that is a window of its own: the toolkit's rule alone would
    // allow its hints whether or not the application is active.
    registerAll();
    // The same grid is built once with the family class and once with the toolkit class, to
    // compare the two hint rules.
    for (const bool family : {true, false}) {
        SCOPED_TRACE(family ? "TkxGrid" : "tk::Grid");
        // The grid has no parent, so it is its own window. It is destroyed at the end of each
        // pass.
        std::unique_ptr<tk::Grid> grid(family ? new TkxGrid : new tk::Grid);
        auto* view = static_cast<tk::GridTableView*>(
            grid->CreateView(family ? viewOf<TkxGridTableView>() : viewOf<tk::GridTableView>()));
        auto* col = view->CreateColumn();
        // The cell is 40 px wide and the text is long, so the cell cannot show the text in full
        // and a hint is due.
        col->SetWidth(40);
        view->DataController()->SetRecordCount(1);
        view->DataController()->SetValue(0, col, QStringLiteral("a text far too long to fit"));
        grid->Levels()->Add()->SetGridView(view);
        grid->resize(200, 120);
        grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
        auto* site = grid->findChild<tk::GridTableSite*>();
        const QPoint cell = site->visualRect(site->model()->index(0, 0)).center();

        // While the grid's window is active, both grids show the hint.
        QApplication::setActiveWindow(grid.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(grid.get()));
        EXPECT_TRUE(hintShownOver(site, cell));
        // A hint that is up goes when the application is left.
        QApplication::setActiveWindow(nullptr);
        if (family) {
            EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        }
        EXPECT_EQ(hintShownOver(site, cell), !family);
        QToolTip::hideText();
    }
}

TEST(GridFocus, GridHandlersRunBeforeTheStandardEnterAndExit)
{
    registerAll();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    layout->addWidget(edit);
    auto* grid = new TkxGrid(&window);
    layout->addWidget(grid);
    auto* view = grid->CreateView(viewOf<TkxGridTableView>());
    grid->Levels()->Add()->SetGridView(view);
    QStringList log;
    // The setters store handlers that log only when the sender is the grid. The signals log their
    // own names, so the log shows the order of the two.
    grid->SetOnGridEnter([&](QObject* s) { log << (s == grid ? "OnGridEnter" : "?"); });
    grid->SetOnGridExit([&](QObject* s) { log << (s == grid ? "OnGridExit" : "?"); });
    QObject::connect(grid, &tk::Grid::OnEnter, [&] { log << "OnEnter"; });
    QObject::connect(grid, &tk::Grid::OnExit, [&] { log << "OnExit"; });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The focus starts in the edit, so the click in the grid is an entry and the click on the edit
    // is an exit.
    edit->setFocus();
    QTest::mouseClick(grid->findChild<tk::GridTableSite*>()->viewport(), Qt::LeftButton);
    EXPECT_EQ(log, (QStringList{"OnGridEnter", "OnEnter"}));
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(log, (QStringList{"OnGridEnter", "OnEnter", "OnGridExit", "OnExit"}));
    // The interface reads and writes the same handler as the grid's own methods: clearing it
    // through the interface empties GetOnGridEnter.
    auto* events = kxQueryInterface<IkxGridEvents>(grid);
    ASSERT_NE(events, nullptr);
    EXPECT_TRUE(bool(events->GetOnGridEnter()));
    events->SetOnGridEnter({});
    EXPECT_FALSE(bool(grid->GetOnGridEnter()));
}

// The controls that report the focus entering and leaving them: the grid
// (with its own handlers) and the group box. Each case is a move of the
// focus and whether it crosses the control's border inside its window.
TEST(GridFocus, EnterAndExitOnlyWhenTheFocusCrossesTheControlInsideItsWindow)
{
    // Each pass builds a fresh window with an edit, the control under test and a second top-level
    // window.
    registerAll();
    for (const bool grid : {true, false}) {
        SCOPED_TRACE(grid ? "TkxGrid" : "TkxGroupBox");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* outside = new QLineEdit(&window);
        outside->setObjectName("outside");
        layout->addWidget(outside);
        QWidget* control = nullptr;
        QWidget* inner = nullptr;
        QStringList log;
        // For the grid, the inner widget is its table site, which is looked up after the window is
        // shown. For the group box, it is an edit placed inside the box.
        if (grid) {
            auto* g = new TkxGrid(&window);
            auto* view = g->CreateView(viewOf<TkxGridTableView>());
            g->Levels()->Add()->SetGridView(view);
            g->SetOnGridEnter([&](QObject*) { log << "enter"; });
            g->SetOnGridExit([&](QObject*) { log << "exit"; });
            control = g;
        } else {
            auto* box = new TkxGroupBox(&window);
            auto* boxLayout = new QVBoxLayout(box);
            inner = new QLineEdit(box);
            boxLayout->addWidget(inner);
            QObject::connect(box, &tk::CustomGroupBox::OnEnter, [&] { log << "enter"; });
            QObject::connect(box, &tk::CustomGroupBox::OnExit, [&] { log << "exit"; });
            control = box;
        }
        layout->addWidget(control);
        // A second top-level window with a focusable edit, to take the activation away and give it
        // back.
        QWidget other; // another top-level window of the application
        new QLineEdit(&other);
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The focus starts outside the control, so the first step is an entry.
        outside->setFocus();
        if (grid)
            inner = control->findChild<tk::GridTableSite*>();
        ASSERT_NE(inner, nullptr);

        struct Step
        {
            const char* what;
            std::function<void()> act;
            QStringList logAfter;
        };
        // The log builds up across the steps. Only the move into the control and the move out to
        // the edit beside it add entries. A modal box, a switch to another window and leaving the
        // application add nothing, whether the focus is inside or outside.
        const std::vector<Step> steps = {
            {"into the control", [&] { inner->setFocus(Qt::TabFocusReason); }, {"enter"}},
            {"a message box comes and goes",
             [&] {
                 // QMessageBox::information blocks until its box is closed; answer is alive for
                 // the whole call.
                 DialogAnswerer answer;
                 QMessageBox::information(&window, "Note", "A message");
             },
             {"enter"}},
            {"another window is activated and left again",
             [&] {
                 QApplication::setActiveWindow(&other);
                 EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
                 QApplication::setActiveWindow(&window);
                 EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
             },
             {"enter"}},
            {"the application is left and entered again",
             [&] {
                 QApplication::setActiveWindow(nullptr);
                 QApplication::processEvents();
                 QApplication::setActiveWindow(&window);
                 EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
             },
             {"enter"}},
            {"out to a control beside it",
             [&] { outside->setFocus(Qt::TabFocusReason); },
             {"enter", "exit"}},
            {"a message box while outside",
             [&] {
                 DialogAnswerer answer;
                 QMessageBox::information(&window, "Note", "A message");
             },
             {"enter", "exit"}},
        };
        for (const Step& st : steps) {
            SCOPED_TRACE(st.what);
            st.act();
            QApplication::processEvents();
            // The logs are compared as joined strings, so a failure prints both sequences
            // readably.
            EXPECT_EQ(log.join(' ').toStdString(), st.logAfter.join(' ').toStdString());
        }
    }
}

TEST(GridFocus, AGridDestroyedWithTheFocusRunsNoHandlerOnItself)
{
    registerAll();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLineEdit(&window));
    auto* grid = new TkxGrid(&window);
    layout->addWidget(grid);
    auto* view = grid->CreateView(viewOf<TkxGridTableView>());
    grid->Levels()->Add()->SetGridView(view);
    QStringList log;
    // Logs the grid's exit handler, its OnExit signal and the view's focused-record signal. None
    // of them may run while the grid is being destroyed.
    grid->SetOnGridExit([&](QObject*) { log << "OnGridExit"; });
    QObject::connect(grid, &tk::Grid::OnExit, [&] { log << "OnExit"; });
    QObject::connect(view, &tk::CustomGridView::OnFocusedRecordChanged,
                     [&] { log << "OnFocusedRecordChanged"; });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    grid->findChild<tk::GridTableSite*>()->setFocus();
    // The focus must be inside the grid, so that deleting it takes the focus away.
    ASSERT_TRUE(grid->isAncestorOf(QApplication::focusWidget()));
    delete grid;
    EXPECT_EQ(log, QStringList{});
}

// ---- options the console's lists rely on -------------------------------------------

TEST(GridOptions, SelectionIsDrawnByCellSelectInvertSelectAndHideSelection)
{
    PlainTable t;
    // The outside edit gives a place to move the focus to. Waiting for activation lets the focus
    // moves that follow take effect.
    QLineEdit* outside = t.addControlOutside();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&t.window));
    auto* site = t.site();
    auto* sel = t.view->OptionsSelection();
    // Whether a cell's background is nearer the highlight than the base colour.
    const auto lit = [&](int row, int col) {
        const QImage img = site->viewport()->grab().toImage();
        const QRect r = site->visualRect(site->model()->index(row, col));
        const QColor c = img.pixelColor(r.right() - 3, r.top() + 3);
        const auto distance = [&c](const QColor& to) {
            return std::abs(c.red() - to.red()) + std::abs(c.green() - to.green()) +
                   std::abs(c.blue() - to.blue());
        };
        return distance(site->palette().color(QPalette::Highlight)) <
               distance(site->palette().color(QPalette::Base));
    };
    struct Case
    {
        bool cellSelect, invertSelect, hideSelection, gridFocused;
        bool focusedCellLit, restOfRowLit;
    };
    // Trace: CellSelect with InvertSelect lights the row but not the focused cell. Without
    // InvertSelect only the focused cell is lit. Without CellSelect the whole row is lit. Losing
    // the focus hides the selection only when HideSelection is set.
    const Case cases[] = {
        {true, true, false, true, false, true},  // the row lit, the focused cell inverted
        {true, false, false, true, true, false}, // the focused cell alone
        {false, true, false, true, true, true},  // the whole row
        {true, true, false, false, false, true}, // still shown without the focus
        {true, true, true, false, false, false}, // hidden without the focus
        {true, true, true, true, false, true},   // shown with it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "CellSelect " << c.cellSelect << ", InvertSelect " << c.invertSelect
                     << ", HideSelection " << c.hideSelection << ", focused " << c.gridFocused);
        sel->SetCellSelect(c.cellSelect);
        sel->SetInvertSelect(c.invertSelect);
        sel->SetHideSelection(c.hideSelection);
        // Each case focuses row 2, column 0; row 1 is never part of the selection.
        site->setCurrentIndex(site->model()->index(2, 0));
        if (c.gridFocused)
            site->setFocus();
        else
            outside->setFocus();
        EXPECT_EQ(lit(2, 0), c.focusedCellLit);
        EXPECT_EQ(lit(2, 1), c.restOfRowLit);
        EXPECT_FALSE(lit(1, 1));
    }
}

TEST(GridOptions, AClickEditsAtOnceWithImmediateEditorAndTabLeavesWithoutFocusCellOnTab)
{
    for (const bool immediate : {true, false}) {
        SCOPED_TRACE(immediate ? "ImmediateEditor" : "no ImmediateEditor");
        PlainTable t;
        QLineEdit* outside = t.addControlOutside();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&t.window));
        t.view->OptionsBehavior()->SetImmediateEditor(immediate);
        auto* site = t.site();
        // Deferred deletes are flushed first, so a closed editor waiting for deletion is not
        // counted. An editor counts as open when a visible child named "inplaceEditor" exists.
        const auto editorOpen = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            auto* e = site->findChild<tk::CustomEdit*>("inplaceEditor");
            return e && e->isVisible();
        };
        // Escape, and the events a user's next click comes after.
        const auto escape = [] {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QCoreApplication::processEvents();
        };
        // A click on a cell that is not the focused one.
        QTest::mouseClick(site->viewport(), Qt::LeftButton, {}, t.cellCenter(3, 0));
        EXPECT_EQ(editorOpen(), immediate);
        escape();
        // A second click on it, now focused, edits it either way.
        QTest::mouseClick(site->viewport(), Qt::LeftButton, {}, t.cellCenter(3, 0));
        EXPECT_TRUE(editorOpen());
        escape();
        // The same for a tick.
        const QModelIndex tick = site->model()->index(1, 1);
        // Trace for the tick, which starts false. With ImmediateEditor the first click sets it
        // true and the second sets it false. Without it, the first click only focuses the cell and
        // the second sets it true. Either way the final value is !immediate, and no editor stays
        // open.
        QTest::mouseClick(site->viewport(), Qt::LeftButton, {}, t.cellCenter(1, 1));
        EXPECT_EQ(tick.data(Qt::EditRole), QVariant(immediate));
        QTest::mouseClick(site->viewport(), Qt::LeftButton, {}, t.cellCenter(1, 1));
        EXPECT_EQ(tick.data(Qt::EditRole), QVariant(!immediate));
        EXPECT_FALSE(editorOpen());

        // Tab moves on to the next control, or with FocusCellOnTab to the next cell.
        site->setFocus();
        site->setCurrentIndex(site->model()->index(4, 0));
        QTest::keyClick(site, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), outside);
        // With FocusCellOnTab, Tab stays in the grid and moves to column 1 of the same row.
        t.view->OptionsBehavior()->SetFocusCellOnTab(true);
        site->setFocus();
        QTest::keyClick(site, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), site);
        EXPECT_EQ(site->currentIndex(), site->model()->index(4, 1));
    }
}

// ---- the model --------------------------------------------------------------------

TEST(GridModel, TableModelKeepsItsContractThroughChanges)
{
    // 20 records. The tester checks the model after every change below, and in Fatal mode a
    // contract breach ends the process.
    PlainTable t(20);
    auto* model = t.site()->gridModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    tk::DataController* dc = t.view->DataController();
    // The appended record gets index 20, after records 0 to 19.
    dc->AppendRecord();
    dc->SetValue(20, t.name, QStringLiteral("zz"));
    // The sort by name with true puts "zz" before every "row ..." value, at row 0.
    dc->SetSortItem(t.name, true);
    EXPECT_EQ(model->index(0, 0).data().toString(), "zz");
    // Hiding the name column leaves one model column.
    t.name->SetVisible(false);
    EXPECT_EQ(model->columnCount(), 1);
    t.name->SetVisible(true);
    // The filter on "zz" leaves that one record. Clearing it restores 21 records, and deleting
    // record 3 leaves 20.
    dc->SetFilter(t.name, QStringLiteral("zz"));
    EXPECT_EQ(model->rowCount(), 1);
    dc->SetFilter(nullptr, {});
    dc->DeleteRecord(3);
    EXPECT_EQ(model->rowCount(), 20);
    // The header shows the column's caption.
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
}

// Work the user does not see: a width drag, a setting or one record's
// change keeps the model (no reset, which would drop an open editor and
// scroll back to the focused row); a record's change is one dataChanged.
TEST(GridModel, ResizingAndSettingsKeepTheModelAndARecordChangeIsOneRowChange)
{
    PlainTable t(20);
    auto* site = t.site();
    auto* model = site->gridModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);

    // An editor open in the name cell of row 3, with something typed.
    QTest::mouseClick(site->viewport(), Qt::LeftButton, {}, t.cellCenter(3, 0));
    QTest::keyClick(site, Qt::Key_F2);
    auto* editor = site->findChild<tk::CustomEdit*>("inplaceEditor");
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor->focusProxy(), "x");
    const QString typed = editor->Text();

    // A width drag on the header border of the name column.
    QHeaderView* header = site->horizontalHeader();
    // The last pixel of section 0 in header viewport coordinates. Dragging it 30 px right takes
    // the name column from its width of 60 to 90.
    const int border = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(border, 5));
    QTest::mouseMove(header->viewport(), QPoint(border + 30, 5));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(border + 30, 5));
    EXPECT_EQ(t.name->Width(), 90);
    // Settings of the view and of an item.
    t.tick->SetWidth(50);
    EXPECT_EQ(header->sectionSize(1), 50);
    t.tick->SetCaption("Ticked");
    t.view->OptionsView()->SetGridLines(false);
    t.view->OptionsBehavior()->SetIncSearch(true);
    // None of the changes above reset the model: the same editor is still open with its text, and
    // it gets the focus back within 1 s.
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(site->findChild<tk::CustomEdit*>("inplaceEditor"), editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->Text(), typed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->focusProxy()->hasFocus(); }, 1000));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Ticked");

    // One record changed by code: one dataChanged, for its row.
    changes.clear();
    // Arguments 0 and 1 of dataChanged are the top-left and bottom-right indexes. Both are in row
    // 7, so the change covers that one row.
    t.view->DataController()->SetValue(7, t.tick, true);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 7);
    EXPECT_EQ(changes.at(0).at(1).toModelIndex().row(), 7);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(site->findChild<tk::CustomEdit*>("inplaceEditor"), editor);

    // A column shown or hidden changes the columns: that one is a reset.
    t.tick->SetVisible(false);
    EXPECT_EQ(resets.size(), 1);
}

TEST(GridViews, AViewDestroyedWithAnOpenEditorRunsNoHandlerOnItself)
{
    PlainTable t;
    QStringList log;
    QObject::connect(t.view, &tk::CustomGridView::OnFocusedRecordChanged,
                     [&] { log << "OnFocusedRecordChanged"; });
    QObject::connect(t.view, &tk::CustomGridView::layoutUpdated, [&] { log << "layoutUpdated"; });
    auto* site = t.site();
    // The click focuses record 2. The log is cleared afterwards, so only what follows is counted.
    QTest::mouseClick(site->viewport(), Qt::LeftButton, {}, t.cellCenter(2, 0));
    log.clear();
    QTest::keyClick(site, Qt::Key_F2);
    auto* editor = site->findChild<tk::CustomEdit*>("inplaceEditor");
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor->focusProxy(), "typed");
    // Deletion plus the flush of deferred deletes logs nothing. The grid is left with no active
    // view and no table site.
    delete t.view;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(log, QStringList{});
    EXPECT_EQ(t.grid->ActiveView(), nullptr);
    EXPECT_EQ(t.grid->findChild<tk::GridTableSite*>(), nullptr);
}

TEST(GridViews, CardAndChartViewsShowTheirRecords)
{
    registerAll();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* cards = new TkxGrid(&window);
    auto* chart = new TkxGrid(&window);
    layout->addWidget(cards);
    layout->addWidget(chart);
    // One row captioned "User" with three records, user0 to user2.
    auto* cv = static_cast<tk::GridCardView*>(cards->CreateView(viewOf<TkxGridCardView>()));
    auto* row = cv->CreateRow();
    row->SetCaption(QStringLiteral("User"));
    cv->DataController()->SetRecordCount(3);
    for (int r = 0; r < 3; ++r)
        cv->DataController()->SetValue(r, row, QStringLiteral("user%1").arg(r));
    cards->Levels()->Add()->SetGridView(cv);
    // A chart with two categories and one series holding 1 and 3.
    auto* ch = static_cast<tk::GridChartView*>(chart->CreateView(viewOf<TkxGridChartView>()));
    ch->SetCategories({"a", "b"});
    ch->CreateSeries()->SetValues({1, 3});
    chart->Levels()->Add()->SetGridView(ch);
    window.resize(500, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* site = cards->findChild<tk::GridCardSite*>();
    ASSERT_NE(site, nullptr);
    // A click on card 2 focuses record 2, and the Left key then moves to record 1.
    QTest::mouseClick(site->viewport(), Qt::LeftButton, {}, site->cardRect(2).center());
    EXPECT_EQ(cv->DataController()->FocusedRowIndex(), 2);
    QTest::keyClick(site, Qt::Key_Left);
    EXPECT_EQ(cv->DataController()->FocusedRowIndex(), 1);
    EXPECT_NE(chart->findChild<tk::GridChartSite*>(), nullptr);
    // The series keeps its values: index 1 holds 3.
    EXPECT_EQ(ch->Series(0)->value(1), QVariant(3));
}

// A card view pages as a list does, and shows an item's content style.
TEST(GridViews, CardsPageByTheKeyboardAndShowTheContentStyle)
{
    registerAll();
    TkxGrid grid;
    auto* cv = static_cast<tk::GridCardView*>(grid.CreateView(viewOf<TkxGridCardView>()));
    // With a card width of 200 in a 460 px grid, the cards per line and the lines per page are
    // measured from the site, not assumed.
    cv->OptionsView()->SetCardWidth(200);
    auto* user = static_cast<TkxGridCardViewRow*>(cv->CreateRow());
    user->SetCaption("User");
    tk::DataController* dc = cv->DataController();
    dc->SetRecordCount(40);
    for (int r = 0; r < 40; ++r)
        dc->SetValue(r, user, QStringLiteral("user%1").arg(r));
    // A mandatory row with a red highlight, as an access manager would set it.
    TkxStyle red;
    red.SetColor(tk::rgbColor(255, 0, 0));
    // The same mandatory setup as the table case, now on a card row.
    user->SetMandatoryStyle(&red);
    user->SetAccessFlags(afVisible | afMandatory);
    grid.Levels()->Add()->SetGridView(cv);
    grid.resize(460, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    auto* site = grid.findChild<tk::GridCardSite*>();
    // Record 0 is focused, so card 1 is drawn unselected.
    QTest::mouseClick(site->viewport(), Qt::LeftButton, {}, site->cardRect(0).center());
    ASSERT_EQ(dc->FocusedRowIndex(), 0);

    // The value of an unselected card is painted in the content colour.
    const QImage img = site->viewport()->grab().toImage();
    const QRect card = site->cardRect(1);
    EXPECT_EQ(img.pixelColor(card.right() - 6, card.top() + 8), QColor(255, 0, 0));

    // Cards per line and lines per page from the site's own layout.
    const int perLine = site->cardRect(1).y() == site->cardRect(0).y()
                            ? (site->cardRect(2).y() == site->cardRect(0).y() ? 3 : 2)
                            : 1;
    int lines = 0;
    // Counts the lines whose first card ends inside the viewport. page is the number of cards in
    // those lines.
    while (site->cardRect(lines * perLine).bottom() < site->viewport()->height())
        ++lines;
    ASSERT_GT(lines, 0);
    const int page = perLine * lines;
    struct Step
    {
        Qt::Key key;
        int focused;
    };
    // Trace with 40 records and, for example, 2 per line and 3 lines, so page = 6: 6, 12, 6, then
    // End to 39. PageDown stays at 39, PageUp goes to 33, Home to 0, and PageUp at 0 stays at 0.
    const Step steps[] = {{Qt::Key_PageDown, page}, {Qt::Key_PageDown, 2 * page},
                          {Qt::Key_PageUp, page},   {Qt::Key_End, 39},
                          {Qt::Key_PageDown, 39},   {Qt::Key_PageUp, 39 - page},
                          {Qt::Key_Home, 0},        {Qt::Key_PageUp, 0}};
    for (const Step& st : steps) {
        QTest::keyClick(site, st.key);
        EXPECT_EQ(dc->FocusedRowIndex(), st.focused)
            << QKeySequence(st.key).toString().toStdString();
        // The selection follows the focus and holds only the focused card.
        EXPECT_EQ(cv->selectedRows(), QList<int>{st.focused});
        // The focused card is scrolled into view.
        const QRect r = site->cardRect(st.focused);
        // The focused card is scrolled at least partly into view.
        EXPECT_TRUE(site->viewport()->rect().intersects(r));
    }

    // A value too long for its card has a hint, by the same rule as a cell.
    dc->SetValue(0, user, QStringLiteral("a user name far too long for the card it is shown on"));
    QApplication::setActiveWindow(&grid);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    const QRect first = site->cardRect(0);
    const QPoint value(first.right() - 10, first.top() + 10);
    QToolTip::hideText();
    // The help event goes to a point near the top-right of card 0. The tip shows the full value.
    QHelpEvent help(QEvent::ToolTip, value, site->viewport()->mapToGlobal(value));
    QApplication::sendEvent(site->viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "a user name far too long for the card it is shown on");
    QToolTip::hideText();
}

// Last: shut-down is for good in this process, and every other case needs
// the family registered.
TEST(GridShutDown, StartUpReplacesTheViewKindsAndShutDownRemovesThemForGood)
{
    // The view kind registry and the form class registry are checked together across start-up and
    // shut-down.
    auto& views = tk::GridViewRegistry::instance();
    // The toolkit's own kinds are there before the family starts (when this
    // case runs in a process of its own, as ctest runs it).
    if (!tk::ClassRegistry::instance().isRegistered("TkxGridLevel")) {
        ASSERT_TRUE(views.isRegistered(viewOf<tk::GridDBTableView>()));
    }
    // The second call must change nothing; the list below would show doubles otherwise.
    RegisterKxGrid();
    RegisterKxGrid(); // further initialisations do nothing

    // After start-up the registry holds exactly the family's eight kinds, in this order, with
    // these descriptions. The toolkit kinds are replaced rather than added to.
    QStringList got;
    for (const auto& e : views.entries())
        got << e.viewClass.name() + "=" + e.description;
    EXPECT_EQ(
        got, (QStringList{"TkxGridTableView=Table", "TkxGridBandedTableView=Banded Table",
                          "TkxGridCardView=Card View", "TkxGridChartView=Chart View",
                          "TkxGridDBTableView=DB Table", "TkxGridDBBandedTableView=DB Banded Table",
                          "TkxGridDBCardView=DB Card View", "TkxGridDBChartView=DB Chart View"}));
    auto& forms = tk::ClassRegistry::instance();
    for (const QString& c : formClasses)
        EXPECT_TRUE(forms.isRegistered(c)) << c.toStdString();
    // Each registered view class can also be created by name from a form.
    for (const auto& e : views.entries())
        EXPECT_TRUE(forms.isRegistered(e.viewClass.name())) << e.viewClass.name().toStdString();
    // The name without the family prefix is not a form class.
    EXPECT_FALSE(forms.isRegistered("GridDBTableView"));

    // Shut-down removes all sixteen view classes, the toolkit's eight and the family's eight,
    // empties the registry and drops every form class in formClasses.
    UnregisterKxGrid();
    const QList<tk::GridViewClass> sixteen = {
        viewOf<tk::GridTableView>(),   viewOf<tk::GridBandedTableView>(),
        viewOf<tk::GridCardView>(),    viewOf<tk::GridChartView>(),
        viewOf<tk::GridDBTableView>(), viewOf<tk::GridDBBandedTableView>(),
        viewOf<tk::GridDBCardView>(),  viewOf<tk::GridDBChartView>(),
        viewOf<TkxGridTableView>(),    viewOf<TkxGridBandedTableView>(),
        viewOf<TkxGridCardView>(),     viewOf<TkxGridChartView>(),
        viewOf<TkxGridDBTableView>(),  viewOf<TkxGridDBBandedTableView>(),
        viewOf<TkxGridDBCardView>(),   viewOf<TkxGridDBChartView>()};
    for (const auto& v : sixteen)
        EXPECT_FALSE(views.isRegistered(v)) << v.name().toStdString();
    EXPECT_EQ(views.Count(), 0);
    for (const QString& c : formClasses)
        EXPECT_FALSE(forms.isRegistered(c)) << c.toStdString();

    // Once per process: starting again brings nothing back.
    RegisterKxGrid();
    EXPECT_EQ(views.Count(), 0);
    EXPECT_FALSE(forms.isRegistered("TkxGridLevel"));
}

} // namespace
