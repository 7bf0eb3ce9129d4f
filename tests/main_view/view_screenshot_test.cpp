// Screenshots of the view in its welcome, loading, picture, load-error and missing-file states,
// English and Chinese, at pixel ratios 1 and 2, written into the build folder
// (tests/screenshots/) for a person to look at; pixel checks hold the picture centred at its fit
// size and the tips centred on their plates.
#include "common/test_env.h"
#include "main_view_test_util.h"

#include "widget_window/widget_test_util.h"

#include <QDir>
#include <QPainter>

using namespace main_view;
using main_view_test::ViewTest;

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 600;

QImage Render(QWidget& w, qreal ratio) { return test_env::RenderAt(w, ratio, Qt::black); }

void SaveShot(const QImage& image, const QString& name) { ASSERT_TRUE(test_env::SaveScreenshot(image, name)); }

// Logical bounds of the pixels that are not nearly white.
QRect InkBounds(const QImage& image, const QRect& within) {
  const qreal r = image.devicePixelRatio();
  QRect bounds;
  for (int y = int(within.top() * r); y < int((within.bottom() + 1) * r); ++y)
    for (int x = int(within.left() * r); x < int((within.right() + 1) * r); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() < 200 || c.green() < 200 || c.blue() < 200) bounds |= QRect(int(x / r), int(y / r), 1, 1);
    }
  return bounds;
}

class ViewScreenshots : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    view->SetViewSettings(ViewSettings());  // the real white canvas
  }
};

TEST_F(ViewScreenshots, StatesInBothLanguagesAtBothRatios) {
  ASSERT_TRUE(Show(kWidth, kHeight));
  ASSERT_TRUE(dir.isValid());
  const QString garbage = dir.filePath(QStringLiteral("holiday_photo_2024.jpg"));
  ASSERT_TRUE(test_env::WriteAll(garbage, QByteArray(4096, 'x')));
  struct Language {
    const char* file;
    const char* tag;
    const char* loading_picture;  // one no other shot shows, so that it is still loading
  } languages[] = {{"en.ini", "en", "orientation/Landscape_1.jpg"}, {"cn_simp.ini", "cn", "orientation/Landscape_2.jpg"}};
  for (const Language& language : languages) {
    SCOPED_TRACE(language.tag);
    SetCurrentLanguageFile(QString::fromLatin1(language.file));
    const QString tag = QString::fromLatin1(language.tag);

    // Welcome: the picture, a line of text and the open button with its caption, all centred on
    // the same axis; the text between the picture and the button without touching either.
    Open(QString());
    const QRect slogan = view->FindItem(kItemWelcomeSlogan)->QtRect();
    const QRect button = view->FindItem(kItemWelcomeOpen)->QtRect();
    for (int ratio : {1, 2}) {
      const QImage shot = Render(*view, ratio);
      SaveShot(shot, QStringLiteral("main_view_%1_welcome@%2x.png").arg(tag).arg(ratio));
      const QRect ink = InkBounds(shot, view->rect());
      ASSERT_FALSE(ink.isEmpty());
      EXPECT_NEAR(ink.center().x(), kWidth / 2, 4) << ratio;
      const QRect between(0, slogan.bottom() + 1, kWidth, button.top() - slogan.bottom() - 1);
      const QRect text = InkBounds(shot, between);
      ASSERT_FALSE(text.isEmpty()) << ratio;
      EXPECT_NEAR(text.center().x(), kWidth / 2, 12) << ratio;
      EXPECT_GE(text.top(), slogan.bottom() + 8) << ratio;
      EXPECT_LE(text.bottom(), button.top() - 8) << ratio;
      // The caption: light ink on the accent plate (inside its rounded corners).
      const QRect plate = button.adjusted(10, 10, -10, -10);
      int light = 0;
      for (int y = plate.top() * ratio; y < (plate.bottom() + 1) * ratio; ++y)
        for (int x = plate.left() * ratio; x < (plate.right() + 1) * ratio; ++x)
          if (qGray(shot.pixel(x, y)) > 200) ++light;
      EXPECT_GT(light, 40 * ratio * ratio) << ratio;
    }

    // Loading: the strip's frame in the middle at its own size, all its ink inside it.
    CCurrentImage::Instance().Open(test_env::TestData(QString::fromLatin1(language.loading_picture)));
    view->ShowCurrentImage();
    auto* loading = static_cast<CLoadingGifItem*>(view->FindItem(kItemLoading));
    ASSERT_NE(loading, nullptr);
    const QRect frame = loading->FrameRect();
    EXPECT_EQ(frame.center(), QPoint(kWidth / 2 - 1, kHeight / 2 - 1));
    for (int ratio : {1, 2}) {
      const QImage shot = Render(*view, ratio);
      SaveShot(shot, QStringLiteral("main_view_%1_loading@%2x.png").arg(tag).arg(ratio));
      const QRect ink = InkBounds(shot, view->rect());
      ASSERT_FALSE(ink.isEmpty());
      EXPECT_TRUE(frame.contains(ink)) << ratio;
    }
    ASSERT_TRUE(test_env::PumpUntil([&] { return !view->FindItem(kItemLoading); }));

    // A picture of 1152 x 768: fit 0.78125, so 900 x 600 at x = 50.
    Open(test_env::TestData(QStringLiteral("exif/canon_rebel_t3i_lens.jpg")));
    for (int ratio : {1, 2})
      SaveShot(Render(*view, ratio), QStringLiteral("main_view_%1_image@%2x.png").arg(tag).arg(ratio));

    Open(garbage);
    for (int ratio : {1, 2}) {
      const QImage shot = Render(*view, ratio);
      SaveShot(shot, QStringLiteral("main_view_%1_error@%2x.png").arg(tag).arg(ratio));
      // The name above the middle, the error text below it, both centred.
      const QRect name = InkBounds(shot, QRect(0, 0, kWidth, kHeight / 2));
      const QRect text = InkBounds(shot, QRect(0, kHeight / 2, kWidth, kHeight / 2));
      ASSERT_FALSE(name.isEmpty());
      ASSERT_FALSE(text.isEmpty());
      EXPECT_NEAR(name.center().x(), kWidth / 2, 3);
      // Closing punctuation leaves little ink at a Chinese line's right end.
      EXPECT_NEAR(text.center().x(), kWidth / 2, 12);
      EXPECT_GT(name.bottom(), kHeight / 2 - 30);
      EXPECT_LT(text.top(), kHeight / 2 + 30);
    }

    Open(dir.filePath(QStringLiteral("gone.jpg")));
    for (int ratio : {1, 2}) {
      const QImage shot = Render(*view, ratio);
      SaveShot(shot, QStringLiteral("main_view_%1_missing@%2x.png").arg(tag).arg(ratio));
      const QRect plate((kWidth - 180) / 2, (kHeight - 50) / 2, 180, 50);
      EXPECT_EQ(InkBounds(shot, view->rect()), plate);
    }
  }
}

// On a canvas no photograph has at its edges, the picture covers exactly its fit rectangle.
TEST_F(ViewTest, PictureCentredAtFitSize) {
  ASSERT_TRUE(Show(kWidth, kHeight));
  Open(test_env::TestData(QStringLiteral("exif/canon_rebel_t3i_lens.jpg")));
  ASSERT_NE(view->Render(), nullptr);
  EXPECT_FLOAT_EQ(view->Render()->GetFitRatio(), 0.78125f * Dpr());
  for (int ratio : {1, 2}) {
    SCOPED_TRACE(ratio);
    const QImage shot = Render(*view, ratio);
    const QRect bounds = main_view_test::PictureBounds(shot);
    EXPECT_EQ(bounds, QRect(50 * ratio, 0, 900 * ratio, 600 * ratio));
  }
}

}  // namespace

namespace {

// Fine detail tells a picture drawn for the screen's pixels from one drawn for view units and
// stretched: every device column of one-pixel stripes alternates only in the first.
TEST_F(ViewTest, PictureUsesEveryDevicePixel) {
  ASSERT_TRUE(Show(800, 500));
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("stripes.png"));
  QImage stripes(1600, 1000, QImage::Format_RGB32);
  for (int y = 0; y < stripes.height(); ++y)
    for (int x = 0; x < stripes.width(); ++x) stripes.setPixel(x, y, x % 2 ? 0xFF000000 : 0xFFFFFFFF);
  ASSERT_TRUE(stripes.save(path));
  Open(path);
  ASSERT_NE(view->Render(), nullptr);
  const QImage shot = Render(*view, Dpr());
  SaveShot(shot, QStringLiteral("main_view_stripes@%1x.png").arg(Dpr()));
  // Count, along the middle row, the neighbouring device pixels that differ strongly.
  const int y = shot.height() / 2;
  int flips = 0;
  for (int x = 1; x < shot.width(); ++x)
    if (std::abs(qGray(shot.pixel(x, y)) - qGray(shot.pixel(x - 1, y))) > 200) ++flips;
  if (Dpr() == 1) {
    EXPECT_EQ(flips, 0);  // halved: the stripes average to grey
  } else {
    EXPECT_GE(flips, shot.width() - 2);  // every device column of the picture is a stripe of its own
  }
  // In view units the zoom is the same at both ratios: half the picture's size.
  EXPECT_FLOAT_EQ(view->Render()->GetZoomRatio() / float(Dpr()), 0.5f);
}

}  // namespace
