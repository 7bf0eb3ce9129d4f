// Screenshots of the whole main window at 1280 x 800 showing a photo, and showing nothing, in
// English and Chinese at pixel ratios 1 and 2, written into the build folder for a person to look
// at. Pixel checks hold the chrome where it belongs: the title strip's grey, the white toolbar band,
// the photo centred in the view, the title text between the logo and the menu button.
#include "main_window_test_util.h"

#include "main_window/main_commands.h"
#include "main_window/png_button.h"

#include <QLabel>

using main_window_test::MainWindowTest;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// Logical bounds of what differs from colour by more than a little, within the rectangle.
QRect InkBounds(const QImage& image, const QRect& within, const QColor& colour) {
  const qreal r = image.devicePixelRatio();
  QRect bounds;
  for (int y = int(within.top() * r); y < int((within.bottom() + 1) * r); ++y)
    for (int x = int(within.left() * r); x < int((within.right() + 1) * r); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) > 30)
        bounds |= QRect(int(x / r), int(y / r), 1, 1);
    }
  return bounds;
}

int CountOf(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour;
  return count;
}

class MainWindowScreenshots : public MainWindowTest {};

TEST_F(MainWindowScreenshots, WholeWindowInBothLanguagesAtBothRatios) {
  CAppConfig::Instance().last_position = QStringLiteral("0_0_%1_%2").arg(kWidth).arg(kHeight);
  const QString photo = Copy(QStringLiteral("exif/nikon_p6000_gps_DSCN0010.jpg"), QStringLiteral("DSCN0010.jpg"));
  ASSERT_FALSE(photo.isEmpty());
  for (const char* language : {"en", "cn"}) {
    SCOPED_TRACE(language);
    SetCurrentLanguageFile(QString::fromLatin1(language) == QLatin1String("en") ? QStringLiteral("en.ini")
                                                                                 : QStringLiteral("cn_simp.ini"));
    window.reset();
    CCurrentImage::Instance().Open(QString());
    MakeWindow();
    ASSERT_TRUE(Show());
    window->resize(kWidth, kHeight);
    ASSERT_TRUE(Settle());
    for (const char* state : {"welcome", "photo"}) {
      if (QLatin1String(state) == QLatin1String("photo")) {
        ASSERT_TRUE(Open(photo));
      }
      for (int ratio : {1, 2}) {
        const QImage shot = test_env::RenderAt(*window, ratio, Qt::magenta);
        ASSERT_TRUE(test_env::SaveScreenshot(shot, QStringLiteral("main_window_%1_%2@%3x.png").arg(QString::fromLatin1(language),
                                                                                                   QString::fromLatin1(state)).arg(ratio)));
        SCOPED_TRACE(ratio);
        // No pixel left unpainted.
        EXPECT_EQ(CountOf(shot, QColor(Qt::magenta)), 0);
        // The title strip's grey between the label and the menu button.
        const QColor strip = shot.pixelColor(int((kWidth - 200) * ratio), int(28 * ratio));
        EXPECT_EQ(strip, QColor(0xF8, 0xF8, 0xF8));
        // The toolbar band is white at its left end.
        EXPECT_EQ(shot.pixelColor(int(4 * ratio), int((kHeight - 30) * ratio)), QColor(Qt::white));
        // The close button draws its glyph.
        EXPECT_FALSE(InkBounds(shot, QRect(kWidth - 30, 1, 30, 30), QColor(0xF8, 0xF8, 0xF8)).isEmpty());
        if (QLatin1String(state) == QLatin1String("photo")) {
          // The 640 x 480 photo fits the view unscaled, centred in it.
          const QRect view = window->View()->geometry();
          const QRect ink = InkBounds(shot, view.adjusted(0, 0, 0, 0), Qt::white);
          EXPECT_EQ(ink.size(), QSize(640, 480));
          EXPECT_NEAR(ink.center().x(), view.center().x(), 2);
          EXPECT_NEAR(ink.center().y(), view.center().y(), 2);
          // The title's text sits between the logo and the menu button, on the strip's middle.
          QLabel* label = window->TitleLabel();
          EXPECT_FALSE(label->text().isEmpty());
          const QRect text = InkBounds(shot, QRect(label->x(), 1, label->width(), 29), QColor(0xF8, 0xF8, 0xF8));
          ASSERT_FALSE(text.isEmpty());
          EXPECT_GT(text.left(), window->Logo()->geometry().right());
          EXPECT_LT(text.right(), window->Menubar()->geometry().left());
          EXPECT_NEAR(text.center().y(), 15, 3);
        }
      }
    }
  }
}

}  // namespace
