// Skin pictures through the toolkit image object: the nine-grid on both backends and at both
// pixel ratios, the "@2x" variant, skins named by a layout's properties, and the animation control.
#include "ui_toolkit/skin_image.h"

#include "basic_lib/system_info.h"
#include "common/test_env.h"
#include "image/toolkit/gdiplus_image_impl.h"
#include "image/toolkit/wic_image_impl.h"
#include "toolkit_test_util.h"
#include "ui_toolkit/animation_control.h"
#include "ui_toolkit/markup_window.h"
#include "ui_toolkit/res_archive.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

using toolkit_test::Layout;
using toolkit_test::MakeZip;

namespace {

// Opaque colours with alpha FF, compared against pixels read back from the canvases.
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kWhite = 0xFFFFFFFF;
// Marks canvas pixels that no drawing reached.
constexpr QRgb kBackdrop = 0xFF202020;

// A frame picture of side 3 * corner: red corners, green edges, blue middle.
QImage FramePicture(int corner, QRgb corner_colour = kRed) {
  const int side = 3 * corner;
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // A pixel's cell in the 3x3 grid is its coordinate divided by corner. With corner 4 and side
      // 12, pixel (5, 0) is in cell (1, 0), an edge, so it is green. Pixel (5, 5) is the blue
      // middle and (0, 11) is a red corner.
      const int cx = x / corner;
      const int cy = y / corner;
      const bool is_corner = cx != 1 && cy != 1;
      const bool middle = cx == 1 && cy == 1;
      image.setPixel(x, y, is_corner ? corner_colour : middle ? kBlue : kGreen);
    }
  }
  return image;
}

// Encodes an image as PNG bytes so it can be packed into a test archive.
QByteArray Png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Draws with painter at a pixel ratio onto a backdrop of logical size.
QImage Canvas(QSize size, qreal ratio) {
  // The buffer holds size * ratio device pixels and is tagged with ratio, so a painter on it works
  // in logical coordinates. For example, a 60x30 canvas at ratio 2 is 120x60 pixels.
  QImage canvas(size * ratio, QImage::Format_ARGB32_Premultiplied);
  canvas.setDevicePixelRatio(ratio);
  canvas.fill(kBackdrop);
  return canvas;
}

// Runs each nine-grid test once per faked system major version, which selects the image backend
// named in the suite instantiation.
class NineGridTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { system_info::SetMajorVersionForTesting(GetParam()); }
  // Resets the faked version to 0 so that tests after this suite do not inherit it.
  void TearDown() override { system_info::SetMajorVersionForTesting(0); }
};

TEST_P(NineGridTest, CornersKeepTheirSizeEdgesAndMiddleStretch) {
  CToolkitImage image;
  ASSERT_TRUE(image.LoadFromBitmap(FramePicture(4)));
  ASSERT_TRUE(image.SetInterpolation(0));
  for (qreal ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    QImage canvas = Canvas(QSize(60, 30), ratio);
    {
      QPainter p(&canvas);
      // A 1x picture at ratio 2: corners of 4 logical pixels are 8 device pixels.
      ASSERT_TRUE(ui_toolkit::DrawNineGrid(p, QRectF(10, 5, 40, 20), image, QRect(), QMargins(4, 4, 4, 4)));
    }
    // Maps a logical probe point to device pixels, so one probe table serves both ratios.
    auto at = [&](int x, int y) { return canvas.pixel(int(x * ratio), int(y * ratio)); };
    // The destination spans x 10 to 49 and y 5 to 24. Its 4-pixel corners cover x 10–13 and 46–49
    // and y 5–8 and 21–24. The probes therefore sit on the last and first pixel of each cell, and
    // one pixel outside each side.
    struct Probe {
      int x, y;
      QRgb expected;
    } probes[] = {
        {10, 5, kRed},   {13, 8, kRed},    {46, 5, kRed},    {49, 24, kRed},  {10, 24, kRed},  // corners
        {14, 5, kGreen}, {45, 8, kGreen},  {30, 6, kGreen},  {10, 15, kGreen}, {49, 15, kGreen},  // edges
        {14, 9, kBlue},  {30, 15, kBlue},  {45, 20, kBlue},                                       // middle
        {9, 5, kBackdrop}, {50, 15, kBackdrop}, {30, 4, kBackdrop}, {30, 25, kBackdrop},          // outside
    };
    for (const Probe& p : probes) EXPECT_EQ(at(p.x, p.y), p.expected) << p.x << "," << p.y;
  }
}

TEST_P(NineGridTest, CornersWiderThanTheDestinationShrinkInProportion) {
  CToolkitImage image;
  ASSERT_TRUE(image.LoadFromBitmap(FramePicture(4)));
  ASSERT_TRUE(image.SetInterpolation(0));
  QImage canvas = Canvas(QSize(20, 20), 1.0);
  {
    QPainter p(&canvas);
    // Corners of 4 + 4 exceed the 6-pixel destination, so each is scaled by 6 / 8 and drawn 3
    // pixels wide, which leaves no room for edges or middle.
    ASSERT_TRUE(ui_toolkit::DrawNineGrid(p, QRectF(0, 0, 6, 6), image, QRect(), QMargins(4, 4, 4, 4)));
    // Nothing to draw into, or from.
    EXPECT_FALSE(ui_toolkit::DrawNineGrid(p, QRectF(0, 0, 0, 6), image, QRect(), QMargins()));
    // The source rectangle lies outside the 12x12 picture, so there is nothing to draw from.
    EXPECT_FALSE(ui_toolkit::DrawNineGrid(p, QRectF(0, 0, 6, 6), image, QRect(40, 40, 4, 4), QMargins()));
    EXPECT_FALSE(ui_toolkit::DrawNineGrid(p, QRectF(0, 0, 6, 6), CToolkitImage(), QRect(), QMargins()));
  }
  // Only corners fit: three pixels each way of red, no edge or middle.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(canvas.pixel(x, y), kRed) << x << "," << y;
  // The pixel just past the 6x6 destination stays at the backdrop colour.
  EXPECT_EQ(canvas.pixel(6, 0), kBackdrop);
}

TEST_P(NineGridTest, TranslucentSkinsBlendOverWhatIsBelow) {
  QImage half(4, 4, QImage::Format_ARGB32_Premultiplied);
  half.fill(qRgba(0, 0, 128, 128));  // blue at half coverage
  CToolkitImage image;
  ASSERT_TRUE(image.LoadFromBitmap(half));
  QImage canvas = Canvas(QSize(8, 8), 1.0);
  canvas.fill(kWhite);
  {
    QPainter p(&canvas);
    ASSERT_TRUE(ui_toolkit::DrawNineGrid(p, QRectF(0, 0, 8, 8), image, QRect(), QMargins(1, 1, 1, 1)));
  }
  const QRgb mixed = canvas.pixel(4, 4);
  // Premultiplied blue 128 at alpha 128 over white gives red 255 * (1 - 128/255) = 127 and blue
  // 128 + 127 = 255. The tolerances allow for rounding.
  EXPECT_NEAR(qRed(mixed), 127, 2);
  EXPECT_NEAR(qBlue(mixed), 255, 1);
}

// The values 10 and 5 lie on either side of the naming threshold 6, so the suite runs once under
// each name.
INSTANTIATE_TEST_SUITE_P(Backends, NineGridTest, ::testing::Values(10, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param >= 6 ? "ImagingComponent" : "QImage";
                         });

class SkinPictureTest : public ::testing::Test {
 protected:
  // The resource folder is shared by the whole process, so each test here resets it to the default
  // when done.
  void TearDown() override { ui_toolkit::SetResourceFolder(ui_toolkit::DefaultResourceFolder()); }
};

TEST_F(SkinPictureTest, TheFinerVariantIsDrawnOnFineScreensAndPartsAreInLogicalPixels) {
  // frame.png has red corners; its "@2x" has white ones, so the probes tell which was drawn.
  toolkit_test::ResourceFolder folder(MakeZip({{QStringLiteral("frame.png"), Png(FramePicture(4))},
                                               {QStringLiteral("frame@2x.png"), Png(FramePicture(8, kWhite))}}));
  ASSERT_TRUE(ui_toolkit::SetResourceFolder(folder.Path()));
  for (qreal ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    QImage canvas = Canvas(QSize(40, 40), ratio);
    {
      QPainter p(&canvas);
      ASSERT_TRUE(ui_toolkit::DrawSkinImage(p, QRectF(0, 0, 40, 40), QStringLiteral("frame.png"), QRect(),
                                            QMargins(4, 4, 4, 4)));
      // The middle cell alone, by its 1x rectangle, in both variants.
      ASSERT_TRUE(ui_toolkit::DrawSkinImage(p, QRectF(0, 30, 8, 8), QStringLiteral("frame.png"), QRect(4, 4, 4, 4)));
      // A missing picture is reported as a failed draw.
      EXPECT_FALSE(ui_toolkit::DrawSkinImage(p, QRectF(0, 0, 8, 8), QStringLiteral("missing.png")));
    }
    // At ratio 2 the white-cornered @2x picture must have been drawn. Logical (3, 3) is device (6,
    // 6), which is still inside its 8-pixel corner.
    const QRgb corner = ratio > 1 ? kWhite : kRed;
    EXPECT_EQ(canvas.pixel(QPoint(1, 1) * ratio), corner);
    EXPECT_EQ(canvas.pixel(QPoint(3, 3) * ratio), corner);
    EXPECT_EQ(canvas.pixel(QPoint(20, 1) * ratio), kGreen);
    EXPECT_EQ(canvas.pixel(QPoint(20, 20) * ratio), kBlue);
    EXPECT_EQ(canvas.pixel(QPoint(4, 34) * ratio), kBlue);
  }
}

TEST_F(SkinPictureTest, ANewArchiveIsReadAgainUnderTheSameName) {
  toolkit_test::ResourceFolder red(MakeZip({{QStringLiteral("dot.png"), Png(FramePicture(1))}}));
  toolkit_test::ResourceFolder white(MakeZip({{QStringLiteral("dot.png"), Png(FramePicture(1, kWhite))}}));
  // Both archives store dot.png under the same name. If the first picture were kept after the
  // folder changed, the second probe would read red instead of white.
  for (const auto& [folder, expected] : {std::pair{&red, kRed}, std::pair{&white, kWhite}}) {
    ASSERT_TRUE(ui_toolkit::SetResourceFolder(folder->Path()));
    QImage canvas = Canvas(QSize(3, 3), 1.0);
    {
      QPainter p(&canvas);
      ASSERT_TRUE(ui_toolkit::DrawSkinImage(p, QRectF(0, 0, 3, 3), QStringLiteral("dot.png")));
    }
    EXPECT_EQ(canvas.pixel(0, 0), expected);
  }
}

TEST_F(SkinPictureTest, ALayoutsWidgetGetsItsSkinFromItsProperties) {
  const QString children = QStringLiteral(R"(
<widget class="QFrame" name="panel">
 <property name="geometry"><rect><x>10</x><y>10</y><width>60</width><height>30</height></rect></property>
 <property name="skin" stdset="0"><string>frame.png</string></property>
 <property name="skinCorners" stdset="0"><string>4</string></property>
</widget>
<widget class="QFrame" name="plain">
 <property name="geometry"><rect><x>10</x><y>50</y><width>60</width><height>30</height></rect></property>
</widget>)");
  toolkit_test::ResourceFolder folder(MakeZip({{QStringLiteral("skinned.xml"), Layout(children, 100, 100)},
                                               {QStringLiteral("frame.png"), Png(FramePicture(4))}}));
  ASSERT_TRUE(ui_toolkit::SetResourceFolder(folder.Path()));
  CMarkupWindow w(QStringLiteral("skinned.xml"), QStringLiteral("Skinned"));
  ASSERT_TRUE(w.ShowModeless());
  // Controls placed by geometry give the window no size of its own.
  w.GetWindow()->resize(100, 100);
  QWidget* panel = w.FindControl(QStringLiteral("panel"));
  ASSERT_NE(panel, nullptr);
  const qreal ratio = qApp->devicePixelRatio();
  // Renders at the application's pixel ratio over magenta, so any pixel the window leaves
  // unpainted shows as magenta and fails its probe.
  const QImage shot = test_env::RenderAt(*w.GetWindow(), ratio, Qt::magenta);
  auto at = [&](int x, int y) { return shot.pixel(int(x * ratio), int(y * ratio)); };
  // The panel spans x 10 to 69 and y 10 to 39 with 4-pixel corners. So (11, 11) and (68, 38) are
  // corners, (40, 11) is on the top edge and (40, 25) is in the middle.
  EXPECT_EQ(at(11, 11), kRed);
  EXPECT_EQ(at(40, 11), kGreen);
  EXPECT_EQ(at(40, 25), kBlue);
  EXPECT_EQ(at(68, 38), kRed);
  EXPECT_EQ(at(40, 65), 0xFFFFFFFFu);  // the plain frame shows the window's white
  w.EndModal(0);
}

// A strip of three 4 x 4 frames: red, green, blue.
QImage Strip() {
  // Each pixel's frame is x / 4: 0, 1 or 2 for red, green or blue.
  QImage strip(12, 4, QImage::Format_ARGB32_Premultiplied);
  for (int x = 0; x < 12; ++x)
    for (int y = 0; y < 4; ++y) strip.setPixel(x, y, x < 4 ? kRed : x < 8 ? kGreen : kBlue);
  return strip;
}

class AnimationControlTest : public SkinPictureTest {
 protected:
  void SetUp() override {
    // The fixture owns the folder, so it outlives the test body. The inherited TearDown restores
    // the default folder afterwards.
    folder_ = std::make_unique<toolkit_test::ResourceFolder>(MakeZip({{QStringLiteral("strip.png"), Png(Strip())}}));
    ASSERT_TRUE(ui_toolkit::SetResourceFolder(folder_->Path()));
  }
  static QRgb Middle(CAnimationControl& control) {
    const qreal ratio = qApp->devicePixelRatio();
    const QImage shot = test_env::RenderAt(control, ratio, Qt::magenta);
    // Samples the centre pixel in device coordinates of the rendered control.
    return shot.pixel(shot.width() / 2, shot.height() / 2);
  }
  std::unique_ptr<toolkit_test::ResourceFolder> folder_;
};

TEST_F(AnimationControlTest, PlaysEveryFrameInALoopScaledToTheControl) {
  CAnimationControl control;
  // With autoplay off, frames change only when the test sets them, until Play is called.
  control.SetAutoPlay(false);
  control.SetPicture(QStringLiteral("strip.png"));
  control.SetFrameCount(3);
  control.SetInterval(20);
  control.resize(16, 8);
  // The size hint is one frame of the strip: 12 / 3 = 4 wide and 4 high, whatever the control's
  // size.
  EXPECT_EQ(control.sizeHint(), QSize(4, 4));
  const QRgb colours[] = {kRed, kGreen, kBlue};
  for (int i = 0; i < 3; ++i) {
    control.SetCurrentFrame(i);
    EXPECT_EQ(Middle(control), colours[i]) << i;
    const QImage frame = control.FrameImage(i);
    // Each frame image is scaled to the whole control: 16x8 logical pixels times the pixel ratio.
    EXPECT_EQ(frame.size(), QSize(16, 8) * qApp->devicePixelRatio()) << i;
  }
  // Played, it steps through the frames and comes back to the first.
  control.SetCurrentFrame(0);
  control.show();
  EXPECT_FALSE(control.IsPlaying());
  control.Play();
  std::set<int> seen;
  // Collects frames until all three have appeared and the first one is showing again, which proves
  // the animation wraps after the last frame.
  ASSERT_TRUE(test_env::PumpUntil([&] {
    seen.insert(control.CurrentFrame());
    return seen.size() == 3 && control.CurrentFrame() == 0;
  }));
  control.Stop();
  const int stopped_at = control.CurrentFrame();
  // 80 ms covers four 20 ms intervals, so a timer still running would have moved the frame.
  test_env::PumpFor(std::chrono::milliseconds(80));
  EXPECT_EQ(control.CurrentFrame(), stopped_at);
  // Hidden, it does not run.
  control.Play();
  control.hide();
  // Play on a control that is then hidden is expected to leave it not playing.
  EXPECT_FALSE(control.IsPlaying());
}

TEST_F(AnimationControlTest, BadStripsPaintNothingAndNeverRun) {
  struct Case {
    const char* what;
    const char* picture;
    int frames;
  } cases[] = {{"missing picture", "none.png", 3}, {"more frames than pixels", "strip.png", 50},
               {"one frame", "strip.png", 1}, {"no frame count", "strip.png", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CAnimationControl control;
    control.SetPicture(QString::fromLatin1(c.picture));
    control.SetFrameCount(c.frames);
    control.resize(8, 8);
    control.show();
    // Whatever count was asked for, the frame count stays at least one.
    EXPECT_GE(control.FrameCount(), 1);
    const QRgb middle = Middle(control);
    // A bare control of the same size shows what an unpainted control looks like, for comparison.
    CAnimationControl blank;
    blank.resize(8, 8);
    blank.show();
    // With the 12-pixel strip as a single frame on an 8-pixel control, the centre x 4 maps to
    // strip x 4 * 12 / 8 = 6, which is inside the green third.
    if (c.frames <= 1 && QString::fromLatin1(c.picture) == QLatin1String("strip.png")) {
      // The whole strip is the one frame: red, green and blue squeezed side by side.
      EXPECT_EQ(middle, kGreen);
      EXPECT_FALSE(control.IsPlaying());
    } else {
      EXPECT_EQ(middle, Middle(blank));
    }
    control.SetCurrentFrame(99);
    // An out-of-range frame index must leave the current frame below the count.
    EXPECT_LT(control.CurrentFrame(), control.FrameCount());
  }
}

TEST_F(AnimationControlTest, ALayoutNamesItWithItsProperties) {
  const QString children = QStringLiteral(R"(
<widget class="CAnimationControl" name="busy">
 <property name="geometry"><rect><x>0</x><y>0</y><width>24</width><height>24</height></rect></property>
 <property name="picture"><string>strip.png</string></property>
 <property name="frames"><number>3</number></property>
 <property name="interval"><number>40</number></property>
</widget>)");
  toolkit_test::ResourceFolder folder(MakeZip({{QStringLiteral("busy.xml"), Layout(children, 60, 60)},
                                               {QStringLiteral("strip.png"), Png(Strip())}}));
  ASSERT_TRUE(ui_toolkit::SetResourceFolder(folder.Path()));
  CMarkupWindow w(QStringLiteral("busy.xml"), QStringLiteral("Busy"));
  ASSERT_TRUE(w.ShowModeless());
  auto* busy = qobject_cast<CAnimationControl*>(w.FindControl(QStringLiteral("busy")));
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(busy->Picture(), QStringLiteral("strip.png"));
  EXPECT_EQ(busy->FrameCount(), 3);
  EXPECT_EQ(busy->Interval(), 40);
  // Autoplay is left at its default here, and the test expects playback to start once the window
  // is shown.
  EXPECT_TRUE(test_env::PumpUntil([&] { return busy->IsPlaying(); }));
  w.EndModal(0);
}

}  // namespace
