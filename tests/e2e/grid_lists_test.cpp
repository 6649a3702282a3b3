// The window's two lists, loaded from the window's own form without its
// handlers, over the data module's two statements on the loopback test
// server: order and refresh of the sessions, the settings that leave no
// way to change them, the closed packages list, the tick path through the
// connection's transaction, the date column, incremental search and the
// focused-record notification. Writes screenshots of the two lists.
#include <DialogAnswerer.h>
#include <TestServer.h>
#include <kxCheckEdit.h>
#include <kxDatMod.h>
#include <kxEdit.h>
#include <kxGrid.h>

#include <tk/CustomEdit.h>
#include <tk/DataSource.h>
#include <tk/DateTimeFormat.h>
#include <tk/FormLoader.h>
#include <tk/GridCardSite.h>
#include <tk/GridTableModel.h>
#include <tk/GridTableSite.h>
#include <tk/StdControls.h>
#include <tk/db/Connection.h>
#include <tk/db/Query.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using kx::test::OdbcConnection;
using kx::test::TestServer;
using kx::test::TestServerOptions;

// Both scripts run when the server starts, in this order. Every expectation below on names such as
// bernd, hans, clara, gabi or Reports depends on the rows the sample script adds.
TestServerOptions withSample()
{
    TestServerOptions o;
    o.initScripts = {QStringLiteral("schema.sql"), TestServer::scriptPath("sample.sql")};
    return o;
}

// gtest builds a new fixture for each test, so each test gets its own server, connection, form and
// queries. Members are destroyed in reverse order of declaration: the form and its grids go before
// the queries, the queries before the connection, and the connection before the server.
class GridLists : public ::testing::Test
{
protected:
    // The order matters. Controls and standard classes are registered before the form is loaded,
    // and the data sources get their queries before the sessions query is opened, so the sessions
    // grid fills straight away.
    void SetUp() override
    {
        // Without a running server nothing else can connect, so the test stops here and prints the
        // server's start error.
        ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
        // Sessions are active for 70 seconds of the server's clock.
        ASSERT_TRUE(server.freezeClock());
        RegisterKxControls();
        RegisterKxGrid();
        conn.SetProtocol(QStringLiteral("mssql"));
        conn.SetHostName(QStringLiteral("127.0.0.1,%1").arg(server.port()));
        conn.SetDatabase(QStringLiteral("demo"));
        conn.SetUser(QStringLiteral("kx"));
        conn.SetPassword(QStringLiteral("secret"));
        // With autocommit off, every posted change stays in conn's transaction until Commit or
        // Rollback. The tick test depends on this, checking that the other connection sees nothing
        // before either call.
        conn.SetAutoCommit(false);
        conn.SetTransactIsolationLevel(tk::db::Connection::IsolationLevel::tiReadCommitted);
        conn.Connect();
        sessions.setConnection(&conn);
        sessions.SetSQL(QString::fromLatin1(TDM::SessionsSql));
        packages.setConnection(&conn);
        packages.SetSQL(QString::fromLatin1(TDM::PackagesSql));

        tk::registerStandardClasses();
        // The window's handlers do nothing here: the lists are under test.
        tk::FormLoader::Handlers handlers;
        // Only these names get a handler, and each one is bound to an empty function, so the
        // form's buttons, timer and radio button have no effect while the lists are tested.
        for (const char* name : {"edActiveDBPropertiesEditValueChanged", "btnRefreshClick",
                                 "Timer1Timer", "btnNormalClick", "btnDemandForTerminationClick",
                                 "btnTerminateWithTimeoutClick", "btnDemandForTerminationExclClick",
                                 "btnTerminateWithTimeoutExclClick", "rbtPackagesClick"})
            handlers.insert(QString::fromLatin1(name), [] {});
        tk::FormLoader::load(QStringLiteral(KX_MAIN_FORM), &form, handlers);
        grdData = form.findChild<TkxGrid*>("grdData");
        grdPackages = form.findChild<TkxGrid*>("grdPackages");
        dataView = form.findChild<TkxGridDBTableView*>("grdDataView");
        packagesView = form.findChild<TkxGridDBTableView*>("grdPackagesView");
        // If any of the four is missing from the form, the test stops here, before a null pointer
        // can be used.
        ASSERT_TRUE(grdData && grdPackages && dataView && packagesView);
        // As the window's creation handler does.
        form.findChild<tk::DataSource*>("srcData")->SetDataSet(&sessions);
        // The packages query is given to its source but not opened, so the packages list starts
        // empty until a test opens it.
        form.findChild<tk::DataSource*>("srcPackages")->SetDataSet(&packages);
        sessions.Open();
        form.show();
        // An active window is needed so that the simulated key presses reach the focused widget.
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // `other` is a second connection, separate from conn. Tests use it to change rows and to
        // read what has reached the server outside conn's transaction.
        ASSERT_TRUE(other.connect(server.connectionString()))
            << other.lastErrorText().toStdString();
    }

    // Returns the first table site found under the grid. Every helper below reads the model, the
    // viewport and the headers through it.
    tk::GridTableSite* site(TkxGrid* grid) const { return grid->findChild<tk::GridTableSite*>(); }
    // Reads the display text of every row, so a value comes out as the grid formats it. For
    // example, column 2 of the sessions list gives date text that tk::parseDateTime must read
    // back.
    QStringList column(TkxGrid* grid, int col) const
    {
        QStringList out;
        auto* m = site(grid)->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, col).data().toString();
        return out;
    }
    // Returns the centre of the cell's rectangle in viewport coordinates, for mouse clicks on the
    // viewport. It is only meaningful for a row that is scrolled into view.
    QPoint cell(TkxGrid* grid, int row, int col) const
    {
        return site(grid)->visualRect(site(grid)->model()->index(row, col)).center();
    }
    // qEnvironmentVariable returns an empty string when KX_BUILD_DIR is unset, and the path then
    // becomes /screenshots at the root of the file system. The result of save is not checked.
    void screenshot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("KX_BUILD_DIR") + "/screenshots";
        QDir().mkpath(dir);
        form.grab().save(dir + "/" + name);
    }
    // The package name is placed between single quotes in the statement, so it must not contain a
    // quote itself. A NULL column comes back as a null variant; a failed query gives the text
    // <error> instead, so a failure is not taken for NULL.
    QVariant otherSees(const QString& package)
    {
        auto v =
            other.scalar("SELECT pkgChanging FROM _Packages WHERE pkgUserName='" + package + "'");
        return v ? *v : QVariant(QStringLiteral("<error>"));
    }

    // The sample options are passed to the server's constructor, so the scripts have run before
    // SetUp checks that the server is running.
    TestServer server{withSample()};
    tk::db::Connection conn;
    tk::db::Query sessions;
    tk::db::Query packages;
    QWidget form;
    TkxGrid* grdData = nullptr;
    TkxGrid* grdPackages = nullptr;
    TkxGridDBTableView* dataView = nullptr;
    TkxGridDBTableView* packagesView = nullptr;
    OdbcConnection other;
};

TEST_F(GridLists, SessionsNewestFirstAndEachReopenShowsTheActiveOnes)
{
    // The sample has ten sessions inside the activity window at the frozen time.
    EXPECT_EQ(site(grdData)->model()->rowCount(), 10);
    const QStringList users = column(grdData, 0);
    EXPECT_EQ(users.first(), "bernd");
    EXPECT_EQ(column(grdData, 1).first(), "LAPTOP-BERND");
    EXPECT_FALSE(users.contains("hans")); // last sign of life two hours ago
    QList<QDateTime> starts;
    for (const QString& t : column(grdData, 2)) {
        // Each start time must parse from its displayed text, so an invalid value shows that the
        // grid's date format and tk::parseDateTime disagree.
        starts << tk::parseDateTime(t);
        EXPECT_TRUE(starts.back().isValid()) << t.toStdString();
    }
    // Each start must be no later than the one above it, which means newest first.
    for (int i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i - 1], starts[i]) << i;
    screenshot("grid_lists.png");

    // Expire clara, start a new session for zoe.
    ASSERT_TRUE(other.exec("UPDATE _AppSessions SET aseLastActivityTime = DATEADD(s, -71, "
                           "GETDATE()) WHERE aseUser = 'clara'"));
    ASSERT_TRUE(other.exec("INSERT INTO _AppSessions (aseUser, aseHostInfo, aseStartTime, "
                           "aseLastActivityTime) VALUES ('zoe', 'PC-ZOE', GETDATE(), GETDATE())"));
    // The query keeps the rows it fetched, so the server's change does not show until the query is
    // reopened.
    EXPECT_TRUE(column(grdData, 0).contains("clara")); // until the next reopening
    sessions.Close();
    EXPECT_EQ(site(grdData)->model()->rowCount(), 0);
    // Ten rows again: clara leaves and zoe joins, and zoe is on top as the newest start.
    sessions.Open();
    const QStringList after = column(grdData, 0);
    EXPECT_EQ(after.size(), 10);
    EXPECT_EQ(after.first(), "zoe");
    EXPECT_FALSE(after.contains("clara"));
}

TEST_F(GridLists, SessionsListOffersNoWayToEditSortFilterGroupMoveOrSize)
{
    auto* s = site(grdData);
    QHeaderView* header = s->horizontalHeader();
    // The first column is captured before any input, so every later comparison shows whether an
    // edit or a sort changed the rows.
    const QStringList before = column(grdData, 0);
    // Editing: double click, F2 and typing open nothing.
    QTest::mouseDClick(s->viewport(), Qt::LeftButton, {}, cell(grdData, 1, 0));
    QTest::keyClick(s, Qt::Key_F2);
    QTest::keyClicks(s, "x");
    // The grid's in-place editor carries this object name, and findChild searches the whole form
    // for it.
    EXPECT_EQ(form.findChild<QWidget*>("inplaceEditor"), nullptr);
    EXPECT_EQ(column(grdData, 0), before);
    // Sorting: a click on a header keeps the query's order.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 20, header->height() / 2));
    EXPECT_EQ(column(grdData, 0), before);
    EXPECT_FALSE(header->isSortIndicatorShown());
    // Sizing: dragging a column border changes nothing.
    const int border = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(border, 5));
    QTest::mouseMove(header->viewport(), QPoint(border + 40, 5));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(border + 40, 5));
    // The three widths are the form's own, unchanged by the drag.
    EXPECT_EQ(header->sectionSize(0), 93);
    EXPECT_EQ(header->sectionSize(1), 94);
    EXPECT_EQ(header->sectionSize(2), 122);
    EXPECT_FALSE(header->sectionsMovable());
    // The view's settings are checked for each of the three columns as well as through the input
    // above, so both the grid's behaviour and the items' flags are covered.
    for (int c = 0; c < 3; ++c) {
        const tk::CustomGridItem* item = s->gridModel()->itemAt(c);
        SCOPED_TRACE(item->Caption().toStdString());
        EXPECT_FALSE(item->CanEdit());
        EXPECT_FALSE(item->CanSort());
        EXPECT_FALSE(item->CanFilter());
        EXPECT_FALSE(item->CanMove());
        EXPECT_FALSE(item->CanHorzSize());
        EXPECT_FALSE(s->gridModel()->flags(s->model()->index(0, c)).testFlag(Qt::ItemIsEditable));
    }
    // The view has a key field, which the sort test relies on to find the focused session again
    // after a reopening.
    EXPECT_EQ(dataView->kxDataController()->KeyFieldNames(), "aseID");
    EXPECT_FALSE(dataView->OptionsData()->Inserting());
    EXPECT_FALSE(dataView->OptionsData()->Deleting());
    // No group-by box, the row indicator at the left edge.
    EXPECT_FALSE(s->groupByBox()->isVisible());
    EXPECT_TRUE(s->verticalHeader()->isVisible());
    EXPECT_FALSE(dataView->OptionsView()->FocusRect());
    EXPECT_EQ(grdData->LookAndFeel()->Kind(), tk::LookAndFeel::lfFlat);
}

TEST_F(GridLists, PackagesListShowsOnlyItsThreeHeadersAndTakesNoInput)
{
    auto* s = site(grdPackages);
    ASSERT_NE(s, nullptr);
    // Both the grid and its site are checked because a site could in principle be enabled on its
    // own. Here the form leaves the whole list disabled.
    EXPECT_FALSE(grdPackages->isEnabled());
    EXPECT_FALSE(s->isEnabled());
    EXPECT_EQ(s->model()->rowCount(), 0);
    QStringList headers;
    for (int c = 0; c < s->model()->columnCount(); ++c)
        headers << s->model()->headerData(c, Qt::Horizontal).toString();
    // The tick column has an empty caption.
    EXPECT_EQ(headers, (QStringList{"", "Name", "File"}));
    EXPECT_EQ(s->horizontalHeader()->sectionSize(0), 30);
    // Its settings: no key, no inserting or deleting, no filtering or
    // grouping, the indicator; a tick column of at least 30 that shows its
    // boxes always and neither sizes nor moves.
    EXPECT_EQ(packagesView->kxDataController()->KeyFieldNames(), "");
    // Editing is on in the view, so what keeps the list from taking input is the grid being
    // disabled.
    EXPECT_TRUE(packagesView->OptionsData()->Editing());
    EXPECT_FALSE(packagesView->OptionsData()->Inserting());
    EXPECT_FALSE(packagesView->OptionsData()->Deleting());
    EXPECT_FALSE(packagesView->OptionsCustomize()->ColumnFiltering());
    EXPECT_FALSE(packagesView->OptionsCustomize()->ColumnGrouping());
    EXPECT_FALSE(packagesView->OptionsView()->GroupByBox());
    EXPECT_TRUE(packagesView->OptionsView()->Indicator());
    const tk::CustomGridItem* tick = s->gridModel()->itemAt(0);
    EXPECT_EQ(tick->property("MinWidth").toInt(), 30);
    EXPECT_EQ(tick->Options()->ShowEditButtons(), tk::GridEnum::isebAlways);
    EXPECT_FALSE(tick->CanHorzSize());
    EXPECT_FALSE(tick->CanMove());
    // Even with rows, a disabled list takes no tick.
    packages.Open();
    ASSERT_GT(s->model()->rowCount(), 2);
    const QVariant before = s->model()->index(2, 0).data(Qt::EditRole);
    QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, cell(grdPackages, 2, 0));
    QTest::keyClick(s, Qt::Key_Space);
    EXPECT_EQ(s->model()->index(2, 0).data(Qt::EditRole), before);
    // Browse state shows that no edit was started, which covers the data set as well as the
    // displayed value.
    EXPECT_EQ(packages.state(), tk::db::Query::State::dsBrowse);
}

// Records the state each tick box is drawn with. Fusion draws a box of an
// enabled state in a disabled palette much like a disabled one; native
// styles do not, so the state itself is what counts.
class TickRecorder : public QProxyStyle
{
public:
    // Only checkbox indicators are recorded, and drawing is always passed on to the base style, so
    // the list looks the same as it would without the recorder.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_IndicatorCheckBox)
            enabled << option->state.testFlag(State_Enabled);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    // The field is mutable because drawPrimitive is const.
    mutable QList<bool> enabled;
};

TEST_F(GridLists, TicksOfTheDisabledPackagesListLookDisabled)
{
    packages.Open();
    auto* s = site(grdPackages);
    ASSERT_GT(s->model()->rowCount(), 1);
    // setStyle does not take ownership of the style. Making the site its parent ties the
    // recorder's lifetime to the site.
    auto* recorder = new TickRecorder; // the widget's style from now on, not owned by it
    recorder->setParent(s);
    s->setStyle(recorder);
    ASSERT_FALSE(grdPackages->isEnabled());
    // repaint paints synchronously, so the recorder has its entries before the assertion below.
    s->viewport()->repaint();
    ASSERT_FALSE(recorder->enabled.isEmpty());
    EXPECT_FALSE(recorder->enabled.contains(true)) << "a live tick in the disabled list";
    screenshot("grid_lists_packages_disabled.png");
    recorder->enabled.clear();
    // Enabling the grid must turn every box into the enabled state. The list is cleared first so
    // that only states from this paint are counted.
    grdPackages->setEnabled(true);
    s->viewport()->repaint();
    ASSERT_FALSE(recorder->enabled.isEmpty());
    EXPECT_FALSE(recorder->enabled.contains(false));
    // Going back to the application's style before the site deletes the recorder keeps the widget
    // from drawing with a deleted style.
    s->setStyle(nullptr);
}

TEST_F(GridLists, ATickIsPostedUncommittedAndEndsWithTheTransaction)
{
    // The commit case comes first and sets the flag back to NULL at its end, so the rollback case
    // starts from the same null flag.
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        grdPackages->setEnabled(true);
        packages.Open();
        auto* s = site(grdPackages);
        const QStringList names = column(grdPackages, 1);
        // Reports is looked up by name rather than by a fixed row, because only the name is known
        // to be in the sample.
        const int reports = int(names.indexOf("Reports"));
        ASSERT_GE(reports, 0);
        // A null flag shows an unticked box.
        const QModelIndex tick = s->model()->index(reports, 0);
        // The flag starts as NULL, and the null style below draws it as an unticked box.
        ASSERT_TRUE(tick.data(Qt::EditRole).isNull());
        auto* check =
            qobject_cast<TkxCheckBoxProperties*>(s->gridModel()->itemAt(0)->GetProperties());
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->NullStyle(), tk::EditEnum::nssUnchecked);
        EXPECT_EQ(QueryAccessFlags(check), DefaultAccessFlags);

        // A single click toggles NULL to true. Browse state straight after shows that the change
        // was posted at once rather than left in an open edit.
        QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, cell(grdPackages, reports, 0));
        EXPECT_EQ(tick.data(Qt::EditRole), QVariant(true));
        EXPECT_EQ(packages.state(), tk::db::Query::State::dsBrowse); // posted at once
        // The name column is read-only.
        QTest::mouseDClick(s->viewport(), Qt::LeftButton, {}, cell(grdPackages, reports, 1));
        EXPECT_EQ(form.findChild<QWidget*>("inplaceEditor"), nullptr);
        // The row is posted, but conn's transaction is still open, so the other connection still
        // reads NULL.
        EXPECT_TRUE(otherSees("Reports").isNull()); // not committed

        if (commit)
            conn.Commit();
        else
            conn.Rollback();
        // The commit case expects 1, the server's text for the true flag. After a rollback the
        // flag is NULL again.
        const QVariant seen = otherSees("Reports");
        if (commit)
            EXPECT_EQ(seen.toString(), "1");
        else
            EXPECT_TRUE(seen.isNull()) << seen.toString().toStdString();
        // Refresh fetches again over conn, so the ticked row keeps its tick only when the change
        // was committed.
        packages.Refresh();
        EXPECT_EQ(s->model()->index(reports, 0).data(Qt::EditRole).isNull(), !commit);
        if (commit) {
            // Back to null for the next case, committed.
            ASSERT_TRUE(other.exec("UPDATE _Packages SET pkgChanging = NULL WHERE "
                                   "pkgUserName = 'Reports'"));
        }
        // Closing empties the list before the next case opens it again.
        packages.Close();
        EXPECT_EQ(s->model()->rowCount(), 0);
    }
    // The loop ends with the query closed, so it is reopened for the screenshot of the enabled
    // list.
    grdPackages->setEnabled(true);
    packages.Open();
    screenshot("grid_lists_packages_open.png");
}

TEST_F(GridLists, StartTimeShowsDateAndTimeAndTheDateSwitchFollowsTheGetTextHandler)
{
    auto* s = site(grdData);
    tk::CustomGridItem* start = s->gridModel()->itemAt(2);
    // The first row's raw value is kept, so both the cell's text and, later, the editor's text can
    // be compared with tk::dateTimeText of the same value.
    const QDateTime value = s->model()->index(0, 2).data(Qt::EditRole).toDateTime();
    ASSERT_TRUE(value.isValid());
    EXPECT_EQ(s->model()->index(0, 2).data().toString(), tk::dateTimeText(value));
    auto* date = qobject_cast<TkxDateEditProperties*>(start->GetProperties());
    ASSERT_NE(date, nullptr);
    EXPECT_TRUE(date->ShowTime());
    EXPECT_TRUE(date->SaveTime());
    EXPECT_EQ(QueryAccessFlags(date), DefaultAccessFlags);
    // The focused-state flag is read after a paint, because a paint is where the grid sets it.
    s->viewport()->repaint();
    EXPECT_TRUE(date->UseFocusedState());

    // The handler ignores its second argument and prefixes the value's own text, so the result is
    // easy to recognise in the cell and in the editor.
    tk::DataField::of(&sessions, "aseStartTime")->SetOnGetText([](const QVariant& v, bool) {
        return "at " + v.toString();
    });
    // Setting the flag to true by hand does not stick. The next paint sets it to false again while
    // the field has a get-text handler.
    date->SetUseFocusedState(true);
    s->viewport()->repaint(); // the next paint re-evaluates
    EXPECT_FALSE(date->UseFocusedState());
    EXPECT_TRUE(s->model()->index(0, 2).data().toString().startsWith("at "));
    // A focused in-place editor of the cell (editing let on for this) shows
    // the field's own text while the handler is there, the date otherwise.
    dataView->OptionsData()->SetEditing(true);
    // The helper opens the editor on row 0 of the date column with a click and F2, and reads its
    // text. It then closes the editor with Escape and sends deferred deletes, so the closed editor
    // is gone before the check and the next call starts clean.
    const auto editorText = [&] {
        QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, cell(grdData, 0, 2));
        QTest::keyClick(s, Qt::Key_F2);
        auto* editor = form.findChild<tk::CustomEdit*>("inplaceEditor");
        const QString text = editor ? editor->Text() : QStringLiteral("<no editor>");
        if (editor) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_EQ(form.findChild<tk::CustomEdit*>("inplaceEditor"), nullptr) << "closed";
        return text;
    };
    const QString shown = editorText();
    EXPECT_TRUE(shown.startsWith("at ")) << shown.toStdString();
    // Setting an empty handler removes the handler, and the next paint turns the focused state
    // back on.
    tk::DataField::of(&sessions, "aseStartTime")->SetOnGetText({});
    s->viewport()->repaint();
    EXPECT_TRUE(date->UseFocusedState());
    EXPECT_EQ(editorText(), tk::dateTimeText(value));
    // Opening and escaping the editor twice posted nothing, so the query stays in browse state.
    EXPECT_EQ(sessions.state(), tk::db::Query::State::dsBrowse) << "nothing posted";
}

TEST_F(GridLists, TypedSearchMovesTheAnchorInATableViewButNotInACardView)
{
    // Multiple selection is turned on so that the anchor used for range selection exists.
    dataView->OptionsBehavior()->SetIncSearch(true);
    dataView->OptionsSelection()->SetMultiSelect(true);
    auto* s = site(grdData);
    tk::DataController* dc = dataView->DataController();
    QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, cell(grdData, 0, 0));
    EXPECT_EQ(dc->SelectionAnchorRowIndex(), 0);
    const int gabi = int(column(grdData, 0).indexOf("gabi"));
    // gabi must come after the first two rows so that the anchor's move away from the clicked row
    // 0 shows.
    ASSERT_GT(gabi, 1);
    // Typing "ga" focuses the first row whose text starts with it, and in a table view it also
    // moves the anchor to that row.
    QTest::keyClicks(s, "ga");
    EXPECT_TRUE(dc->IsIncSearching());
    EXPECT_EQ(dc->IncSearchingText(), "ga");
    EXPECT_EQ(dc->FocusedRowIndex(), gabi);
    EXPECT_EQ(dc->SelectionAnchorRowIndex(), gabi);
    // A range selected next starts at the found row.
    QTest::keyClick(s, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(dataView->selectedRows(), (QList<int>{gabi, gabi + 1}));

    // The same search in a data-bound card view keeps the anchor.
    TkxGrid cards;
    auto* cv = static_cast<TkxGridDBCardView*>(
        cards.CreateView(tk::GridViewClass::of<TkxGridDBCardView>()));
    cv->dbDataController()->SetDataSource(form.findChild<tk::DataSource*>("srcData"));
    cv->OptionsBehavior()->SetIncSearch(true);
    auto* row = cv->CreateItem();
    row->SetCaption("User");
    static_cast<TkxGridDBCardViewRow*>(row)->kxDataBinding()->SetFieldName("ukxName");
    cards.Levels()->Add()->SetGridView(cv);
    cards.resize(500, 400);
    cards.show();
    QApplication::setActiveWindow(&cards);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&cards));
    auto* cardSite = cards.findChild<tk::GridCardSite*>();
    // The click on card 0 sets both the focus and the anchor to 0 before the search.
    QTest::mouseClick(cardSite->viewport(), Qt::LeftButton, {}, cardSite->cardRect(0).center());
    tk::DataController* cdc = cv->DataController();
    EXPECT_EQ(cdc->SelectionAnchorRowIndex(), 0);
    QTest::keyClicks(cardSite, "ga");
    EXPECT_EQ(cdc->FocusedRowIndex(), gabi);
    // The search moves the focus to gabi, but in the card view the anchor stays on card 0.
    EXPECT_EQ(cdc->SelectionAnchorRowIndex(), 0);
}

TEST_F(GridLists, FocusedRecordNotifyComesAfterTheEventOutsideAnUpdateAndBeforeItInside)
{
    QStringList log;
    // The toolkit's event logs the previous and new row, so the order and the values of each
    // change can be read from the log.
    QObject::connect(dataView, &tk::CustomGridView::OnFocusedRecordChanged,
                     [&](QObject*, int prev, int now) {
                         log << QStringLiteral("event %1>%2").arg(prev).arg(now);
                     });
    auto* events = kxQueryInterface<IkxGridViewEvents>(dataView);
    ASSERT_NE(events, nullptr);
    // The view has no notification handler until the test sets one.
    EXPECT_FALSE(bool(events->GetOnFocusedRecordNotify()));
    events->SetOnFocusedRecordNotify(
        [&](QObject* sender) { log << (sender == dataView ? "notify" : "notify?"); });
    tk::DataController* dc = dataView->DataController();
    // Focus starts on row 0. Outside an update the event comes first and the notification follows
    // it.
    dc->SetFocusedRowIndex(3);
    EXPECT_EQ(log, (QStringList{"event 0>3", "notify"}));
    EXPECT_EQ(sessions.RecNo(), 3); // the query follows the focus
    log.clear();
    // Inside BeginUpdate the notification comes at once, and the event waits until EndUpdate, when
    // it reports the change from 3 to 4.
    grdData->BeginUpdate();
    dc->SetFocusedRowIndex(4);
    EXPECT_EQ(log, QStringList{"notify"});
    grdData->EndUpdate();
    EXPECT_EQ(log, (QStringList{"notify", "event 3>4"}));
    // By the keyboard too, and an empty handler switches it off.
    log.clear();
    // An empty handler switches the notification off. The key press that follows must then log
    // only the event, for the change from 4 to 5.
    events->SetOnFocusedRecordNotify({});
    QTest::keyClick(site(grdData), Qt::Key_Down);
    EXPECT_EQ(log, QStringList{"event 4>5"});
    // While the view is being loaded the grid drops the change record: the
    // toolkit's event stays away, the notification still comes.
    events->SetOnFocusedRecordNotify([&](QObject*) { log << "notify"; });
    log.clear();
    // Between formLoading and formLoaded the focus change gives no event, so only the notification
    // is logged.
    static_cast<tk::FormLoadable*>(dataView)->formLoading();
    dc->SetFocusedRowIndex(1);
    static_cast<tk::FormLoadable*>(dataView)->formLoaded();
    EXPECT_EQ(log, QStringList{"notify"});
}

// The place in a list is kept by the view's key fields through a reopening
// of its query (closed and opened, as a refresh of the window does) and a
// refresh of it, in the order the user chose.
TEST_F(GridLists, ASortChosenByTheUserStaysAndTheFocusFollowsItsSessionAcrossReopenings)
{
    // Sorting is off in the form and is turned on for this test only.
    dataView->OptionsCustomize()->SetColumnSorting(true);
    auto* s = site(grdData);
    QHeaderView* header = s->horizontalHeader();
    // A click on the host column's header sorts the list by host, ascending.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 20, header->height() / 2));
    QStringList hosts = column(grdData, 1);
    ASSERT_TRUE(std::is_sorted(hosts.begin(), hosts.end())) << hosts.join(",").toStdString();
    // A click on row 0 and four presses of Down put the focus on row 4, and the query's record
    // follows it. The session's key and host are kept so they can be found again.
    QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, cell(grdData, 0, 0));
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(s, Qt::Key_Down);
    const QVariant id = sessions.FieldByName("aseID");
    const QString host = column(grdData, 1).at(4);
    // A session whose host sorts first comes; the query's order puts it on top.
    ASSERT_TRUE(other.exec("INSERT INTO _AppSessions (aseUser, aseHostInfo, aseStartTime, "
                           "aseLastActivityTime) VALUES ('zoe', '0-FIRST', GETDATE(), GETDATE())"));
    // The tester checks every change the model reports and fails the test at once on an
    // inconsistent one.
    QAbstractItemModelTester tester(s->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(s->model(), &QAbstractItemModel::modelReset);
    const std::pair<const char*, std::function<void()>> reopenings[] = {
        {"closed and opened",
         [&] {
             sessions.Close();
             sessions.Open();
         }},
        {"refreshed", [&] { sessions.Refresh(); }},
    };
    // Both ways of reopening run on the same list, one after the other, so the second starts from
    // the state the first left behind: sorted, with the focus on row 5.
    for (const auto& [name, reopen] : reopenings) {
        SCOPED_TRACE(name);
        reopen();
        hosts = column(grdData, 1);
        EXPECT_EQ(hosts.first(), "0-FIRST");
        EXPECT_TRUE(std::is_sorted(hosts.begin(), hosts.end()));
        EXPECT_TRUE(header->isSortIndicatorShown());
        EXPECT_EQ(header->sortIndicatorSection(), 1);
        tk::DataController* dc = dataView->DataController();
        // The focus is found again by the key field. The new row above moves it from 4 to 5, and
        // the host read back at row 5 must be the one stored before the insert.
        EXPECT_EQ(dc->FocusedRowIndex(), 5);
        EXPECT_EQ(s->currentIndex().row(), 5);
        EXPECT_EQ(column(grdData, 1).at(5), host);
        EXPECT_EQ(sessions.FieldByName("aseID"), id) << "the query's row follows the focus";
    }
    // Only the replaced records reset the model: three for closing and
    // opening (the close empties the list), one for a refresh.
    EXPECT_EQ(resets.size(), 4);
}

// A list without key fields keeps the focused row by its index.
TEST_F(GridLists, AListWithoutAKeyKeepsItsFocusedRowAcrossAReopening)
{
    // The list is enabled so that clicks and keys move its focus.
    grdPackages->setEnabled(true);
    packages.Open();
    auto* s = site(grdPackages);
    ASSERT_GT(s->model()->rowCount(), 3);
    // The click lands in the name column so that it does not toggle a tick in column 0.
    QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, cell(grdPackages, 0, 1));
    QTest::keyClick(s, Qt::Key_Down);
    QTest::keyClick(s, Qt::Key_Down);
    ASSERT_EQ(packagesView->DataController()->FocusedRowIndex(), 2);
    // A null record key confirms that this view has no key field, so the focus can only be kept by
    // index.
    ASSERT_EQ(packagesView->DataController()->RecordKey(2), QVariant());
    for (const bool refresh : {true, false}) {
        SCOPED_TRACE(refresh ? "refreshed" : "closed and opened");
        if (refresh) {
            packages.Refresh();
        } else {
            packages.Close();
            packages.Open();
        }
        // The focus stays on row 2 whether the query was refreshed or closed and opened, and the
        // query's record number matches it.
        EXPECT_EQ(packagesView->DataController()->FocusedRowIndex(), 2);
        EXPECT_EQ(s->currentIndex().row(), 2);
        EXPECT_EQ(packages.RecNo(), 2);
    }
}

// A grid of its own over an updatable statement of _AppSessions: a
// read-only key column, a plain text column and a start time column with
// the date editor, beside a button outside the grid.
struct EditGrid
{
    // The data source is set before the view is bound to it, and the query is opened only after
    // the columns exist, so the grid fills with all three columns. The caller waits for the window
    // to become active.
    explicit EditGrid(tk::db::Connection* conn)
    {
        // The query runs on the fixture's connection, so edits made in this grid are part of
        // conn's transaction.
        query.setConnection(conn);
        query.SetSQL("SELECT aseID, aseHostInfo, aseStartTime FROM _AppSessions ORDER BY aseID");
        source.SetDataSet(&query);
        auto* layout = new QVBoxLayout(&window);
        grid = new TkxGrid(&window);
        layout->addWidget(grid);
        outside = new QPushButton("Outside", &window);
        layout->addWidget(outside);
        view = static_cast<TkxGridDBTableView*>(
            grid->CreateView(tk::GridViewClass::of<TkxGridDBTableView>()));
        view->kxDataController()->SetDataSource(&source);
        // Each created column is bound to its field and given its width. The column is returned so
        // the caller can set more options.
        const auto column = [&](const char* field, int width) {
            auto* c = static_cast<TkxGridDBColumn*>(view->CreateItem());
            c->kxDataBinding()->SetFieldName(field);
            c->SetWidth(width);
            return c;
        };
        // The key column takes no editing, so a click on it is a way to leave an editor without
        // starting a new one.
        column("aseID", 40)->kxOptions()->SetEditing(false);
        column("aseHostInfo", 120);
        auto* start = column("aseStartTime", 160);
        // Properties() is cast to the date editor's class right after the class name is set. The
        // cast is not checked, so this name must give date editor properties.
        start->SetPropertiesClassName("TkxDateEditProperties");
        auto* date = qobject_cast<TkxDateEditProperties*>(start->Properties());
        date->SetShowTime(true);
        date->SetSaveTime(true);
        grid->Levels()->Add()->SetGridView(view);
        query.Open();
        window.resize(420, 300);
        window.show();
        QApplication::setActiveWindow(&window);
    }

    // Returns the first table site under this grid, in the same way as the fixture's site helper.
    tk::GridTableSite* site() const { return grid->findChild<tk::GridTableSite*>(); }
    QPoint cell(int row, int col) const
    {
        return site()->visualRect(site()->model()->index(row, col)).center();
    }
    // The in-place editors still open. Enter closes an editor by a queued
    // call, and closed editors go at the next deferred delete.
    int openEditors() const
    {
        // processEvents runs the queued close. Sending deferred deletes then destroys the closed
        // editors, so only open ones are counted.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return int(grid->findChildren<tk::CustomEdit*>("inplaceEditor").size());
    }

    tk::db::Query query;
    tk::DataSource source;
    QWidget window;
    TkxGrid* grid;
    QPushButton* outside;
    TkxGridDBTableView* view;
};

TEST_F(GridLists, ACellEditorCommitsAChangeWhereverItIsLeftAndWritesNothingUnchanged)
{
    EditGrid g(&conn);
    // The constructor only asks for activation, so the test waits until the window is active
    // before sending any input.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&g.window));
    // The answerer collects any dialog that comes up, and the last check expects none. A failed
    // write would show up there.
    DialogAnswerer errors;
    // The handler changes only the grid's text for the date field. The typed value below is still
    // plain dateTimeText, which the editor must read back.
    tk::DataField::of(&g.query, "aseStartTime")->SetOnGetText([](const QVariant& v, bool) {
        return "started " + v.toDateTime().toString("yyyy-MM-dd HH:mm");
    });
    const QDateTime newStart(QDate(2024, 2, 1), QTime(10, 20, 30));
    // `col` is the grid's column and `field` is the query's field index. They happen to be equal
    // here because the grid's columns follow the statement's fields.
    struct Column
    {
        const char* name;
        int col;
        int field;
        QString typed;
        QVariant changed;
    };
    // Two columns, five ways to leave and two variants give 20 cases. For example, the plain field
    // left with Tab after a change must hold NEW-HOST with the query in edit state.
    const Column columns[] = {
        {"plain field", 1, 1, "NEW-HOST", QVariant("NEW-HOST")},
        {"field with a get-text handler", 2, 2, tk::dateTimeText(newStart), QVariant(newStart)},
    };
    enum Leave
    {
        Escape,
        Enter,
        Tab,
        AnotherCell,
        OutsideControl
    };
    const std::pair<Leave, const char*> leaves[] = {{Escape, "Escape"},
                                                    {Enter, "Enter"},
                                                    {Tab, "Tab"},
                                                    {AnotherCell, "another cell"},
                                                    {OutsideControl, "a control outside"}};
    const int row = 1;
    for (const Column& c : columns) {
        for (const auto& [leave, leaveName] : leaves) {
            for (const bool change : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", " + leaveName +
                             (change ? ", changed" : ", unchanged"));
                // The value before the case is read from the query, so an unchanged edit can be
                // compared with it exactly.
                const QVariant before = g.query.value(row, c.field);
                QTest::mouseClick(g.site()->viewport(), Qt::LeftButton, {}, g.cell(row, c.col));
                // Each case opens exactly one editor, with a click and F2. A count other than one
                // stops the test, because every later step depends on it.
                QTest::keyClick(g.site(), Qt::Key_F2);
                ASSERT_EQ(g.openEditors(), 1);
                QWidget* input = QApplication::focusWidget();
                ASSERT_TRUE(input && g.grid->isAncestorOf(input));
                if (change) {
                    // Ctrl+A selects the editor's whole text, so the typed text replaces it
                    // instead of being added to it.
                    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(input, c.typed);
                }
                switch (leave) {
                case Escape:
                    QTest::keyClick(input, Qt::Key_Escape);
                    break;
                case Enter:
                    QTest::keyClick(input, Qt::Key_Return);
                    break;
                case Tab:
                    QTest::keyClick(input, Qt::Key_Tab);
                    break;
                case AnotherCell:
                    QTest::mouseClick(g.site()->viewport(), Qt::LeftButton, {}, g.cell(row, 0));
                    break;
                case OutsideControl:
                    QTest::mouseClick(g.outside, Qt::LeftButton);
                    break;
                }
                EXPECT_EQ(g.openEditors(), 0);
                // Escape throws a change away. Every other way of leaving writes a change. An
                // unchanged editor writes nothing in any case.
                const bool written = change && leave != Escape;
                const QVariant after = g.query.value(row, c.field);
                EXPECT_EQ(after, written ? c.changed : before) << after.toString().toStdString();
                // Edit state is used to tell a written value apart from an unchanged one, so a
                // case with no change must leave the query in browse state.
                EXPECT_EQ(g.query.state() == tk::db::Query::State::dsEdit, written);
                // Cancel restores the row and returns the query to browse state, so every case
                // starts from the same value.
                g.query.Cancel();
            }
        }
    }
    // gtest evaluates the message only when the expectation fails, so front() is called only when
    // the list is not empty.
    EXPECT_TRUE(errors.seen().empty()) << errors.seen().front().text.toStdString();
}

TEST_F(GridLists, TheDateEditorsOwnPopupDoesNotCloseItsCellEditor)
{
    EditGrid g(&conn);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&g.window));
    QTest::mouseClick(g.site()->viewport(), Qt::LeftButton, {}, g.cell(0, 2));
    QTest::keyClick(g.site(), Qt::Key_F2);
    ASSERT_EQ(g.openEditors(), 1);
    // The in-place editor passes its focus on to a proxy, and that proxy is the widget that takes
    // keys.
    QWidget* input = g.grid->findChild<tk::CustomEdit*>("inplaceEditor")->focusProxy();
    ASSERT_EQ(QApplication::focusWidget(), input);
    // Alt+Down opens the date editor's own popup, which becomes the active popup widget.
    QTest::keyClick(input, Qt::Key_Down, Qt::AltModifier);
    auto* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(g.openEditors(), 1);
    // This Escape goes to the popup, so it closes only the popup and leaves the cell editor open.
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(g.openEditors(), 1) << "the popup closed, the editor stays";
    EXPECT_EQ(QApplication::focusWidget(), input);
    // A message box over the window leaves the editor open as well.
    {
        // The answerer closes the message box. Its scope ends before the editors are counted, so
        // its work is finished by then.
        DialogAnswerer answer;
        QMessageBox::information(&g.window, "Note", "A message");
    }
    EXPECT_EQ(g.openEditors(), 1);
    // Back in the window, the editor has the focus again.
    QApplication::setActiveWindow(&g.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&g.window));
    EXPECT_EQ(QApplication::focusWidget(), input);
    // Escape closes the editor without posting, and the query stays in browse state.
    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_EQ(g.openEditors(), 0);
    EXPECT_EQ(g.query.state(), tk::db::Query::State::dsBrowse);
}

// Work the user does not see: a tick is one change of its row, and a query
// the list was bound to before leaves nothing behind when it goes.
TEST_F(GridLists, ATickIsOneRowChangeAndAQueryLetGoOfLeavesNoTrace)
{
    grdPackages->setEnabled(true);
    packages.Open();
    auto* s = site(grdPackages);
    auto* model = s->gridModel();
    // The tester fails the test at once on any inconsistent change the tick causes.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
    // The click on row 2's tick must give exactly one data change covering only row 2, and no
    // reset.
    QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, cell(grdPackages, 2, 0));
    EXPECT_EQ(s->model()->index(2, 0).data(Qt::EditRole), QVariant(true));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 2);
    EXPECT_EQ(changes.at(0).at(1).toModelIndex().row(), 2);
    EXPECT_EQ(resets.size(), 0);

    // The data source moves on to another query, then the first one goes.
    auto* source = form.findChild<tk::DataSource*>("srcPackages");
    // Both queries are created on the heap so they can be deleted while the data source still
    // refers to one of them.
    auto* first = new tk::db::Query;
    first->setConnection(&conn);
    first->SetSQL(QString::fromLatin1(TDM::PackagesSql));
    first->Open();
    // The source moves to the second query, which returns only the Reports row, so the list shows
    // one row.
    source->SetDataSet(first);
    auto* second = new tk::db::Query;
    second->setConnection(&conn);
    second->SetSQL("SELECT * FROM _Packages WHERE pkgUserName = 'Reports'");
    second->Open();
    source->SetDataSet(second);
    ASSERT_EQ(s->model()->rowCount(), 1);
    resets.clear();
    // Deleting a query that the source has already let go of must leave the list as it is.
    delete first;
    EXPECT_EQ(resets.size(), 0) << "the list is not bound to it any more";
    EXPECT_EQ(s->model()->rowCount(), 1);
    // The bound query goes: the list empties, nothing is left pointing at it.
    delete second;
    EXPECT_EQ(s->model()->rowCount(), 0);
    QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    s->viewport()->repaint();
}

} // namespace
