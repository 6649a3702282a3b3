// The editors at a device pixel ratio of 2 (this test program runs scaled):
// the date editor's calendar glyph is our drawing for dense screens, not the
// small picture enlarged, the check box's tick box is drawn at the screen's
// resolution, and a screenshot of the editors for looking at.
#include <kxCheckEdit.h>
#include <kxComboEdit.h>
#include <kxDateEdit.h>
#include <kxEdit.h>
#include <kxMaskEdit.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// Read by the application object, which the test main makes after this.
const bool g_scaled = qputenv("QT_SCALE_FACTOR", "2");

// Whether `shown` is the picture `resource` as a button shows its glyph: the
// same pixels, the bottom-left pixel's colour transparent.
bool showsPicture(const QPixmap& shown, const QString& resource)
{
    const QImage picture = QImage(resource).convertToFormat(QImage::Format_ARGB32);
    const QImage image = shown.toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.size() != picture.size())
        return false;
    const QRgb key = picture.pixel(0, picture.height() - 1);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (p == key ? qAlpha(image.pixel(x, y)) != 0 : image.pixel(x, y) != p)
                return false;
        }
    return true;
}

int grey(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y));
}

TEST(HighDpi, TheCalendarGlyphAndTheTickBoxAreDrawnForTheDenseScreen)
{
    ASSERT_TRUE(g_scaled);
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    QWidget form;
    form.setObjectName("frmEditorsScale2");
    QFont small(QStringLiteral("Sans Serif"));
    small.setPointSize(8);
    form.setFont(small);
    form.resize(420, 100);
    auto* mask = new TkxMaskEdit(&form);
    mask->setGeometry(8, 8, 120, 21);
    mask->SetText("kxadmin");
    auto* combo = new TkxComboBox(&form);
    combo->setGeometry(136, 8, 130, 21);
    combo->Properties()->SetItems({"Production", "Test"});
    combo->SetItemIndex(0);
    auto* date = new TkxCustomDateEdit(&form);
    date->setGeometry(274, 8, 138, 21);
    date->SetDate(QDate(2026, 12, 12));
    auto* ticked = new TkxCheckBox(&form);
    ticked->setGeometry(8, 40, 120, 21);
    ticked->SetCaption("Ticked");
    ticked->SetChecked(true);
    auto* plain = new TkxCheckBox(&form);
    plain->setGeometry(136, 40, 120, 21);
    plain->SetCaption("Not ticked");
    auto* readOnly = new TkxMaskEdit(&form);
    readOnly->setGeometry(8, 70, 120, 21);
    readOnly->SetText("read-only");
    readOnly->SetAccessFlags(0x03);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // The glyph at twice the density is the 32 x 32 drawing.
    auto* button = date->findChild<QToolButton*>("button0");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->iconSize(), QSize(16, 16)) << "16 x 16 in the layout's units";
    const QPixmap dense = button->icon().pixmap(QSize(16, 16), 2.0);
    EXPECT_EQ(dense.size(), QSize(32, 32));
    EXPECT_TRUE(showsPicture(dense, QStringLiteral(":/CALENDARBMP@2x")));
    EXPECT_TRUE(
        showsPicture(button->icon().pixmap(QSize(16, 16), 1.0), QStringLiteral(":/CALENDARBMP")));

    // The tick box, measured on the device pixels: twice the style's size,
    // and its frame a clean step from the background (the small box enlarged
    // would smear it).
    QCheckBox* box = ticked->checkBox();
    const QImage shot = box->grab().toImage();
    ASSERT_EQ(shot.devicePixelRatio(), 2.0);
    const int background = qGray(box->palette().color(QPalette::Window).rgb());
    const auto isFrame = [&](int x, int y) { return grey(shot, x, y) < background - 30; };
    int left = 0;
    while (left < shot.width() / 2 && !isFrame(left, shot.height() / 2))
        ++left;
    const int column = left + 6;
    int top = 0;
    while (top + 1 < shot.height() && !isFrame(column, top))
        ++top;
    ASSERT_GT(top, 0) << "the box lies inside the check box";
    const int row = top + 4; // inside the box, below its top line
    const int frame = grey(shot, left, row);
    const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box);
    int width = 0;
    for (int x = left; x < std::min(shot.width(), left + 3 * indicator); ++x)
        if (grey(shot, x, row) == frame)
            width = x - left + 1;
    EXPECT_EQ(width, 2 * indicator) << "the box spans twice its size in device pixels";
    EXPECT_EQ(grey(shot, column, top - 1), background) << "no smeared edge";
    EXPECT_EQ(grey(shot, column, top + 1), grey(shot, column, top))
        << "a line two device pixels thick";

    const QString dir = qEnvironmentVariable("KX_BUILD_DIR", QDir::tempPath()) + "/screenshots";
    QDir().mkpath(dir);
    const QString file = dir + "/editors_scale2.png";
    const QPixmap picture = form.grab();
    EXPECT_EQ(picture.devicePixelRatio(), 2.0);
    ASSERT_TRUE(picture.save(file));
    std::cout << "screenshot: " << file.toStdString() << std::endl;
}

} // namespace
