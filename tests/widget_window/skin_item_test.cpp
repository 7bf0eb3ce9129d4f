// Skin pictures and the items that show them: loading from the program folder's resources/,
// premultiplied or straight alpha, the "@2x" rule, frames of the three-state button, and
// missing pictures.
#include "widget_test_util.h"

#include "basic_lib/paths.h"
#include "widget_window/tool_tip_ctrl.h"
#include "widget_window/widget_item_image.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace widget_test;
using widget_window::CSkinPicture;
using widget_window::CWidgetItemBitmapButton;
using widget_window::CWidgetItemImage;

namespace {

const QColor kFrame[3] = {QColor(200, 0, 0), QColor(0, 160, 0), QColor(0, 0, 200)};
const QColor kWhite(255, 255, 255);

// A program folder of our own with pictures in resources/:
// - "button.png": three 10 x 8 frames, each one solid colour;
// - "button@2x.png": three 20 x 16 frames, the frame's colour in even device columns and white in
//   odd ones, so a grab tells which picture was drawn and whether it was drawn pixel for pixel;
// - "plain.png": 6 x 4 solid red, no 2x sibling; "half.png": one red pixel at half opacity;
// - "only@2x.png" with no 1x file; "broken.png": not a picture.
class SkinFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir().mkpath(dir_.path() + "/resources"));
    paths::SetProgramFolderForTesting(dir_.path() + "/");

    QImage normal(30, 8, QImage::Format_ARGB32);
    QImage twice(60, 16, QImage::Format_ARGB32);
    for (int f = 0; f < 3; ++f) {
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) normal.setPixelColor(f * 10 + x, y, kFrame[f]);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) twice.setPixelColor(f * 20 + x, y, x % 2 ? kWhite : kFrame[f]);
    }
    ASSERT_TRUE(normal.save(Res("button.png")));
    ASSERT_TRUE(twice.save(Res("button@2x.png")));
    QImage plain(6, 4, QImage::Format_ARGB32);
    plain.fill(QColor(255, 0, 0));
    ASSERT_TRUE(plain.save(Res("plain.png")));
    ASSERT_TRUE(twice.copy(0, 0, 20, 16).save(Res("only@2x.png")));
    QImage half(1, 1, QImage::Format_ARGB32);
    half.setPixel(0, 0, qRgba(255, 0, 0, 128));
    ASSERT_TRUE(half.save(Res("half.png")));
    ASSERT_TRUE(test_env::WriteAll(Res("broken.png"), "not a picture"));
  }
  void TearDown() override {
    paths::SetProgramFolderForTesting(QString());
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
  }
  QString Res(const QString& name) const { return dir_.path() + "/resources/" + name; }

  QTemporaryDir dir_;
};

TEST(SkinNames, DoubleSizeNameGoesBeforeTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"toolbar.png", "toolbar@2x.png"},
      {"logo-mini.png", "logo-mini@2x.png"},
      {"noext", "noext@2x"},
      {"dir.v2/noext", "dir.v2/noext@2x"},
      {"a.b.png", "a.b@2x.png"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(widget_window::DoubleSizeName(in), QString(out)) << in;
}

TEST_F(SkinFolderTest, PicturesLoadPremultipliedOrStraight) {
  FCObjImage image;
  ASSERT_TRUE(widget_window::LoadSkinImage("half.png", &image));
  ASSERT_EQ(image.ColorBits(), 32);
  const BYTE* p = image.GetBits(0, 0);
  EXPECT_EQ(p[3], 128);
  EXPECT_EQ(p[2], 128);  // red scaled by alpha
  ASSERT_TRUE(widget_window::LoadSkinImage("half.png", &image, false));
  p = image.GetBits(0, 0);
  EXPECT_EQ(p[3], 128);
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[0], 0);

  // A PNG under another format's name, or under none, still loads.
  for (const char* renamed : {"half.bmp", "half"}) {
    ASSERT_TRUE(QFile::copy(Res("half.png"), Res(renamed)));
    ASSERT_TRUE(widget_window::LoadSkinImage(renamed, &image, false)) << renamed;
    EXPECT_EQ(image.GetBits(0, 0)[2], 255) << renamed;
  }

  for (const char* bad : {"missing.png", "broken.png", ""}) {
    EXPECT_FALSE(widget_window::LoadSkinImage(bad, &image)) << bad;
    EXPECT_FALSE(image.IsValid()) << bad;
  }
}

TEST_F(SkinFolderTest, LogicalSizeComesFromTheNormalPicture) {
  struct Case {
    const char* name;
    bool loads;
    QSize logical;
    bool has_2x;
  };
  const Case cases[] = {
      {"button.png", true, {30, 8}, true},
      {"plain.png", true, {6, 4}, false},
      {"only.png", true, {10, 8}, true},
      {"missing.png", false, {0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSkinPicture picture;
    EXPECT_EQ(picture.Load(c.name), c.loads);
    EXPECT_EQ(QSize(picture.Width(), picture.Height()), c.logical);
    EXPECT_EQ(picture.HasDoubleSize(), c.has_2x);
    // The 2x pixels above a ratio of 1, else the 1x ones (the 2x ones when there are no others).
    EXPECT_EQ(picture.ForRatio(2.0).Width(), c.has_2x ? c.logical.width() * 2 : c.logical.width());
    EXPECT_EQ(picture.ForRatio(1.0).Width(), c.name == std::string("only.png") ? 20 : c.logical.width());
  }
}

// The button's rectangle is one frame at its top-left; it draws the frame of its state.
TEST_F(SkinFolderTest, BitmapButtonDrawsTheFrameOfItsState) {
  CRecordingWindow w;
  auto* button = w.Add<CWidgetItemBitmapButton>(5);
  button->SetRect(R(20, 10, 21, 11));
  ASSERT_TRUE(button->LoadImage("button.png"));
  EXPECT_EQ(button->Rect(), R(20, 10, 30, 18));
  ASSERT_TRUE(ShowAt(w, 60, 40));
  Mouse mouse(w);

  EXPECT_EQ(PixelAt(Grab(w), 22, 12), kFrame[0]);
  mouse.Move(22, 12);
  EXPECT_EQ(button->CurrentFrame(), 1);
  EXPECT_EQ(PixelAt(Grab(w), 22, 12), kFrame[1]);
  mouse.Press(22, 12);
  EXPECT_EQ(PixelAt(Grab(w), 22, 12), kFrame[2]);
  mouse.Move(50, 30);  // dragged off: still pressed
  EXPECT_EQ(PixelAt(Grab(w), 22, 12), kFrame[2]);
  mouse.Release(50, 30);
  mouse.Move(51, 30);
  EXPECT_EQ(PixelAt(Grab(w), 22, 12), kFrame[0]);
  // Nothing is drawn outside the frame.
  EXPECT_EQ(PixelAt(Grab(w), 31, 12), kBackground);
}

// Above a pixel ratio of 1 the 2x picture is drawn into the same logical rectangle, one source
// pixel per device pixel; at a ratio of 1 the 1x picture is drawn. Both through the window (at the
// ratio this run has) and rendered at a ratio of 2 explicitly.
TEST_F(SkinFolderTest, DoubleSizePictureIsDrawnSharpAtRatioTwo) {
  CRecordingWindow w;
  auto* button = w.Add<CWidgetItemBitmapButton>(5);
  ASSERT_TRUE(button->LoadImage("button.png"));
  button->SetRect(R(4, 4, 14, 12));
  ASSERT_TRUE(ShowAt(w, 40, 30));

  const auto check = [](const QImage& image, qreal ratio) {
    SCOPED_TRACE(ratio);
    if (ratio > 1) {
      // Device columns alternate between the frame colour and white across the whole frame.
      const int y = int(6 * ratio);
      for (int x = int(4 * ratio); x < int(14 * ratio); ++x)
        EXPECT_EQ(image.pixelColor(x, y), (x - int(4 * ratio)) % 2 ? kWhite : kFrame[0]) << "column " << x;
    } else {
      for (int x = 4; x < 14; ++x) EXPECT_EQ(image.pixelColor(x, 6), kFrame[0]) << "column " << x;
    }
    EXPECT_EQ(image.pixelColor(int(15 * ratio), int(6 * ratio)), kBackground);
  };
  // The second registration of this program runs on a screen of ratio 2.
  if (qEnvironmentVariable("QT_SCALE_FACTOR") == QStringLiteral("2")) {
    EXPECT_EQ(w.devicePixelRatio(), 2.0);
  }
  const QImage grabbed = Grab(w);
  EXPECT_EQ(grabbed.devicePixelRatio(), w.devicePixelRatio());
  check(grabbed, w.devicePixelRatio());

  QImage at_two(80, 60, QImage::Format_ARGB32_Premultiplied);
  at_two.setDevicePixelRatio(2.0);
  w.render(&at_two);
  check(at_two, 2.0);
}

// A picture item fills its rectangle, scaled; a missing picture leaves an empty item that keeps
// its rectangle and draws nothing, while a button without a picture still clicks and has a tip.
TEST_F(SkinFolderTest, MissingPicturesLeaveItemsEmptyButWorking) {
  CRecordingWindow w;
  auto* image = w.Add<CWidgetItemImage>(1);
  ASSERT_TRUE(image->LoadImage("plain.png"));
  EXPECT_EQ(image->Rect(), R(0, 0, 6, 4));
  image->SetRect(R(0, 0, 30, 20));
  auto* gone = w.Add<CWidgetItemImage>(2);
  gone->SetRect(R(40, 0, 50, 10));
  EXPECT_FALSE(gone->LoadImage("missing.png"));
  EXPECT_EQ(gone->Rect(), R(40, 0, 50, 10));
  auto* button = w.Add<CWidgetItemBitmapButton>(3);
  button->SetRect(R(0, 40, 20, 60));
  button->SetText(QStringLiteral("Open"));
  EXPECT_FALSE(button->LoadImage("broken.png"));
  ASSERT_TRUE(ShowAt(w, 60, 60));

  const QImage grabbed = Grab(w);
  EXPECT_EQ(PixelAt(grabbed, 1, 1), QColor(255, 0, 0));
  EXPECT_EQ(PixelAt(grabbed, 28, 18), QColor(255, 0, 0));
  EXPECT_EQ(PixelAt(grabbed, 45, 5), kBackground);
  EXPECT_EQ(PixelAt(grabbed, 10, 50), kBackground);

  Mouse mouse(w);
  mouse.Click(10, 50);
  EXPECT_EQ(w.clicks, std::vector<int>{3});
  ASSERT_NE(w.ToolTip(), nullptr);
  const CToolTipCtrl::Tool* tool = w.ToolTip()->ToolAt(10, 50);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->text, QStringLiteral("Open"));
}

}  // namespace
