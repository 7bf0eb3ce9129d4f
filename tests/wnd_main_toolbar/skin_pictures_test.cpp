// The drawn skin pictures of the program folder: each in both sizes, the 2x one exactly twice the
// 1x one, the grids the windows cut them by, and every toolbar icon inside its 24-pixel box in
// the middle of its cell.
#include "toolbar_test_util.h"

#include <QImage>

namespace {

QImage Load(const QString& name) { return QImage(test_env::BinDir() + "/resources/" + name).convertToFormat(QImage::Format_ARGB32); }

TEST(SkinPicturesTest, BothSizesInTheirGrids) {
  struct Case {
    const char* name;
    QSize size;  // at 1x
  };
  const Case cases[] = {
      {"toolbar", {14 * 52, 3 * 34}},  {"wnd_menu", {4 * 30, 30}},        {"logo_desc", {90, 30}},
      {"logo-mini", {24, 30}},         {"caption_close", {3 * 30, 30}},   {"caption_max", {3 * 30, 30}},
      {"caption_restore", {3 * 30, 30}}, {"caption_min", {3 * 30, 30}},   {"caption_fullscreen", {3 * 30, 30}},
      {"loading", {12 * 36, 36}},      {"turn_page_indicator", {64, 100}}, {"not_exist_bg", {180, 50}},
      {"home_slogan", {200, 120}},     {"home_open", {3 * 186, 44}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage normal = Load(QString(c.name) + ".png");
    const QImage twice = Load(QString(c.name) + "@2x.png");
    EXPECT_EQ(normal.size(), c.size);
    EXPECT_EQ(twice.size(), c.size * 2);
    EXPECT_TRUE(normal.hasAlphaChannel());
  }
  // The page-turn arrow's top and bottom 5 rows are stretched by the view: they stay clear.
  const QImage arrow = Load("turn_page_indicator.png");
  for (int y : {0, 4, 95, 99})
    for (int x = 0; x < arrow.width(); ++x) ASSERT_EQ(qAlpha(arrow.pixel(x, y)), 0) << x << "," << y;
}

// The box of pixels with any opacity in rect of image, in the picture's own pixels.
QRect OpaqueBox(const QImage& image, const QRect& rect) {
  QRect box;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (qAlpha(image.pixel(x, y)) > 8) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(SkinPicturesTest, ToolbarIconsStayInTheirBoxAndPlatesInTheirCells) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const QImage sheet = Load(scale == 1 ? "toolbar.png" : "toolbar@2x.png");
    const int cw = 52 * scale, ch = 34 * scale;
    // The 24-unit icon box in the middle of a cell, with the half stroke that may spill over.
    const QRect icon_box(14 * scale - scale, 5 * scale - scale, 26 * scale, 26 * scale);
    for (int column = 0; column < 14; ++column) {
      SCOPED_TRACE(column);
      for (int row : {0, 2}) {
        const QRect cell(column * cw, row * ch, cw, ch);
        const QRect box = OpaqueBox(sheet, cell);
        ASSERT_FALSE(box.isEmpty()) << row;
        EXPECT_TRUE(icon_box.translated(cell.topLeft()).contains(box)) << row;
      }
      // The hover plate keeps clear of the cell's edges, so neighbouring plates never touch.
      const QRect hot(column * cw, ch, cw, ch);
      const QRect plate = OpaqueBox(sheet, hot);
      EXPECT_GE(plate.left() - hot.left(), 4 * scale);
      EXPECT_GE(hot.right() - plate.right(), 4 * scale);
      EXPECT_GE(plate.top() - hot.top(), 1 * scale);
      EXPECT_GE(hot.bottom() - plate.bottom(), 1 * scale);
    }
  }
}

}  // namespace
