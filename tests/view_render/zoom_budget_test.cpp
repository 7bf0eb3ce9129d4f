// Zoom key frames within the memory budget: a picture whose full-size frame would pass it gets no
// full frame, its smaller frames are decoded reduced, and zooming beyond them paints from the
// largest one there is (softer) instead of nothing; an ordinary picture keeps its full frame.
#include "../imaging/hostile_files.h"
#include "common/test_env.h"
#include "view_render/pre_render_key_frame.h"
#include "view_render/view_render.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using Painted = CPreRenderKeyFrame::Painted;
using Slot = CAsyncCreateZoomContext::Slot;

class Owner : public IPreRenderOwner {
 public:
  Owner(SIZE image, int view_width, int view_height)
      : image_(image), fit_(CViewRender::FitRatioFor(image, view_width, view_height)), ratio_(fit_) {}
  SIZE GetImageSize() const override { return image_; }
  float GetZoomRatio() const override { return ratio_; }
  float GetFitRatio() const override { return fit_; }
  SIZE GetZoomedSize() const override { return CViewRender::ZoomedSizeFor(image_, ratio_); }
  void Refresh() override {}
  void SetRatio(float ratio) { ratio_ = ratio; }

 private:
  SIZE image_;
  float fit_;
  float ratio_;
};

QString Scratch(const QString& name) {
  const QString folder = test_env::HomeDir() + QStringLiteral("/zoom-budget/");
  QDir().mkpath(folder);
  return folder + name;
}

// The top-left 400 x 300 of the picture zoomed to ratio, as the view paints it.
QImage PaintCorner(CPreRenderKeyFrame& pre_render, const Owner& owner) {
  const SIZE zoomed = owner.GetZoomedSize();
  QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::black);
  QPainter painter(&canvas);
  pre_render.Draw(painter, QRect(0, 0, int(zoomed.cx), int(zoomed.cy)));
  return canvas;
}

TEST(ZoomBudgetTest, FramesThatWouldPassTheBudgetAreNotBuiltAndDrawingFallsBack) {
  struct Case {
    const char* name;
    int width, height;
    bool full_frame;          // whether a full-size frame is built
    float multiple;           // zoom as a multiple of the fit ratio, beyond the 4 x frame
    Painted painted;
  };
  const Case cases[] = {
      // 576 MB at full size, twice that with its working copy: the 2 x and 4 x frames only, the
      // 4 x one painting at 8 x fit.
      {"12000x12000.png", 12000, 12000, false, 8.0f, Painted::k4x},
      {"8000x6000.png", 8000, 6000, true, 8.0f, Painted::kFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Scratch(QString::fromLatin1(c.name));
    ASSERT_TRUE(hostile_files::WriteFile(path, hostile_files::QuadrantPng(png_uint_32(c.width), png_uint_32(c.height))));
    PreRenderContext context;
    context.loader = CWICImageLoader::OpenImageFile(path);
    ASSERT_TRUE(context.loader);
    Owner owner({c.width, c.height}, 1920, 1080);
    // No queue: the fit frame and the zoom frames are made here, at once.
    CPreRenderKeyFrame pre_render(owner, context);
    ASSERT_FALSE(pre_render.GetFitBitmap(true).isNull());
    owner.SetRatio(owner.GetFitRatio() * c.multiple);
    const QImage corner = PaintCorner(pre_render, owner);
    EXPECT_EQ(pre_render.LastPainted(), c.painted);
    EXPECT_EQ(bool(pre_render.Frame(Slot::kFull)), c.full_frame);
    for (Slot slot : {Slot::k2x, Slot::k4x}) {
      const ZoomKeyFramePtr& frame = pre_render.Frame(slot);
      ASSERT_TRUE(frame);
      const SIZE expected = CZoomKeyFrame::SizeFor({c.width, c.height}, frame->Ratio());
      EXPECT_EQ(frame->Bitmap().size(), QSize(int(expected.cx), int(expected.cy)));
    }
    // The top-left quadrant's colour, whichever frame painted it.
    const QRgb pixel = corner.pixel(200, 150);
    EXPECT_NEAR(qRed(pixel), hostile_files::kQuadrant[0][0], 10);
    EXPECT_NEAR(qGreen(pixel), hostile_files::kQuadrant[0][1], 10);
    EXPECT_NEAR(qBlue(pixel), hostile_files::kQuadrant[0][2], 10);
  }
}

}  // namespace
