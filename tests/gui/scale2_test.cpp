// The window and the grid at a device pixel ratio of 2 (QT_SCALE_FACTOR=2,
// set before the application object exists): the layout keeps its logical
// geometry, the grid's tick boxes and indicator mark are drawn at twice
// their size in device pixels. Writes mainwindow_scale2.png beside the
// scale-1 screenshot.
#include "DialogAnswerer.h"
#include "kxMain.h"

#include <kxGrid.h>

#include <tk/Application.h>
#include <tk/GridCellDelegate.h>
#include <tk/GridTableModel.h>
#include <tk/GridTableSite.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Before main(): the scale factor is read when the application object is made.
const bool scaled = [] {
    qputenv("QT_SCALE_FACTOR", "2");
    return true;
}();

QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("KX_BUILD_DIR", QDir::tempPath()) + "/screenshots";
    QDir().mkpath(dir);
    return dir;
}

// The bounding box of the pixels of `img` inside `area` that `ink` picks.
template <class Ink> QRect inkBox(const QImage& img, const QRect& area, Ink ink)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (ink(img.pixelColor(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(Scale2, TheMainWindowKeepsItsLayoutAtTwiceThePixels)
{
    ASSERT_TRUE(scaled);
    tk::Application::SetTitle("KX / App status controller");
    registerConsoleClasses();
    QTemporaryDir dir;
    tk::Application::SetExecutableDirForTesting(dir.path()); // no DB.ini: one report
    DialogAnswerer answer;
    TfrmAppStatusControllerMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.devicePixelRatio(), 2.0);
    EXPECT_EQ(w.size(), QSize(688, 526));
    auto* data = w.findChild<QWidget*>("grdData");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->geometry(), QRect(0, 177, 342, 349));
    const QPixmap shot = w.grab();
    EXPECT_EQ(shot.size(), QSize(1376, 1052));
    EXPECT_TRUE(shot.save(screenshotDir() + "/mainwindow_scale2.png"));
    tk::Application::SetExecutableDirForTesting(QString());
}

TEST(Scale2, TickBoxesAndTheIndicatorMarkAreTwiceTheirSizeInPixels)
{
    RegisterKxControls();
    RegisterKxGrid();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new TkxGrid(&window);
    layout->addWidget(grid);
    auto* view =
        static_cast<TkxGridTableView*>(grid->CreateView(tk::GridViewClass::of<TkxGridTableView>()));
    view->OptionsView()->SetIndicator(true);
    auto* tick = view->CreateColumn();
    tick->SetPropertiesClassName("TkxCheckBoxProperties");
    tick->SetWidth(30);
    auto* name = view->CreateColumn();
    name->SetWidth(80);
    view->DataController()->SetRecordCount(3);
    for (int r = 0; r < 3; ++r) {
        view->DataController()->SetValue(r, tick, r == 1);
        view->DataController()->SetValue(r, name, QStringLiteral("package %1").arg(r));
    }
    grid->Levels()->Add()->SetGridView(view);
    window.resize(200, 150);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* site = grid->findChild<tk::GridTableSite*>();
    site->setCurrentIndex(site->model()->index(1, 1));

    const QImage img = window.grab().toImage();
    ASSERT_EQ(img.devicePixelRatio(), 2.0);
    const auto toPixels = [&](QWidget* w, const QRect& r) {
        const QRect logical(w->mapTo(&window, r.topLeft()), r.size());
        return QRect(logical.topLeft() * 2, logical.size() * 2);
    };
    // The tick box: the style's indicator size, at two device pixels each.
    const int box = site->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, site);
    const QRect cell = site->visualRect(site->model()->index(0, 0));
    const QRect area = toPixels(site->viewport(), cell.adjusted(2, 1, -2, -1));
    const QColor ground = img.pixelColor(area.topLeft());
    const QRect ink = inkBox(img, area, [&](const QColor& c) { return c != ground; });
    EXPECT_NEAR(ink.width(), 2 * box, 2) << ink.width();
    EXPECT_NEAR(ink.height(), 2 * box, 2) << ink.height();
    // The indicator mark of the focused row, in the text colour: 8 by 5
    // (the triangle's height and width), in two device pixels each.
    QHeaderView* indicator = site->verticalHeader();
    const auto markOf = [&](int row) {
        const QRect section(0, indicator->sectionViewportPosition(row),
                            indicator->viewport()->width(), indicator->sectionSize(row));
        return inkBox(img, toPixels(indicator->viewport(), section.adjusted(1, 1, -1, -1)),
                      [](const QColor& c) { return c.lightness() < 100; });
    };
    const QRect mark = markOf(1);
    EXPECT_NEAR(mark.height(), 2 * 8, 2) << mark.height();
    EXPECT_NEAR(mark.width(), 2 * 5, 2) << mark.width();
    EXPECT_TRUE(markOf(0).isEmpty());
    window.grab().save(screenshotDir() + "/grid_ticks_scale2.png");
}

} // namespace
