/*
 * Unit tests for CViewRender, which lays out a picture in a view, zooms and pans it, and paints it
 * from a buffer. Pictures come from in-memory bitmaps built with Qt, often a coordinate pattern,
 * so any pixel can be checked against its position. A recording host counts invalidations and
 * cancels and keeps every zoom ratio reported. A zoom-event listener keeps the events seen. An
 * exact pre-render paints known colours and records each clip it is given, so tests can check
 * which strips a pan repaints. Each test builds its own view, and cases in a table run one after
 * another.
 */
#include "view_render/view_render.h"

#include "browse/ui_event.h"
#include "image/wic_image_loader.h"
#include "imaging/bitmap.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr COLORREF kCanvas = RGB(10, 20, 30);

// A picture whose pixel (x, y) is unique and known: red = x, green = y (mod 256), blue = 200.
QImage Pattern(int width, int height) {
  // ARGB32 keeps the pixels unpremultiplied, so qRgb values written through scanLine read back
  // unchanged.
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] = qRgb(x & 255, y & 255, 200);
  }
  return image;
}

WICImageLoaderPtr LoaderOf(const QImage& image) {
  // The bitmap is given 96 by 96 DPI. The second argument to the loader is left null.
  return std::make_shared<CWICImageLoader>(std::make_shared<imaging::CMemoryBitmap>(image, 96.0, 96.0), nullptr);
}

// A picture of a size without its pixels: the layout only needs the size.
WICImageLoaderPtr LoaderOfSize(int width, int height) { return LoaderOf(QImage(width, height, QImage::Format_ARGB32)); }

// Counts the calls that CViewRender makes on its host, so tests can assert how many cancels and
// ratio reports a setup causes.
class RecordingHost : public IViewRenderHost {
 public:
  void InvalidateView() override { ++invalidations; }
  void ReportZoomRatio(float ratio) override { reports.push_back(ratio); }
  void CancelBackgroundWork() override { ++cancels; }
  int invalidations = 0;
  int cancels = 0;
  std::vector<float> reports;
};

class ZoomListener : public CUIEventObserver {
 public:
  void OnUIEvent(const CUIEventParam* event) override {
    // Every other event type is ignored. The zoom event is copied, so later assertions do not
    // depend on the event's lifetime.
    if (event->GetEventType() != CUIEventViewZoomChanged::TypeId()) return;
    events.push_back(*static_cast<const CUIEventViewZoomChanged*>(event));
  }
  std::vector<CUIEventViewZoomChanged> events;
};

// Paints zoomed-picture pixel (zx, zy) as red = zx, green = zy (mod 256), exactly, and only inside
// the painter's clip; records each clip it was given.
class ExactPreRender : public CPreRender {
 public:
  explicit ExactPreRender(std::vector<QRegion>* clips) : clips_(clips) {}
  QImage GetFitBitmap(bool) const override { return QImage(); }
  // The painter's device is cast to a QImage. This holds only when the view paints into a QImage
  // buffer. With no clip set, the whole image counts as the clip.
  void Draw(QPainter& painter, const QRect& dest) override {
    auto* image = static_cast<QImage*>(painter.device());
    const QRegion clip = painter.hasClipping() ? painter.clipRegion() : QRegion(image->rect());
    if (clips_) clips_->push_back(clip);
    for (const QRect& rect : clip & QRegion(dest)) {
      for (int y = rect.top(); y <= rect.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image->scanLine(y));
        // The colour is relative to dest, not to the view. So after a pan, a strip repainted here
        // must join up exactly with the pixels that were shifted.
        for (int x = rect.left(); x <= rect.right(); ++x) row[x] = qRgb((x - dest.left()) & 255, (y - dest.top()) & 255, 99);
      }
    }
  }

 private:
  // Not owned. The vector must outlive every pre-render the factory makes, so tests declare it
  // before the view.
  std::vector<QRegion>* clips_;
};

ViewSettings Settings(bool double_click_actual_size = false, bool long_image_mode = false, int max_zoom = 8) {
  ViewSettings settings;
  settings.max_zoom_ratio = max_zoom;
  settings.double_click_actual_size = double_click_actual_size;
  settings.long_image_mode = long_image_mode;
  settings.canvas_back_color = kCanvas;
  return settings;
}

PreRenderFactory Exact(std::vector<QRegion>* clips = nullptr) {
  // The lambda copies the clips pointer. Each pre-render the view asks for writes into the same
  // vector.
  return [clips](IPreRenderOwner&) -> PreRenderPtr { return std::make_unique<ExactPreRender>(clips); };
}

bool Near(QRgb a, QRgb b, int tolerance = 2) {
  // Alpha is not compared. A tolerance of 0 demands equal RGB.
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

TEST(ViewRenderTest, SetupLaysOutTheFitView) {
  struct Case {
    SIZE image;
    int view_w, view_h;
    bool actual_size_toggle;
    float fit;
    SIZE zoomed;
    float toggle;
  };
  // Example for the first row: fit is min(1000/4000, 700/3000) = 0.2333, so 4000 x 3000 becomes
  // 933.3 x 700, rounded to 933 x 700. Without the actual-size setting the toggle ratio is twice
  // fit. With it, the toggle ratio is 1. Views of 1 x 1 and 0 x 0 give the same fit, min(1/4000,
  // 1/3000). The zoomed size is never below 1 x 1.
  const Case cases[] = {
      {{4000, 3000}, 1000, 700, false, 700.0f / 3000.0f, {933, 700}, 2.0f * (700.0f / 3000.0f)},
      {{4000, 3000}, 1000, 700, true, 700.0f / 3000.0f, {933, 700}, 1.0f},
      {{200, 100}, 1000, 700, false, 1.0f, {200, 100}, 2.0f},  // smaller than the view: never enlarged
      {{1, 20000}, 1000, 700, false, 700.0f / 20000.0f, {1, 700}, 2.0f * (700.0f / 20000.0f)},
      {{4000, 3000}, 1, 1, false, 1.0f / 4000.0f, {1, 1}, 2.0f / 4000.0f},
      {{4000, 3000}, 0, 0, false, 1.0f / 4000.0f, {1, 1}, 2.0f / 4000.0f},  // a collapsed view
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.image.cx << "x" << c.image.cy << " in " << c.view_w << "x" << c.view_h);
    RecordingHost host;
    CViewRender view(&host, LoaderOfSize(c.image.cx, c.image.cy), c.view_w, c.view_h, nullptr,
                     Settings(c.actual_size_toggle), Exact());
    EXPECT_FLOAT_EQ(view.GetFitRatio(), c.fit);
    EXPECT_EQ(view.GetZoomRatio(), view.GetFitRatio());
    EXPECT_EQ(view.GetZoomedSize(), c.zoomed);
    EXPECT_FLOAT_EQ(view.GetToggleRatio(), c.toggle);
    // The actual ratio comes from the rounded zoomed width, 933/4000, not from fit itself.
    EXPECT_FLOAT_EQ(view.GetActualRatioX(), float(c.zoomed.cx) / c.image.cx);
    // Construction reports the ratio once and cancels background work once.
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0], view.GetFitRatio());
    EXPECT_EQ(host.cancels, 1);
  }
}

TEST(ViewRenderTest, SetupWithTheSameSizeOnlyReportsTheRatio) {
  RecordingHost host;
  int pre_renders = 0;
  auto factory = [&pre_renders](IPreRenderOwner&) -> PreRenderPtr {
    ++pre_renders;
    return std::make_unique<ExactPreRender>(nullptr);
  };
  CViewRender view(&host, LoaderOfSize(4000, 3000), 1000, 700, nullptr, Settings(), factory);
  view.ZoomStep(3, 500, 350);
  const float zoomed_ratio = view.GetZoomRatio();
  const RECT scroll = view.GetViewport().ScrollRect();
  const QImage before = view.GetBuffer()->Image().copy();
  const size_t reports = host.reports.size();

  // A setup to the same size keeps the zoom, the scroll and the buffer. It does not build a new
  // pre-render or cancel work, but it still reports the ratio once more.
  view.Setup(1000, 700);
  EXPECT_EQ(pre_renders, 1);
  EXPECT_EQ(host.cancels, 1);
  EXPECT_EQ(view.GetZoomRatio(), zoomed_ratio);
  EXPECT_EQ(view.GetViewport().ScrollRect(), scroll);
  EXPECT_EQ(view.GetBuffer()->Image(), before);
  ASSERT_EQ(host.reports.size(), reports + 1);
  EXPECT_EQ(host.reports.back(), zoomed_ratio);

  view.Setup(800, 700);  // a new size: back to fit with a new pre-render
  EXPECT_EQ(pre_renders, 2);
  EXPECT_EQ(host.cancels, 2);
  EXPECT_EQ(view.GetZoomRatio(), view.GetFitRatio());
}

TEST(ViewRenderTest, ZoomStepStaysWithinItsLimits) {
  struct Case {
    const char* name;
    int max_zoom;
    std::vector<int> steps;
    // A negative value is a fixed ratio, written negated so that it can be told apart from a
    // multiple of fit.
    float expected;  // as a multiple of fit when positive, else an absolute ratio (negated)
  };
  const float fit = 700.0f / 3000.0f;
  // A step of -10 ends at the 0.05 floor. Ten separate 0.9 notches would give 0.2333 x 0.3487 =
  // 0.081, so one message is not applied as repeated notches.
  const Case cases[] = {
      {"one notch in", 8, {1}, fit * 1.1f},
      {"one notch out", 8, {-1}, fit * 0.9f},
      {"ten notches out in one message", 8, {-10}, -0.05f},
      {"far out", 8, {-25}, -0.05f},
      {"overshoot is held at the maximum", 4, {200}, -4.0f},
      {"no step", 8, {0}, fit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    CViewRender view(&host, LoaderOfSize(4000, 3000), 1000, 700, nullptr, Settings(false, false, c.max_zoom), Exact());
    for (int step : c.steps) view.ZoomStep(step, 500, 350);
    EXPECT_FLOAT_EQ(view.GetZoomRatio(), c.expected > 0 ? c.expected : -c.expected);
  }

  // A picture already smaller than 0.05 of itself at fit: the lower limit is fit.
  CViewRender tall(nullptr, LoaderOfSize(10, 40000), 1000, 700, nullptr, Settings(), Exact());
  tall.ZoomStep(-10, 0, 0);
  EXPECT_FLOAT_EQ(tall.GetZoomRatio(), tall.GetFitRatio());
}

TEST(ViewRenderTest, ZoomEventsOnlyWhenTheDisplayedSizeChanges) {
  ZoomListener listener;
  CViewRender view(nullptr, LoaderOfSize(4000, 3000), 1000, 700, nullptr, Settings(), Exact());
  // 933.33 x 1.00001 still rounds to 933 pixels, so no event is sent.
  view.ZoomTo(view.GetFitRatio() * 1.00001f, 500, 350);  // less than a pixel
  EXPECT_TRUE(listener.events.empty());

  view.ZoomStep(1, 500, 350);
  ASSERT_EQ(listener.events.size(), 1u);
  EXPECT_FLOAT_EQ(listener.events[0].zoom, view.GetZoomRatio());
  EXPECT_EQ(listener.events[0].fitZoom, view.GetFitRatio());

  view.ToggleFit(100, 100);  // back to fit
  ASSERT_EQ(listener.events.size(), 2u);
  EXPECT_EQ(listener.events[1].zoom, listener.events[1].fitZoom);

  view.ToggleFit(100, 100);  // and on to the toggle ratio
  EXPECT_FLOAT_EQ(view.GetZoomRatio(), view.GetToggleRatio());
  // From the toggle ratio, ToggleActualSize goes back to fit. From fit, it goes to 1.0. So the
  // five events are: step, fit, toggle, fit, and 100 %.
  view.ToggleActualSize();
  EXPECT_EQ(view.GetZoomRatio(), view.GetFitRatio());
  view.ToggleActualSize();
  EXPECT_EQ(view.GetZoomRatio(), 1.0f);
  EXPECT_EQ(listener.events.size(), 5u);
}

// The picture point under the anchor, from the view's layout.
QPointF PicturePointAt(const CViewRender& view, int x, int y) {
  // The picture coordinate under view point (x, y) is the offset from the image origin divided by
  // the actual ratio.
  const POINT origin = view.GetViewport().ImageOrigin();
  return {(x - origin.x) / view.GetActualRatioX(), (y - origin.y) / view.GetActualRatioY()};
}

TEST(ViewRenderTest, ZoomKeepsThePointUnderTheAnchor) {
  struct Case {
    SIZE image;
    int ax, ay;
    std::vector<int> steps;
    bool overflow_x, overflow_y;
  };
  // Example for the wide case: fit for 4000 x 1000 is min(0.25, 0.7) = 0.25, so the picture is
  // 1000 x 250. After two steps it is still shorter than 700 rows, so only x overflows.
  const Case cases[] = {
      {{4000, 3000}, 300, 200, {1, 1, 1, 1, 1, 1, 1, 1, 1}, true, true},
      {{4000, 3000}, 912, 650, {3, 5, -2}, true, true},
      {{4000, 1000}, 700, 300, {2, 2}, true, false},  // wide: stays centred vertically
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.image.cx << "x" << c.image.cy << " at " << c.ax << "," << c.ay);
    CViewRender view(nullptr, LoaderOfSize(c.image.cx, c.image.cy), 1000, 700, nullptr, Settings(), Exact());
    for (int step : c.steps) {
      const QPointF before = PicturePointAt(view, c.ax, c.ay);
      view.ZoomStep(step, c.ax, c.ay);
      const QPointF after = PicturePointAt(view, c.ax, c.ay);
      const CViewport& viewport = view.GetViewport();
      EXPECT_EQ(viewport.OverflowX() > 0, c.overflow_x);
      EXPECT_EQ(viewport.OverflowY() > 0, c.overflow_y);
      // Within one view pixel (in picture pixels), unless the scroll stopped at an edge.
      const RECT scroll = viewport.ScrollRect();
      // The anchor can only be held while the scroll is strictly between 0 and the overflow. Once
      // the scroll is clamped at an edge, the point may drift.
      if (c.overflow_x && scroll.left > 0 && scroll.left < viewport.OverflowX()) {
        // One view pixel spans 1/ratio picture pixels, so that is the tolerance.
        EXPECT_NEAR(after.x(), before.x(), 1.0 / view.GetActualRatioX());
      }
      if (c.overflow_y && scroll.top > 0 && scroll.top < viewport.OverflowY()) {
        EXPECT_NEAR(after.y(), before.y(), 1.0 / view.GetActualRatioY());
      }
      if (!c.overflow_y) {
        // With no vertical overflow, the picture is centred, and integer division gives the top
        // row.
        EXPECT_EQ(viewport.ImageOrigin().y, (700 - viewport.ZoomedSize().cy) / 2);
      }
    }
  }
}

TEST(ViewRenderTest, LongImageOpensAtActualSizeTopLeft) {
  struct Case {
    SIZE image;
    bool mode;
    bool opens_at_100;
  };
  // The third case is wider than the 1000-pixel view, so it opens at fit even with the mode on.
  // Long pictures open at 100 % scrolled to the top-left.
  const Case cases[] = {
      {{800, 4000}, true, true},
      {{800, 4000}, false, false},
      {{1280, 6000}, true, false},  // too wide to count as long
      {{1, 20000}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.image.cx << "x" << c.image.cy << " mode " << c.mode);
    CViewRender view(nullptr, LoaderOfSize(c.image.cx, c.image.cy), 1000, 700, nullptr, Settings(false, c.mode),
                     Exact());
    if (c.opens_at_100) {
      EXPECT_EQ(view.GetZoomRatio(), 1.0f);
      EXPECT_EQ(view.GetZoomedSize(), c.image);
      EXPECT_EQ(view.GetViewport().ScrollRect().top, 0);
      EXPECT_EQ(view.GetViewport().ScrollRect().left, 0);
    } else {
      EXPECT_EQ(view.GetZoomRatio(), view.GetFitRatio());
    }
  }
}

TEST(ViewRenderTest, FitViewIsCentredOnTheCanvas) {
  // 400 x 200 in a 300 x 300 view: fit 0.75, 300 x 150 from row 75 to row 224.
  QImage picture(400, 200, QImage::Format_ARGB32);
  const QRgb quadrants[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x) picture.setPixel(x, y, quadrants[(y >= 100) * 2 + (x >= 200)]);
  bool no_fit_yet = true;
  // The constructor clears the flag passed in. No factory is given here, so the view's own
  // pre-render draws the picture.
  CViewRender view(nullptr, LoaderOf(picture), 300, 300, &no_fit_yet, Settings());
  EXPECT_FALSE(no_fit_yet);
  const QImage& buffer = view.GetBuffer()->Image();
  ASSERT_EQ(buffer.size(), QSize(300, 300));
  const QRgb canvas = qRgb(10, 20, 30);
  struct Probe {
    int x, y;
    QRgb colour;
  };
  // Rows 74 and 225 lie just outside the picture, which spans rows 75 to 224. The middle probes
  // sit 10 pixels either side of the quadrant seams at (150, 150).
  const Probe probes[] = {
      {150, 10, canvas},        {150, 74, canvas},        {150, 225, canvas},       {5, 290, canvas},
      {10, 80, quadrants[0]},   {290, 80, quadrants[1]},  {10, 220, quadrants[2]},  {290, 220, quadrants[3]},
      {140, 140, quadrants[0]}, {160, 140, quadrants[1]}, {140, 160, quadrants[2]}, {160, 160, quadrants[3]},
  };
  for (const Probe& p : probes) {
    EXPECT_TRUE(Near(buffer.pixel(p.x, p.y), p.colour))
        << p.x << "," << p.y << ": " << std::hex << buffer.pixel(p.x, p.y) << " want " << p.colour;
  }

  // Painting is a copy of the buffer.
  QImage screen(300, 300, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&screen);
  // With false, painting copies the buffer as it is, so the screen must equal the buffer pixel for
  // pixel.
  view.Paint(painter, 300, 300, false);
  painter.end();
  EXPECT_EQ(screen, buffer);
}

TEST(ViewRenderTest, ZoomedPictureMatchesThePatternUnderTheAnchor) {
  // At 100 % every view pixel shows exactly one picture pixel.
  CViewRender view(nullptr, LoaderOf(Pattern(600, 500)), 200, 100, nullptr, Settings(true));
  const int ax = 97, ay = 61;  // over the picture, which spans columns 40 to 159 at fit
  view.ToggleFit(ax, ay);
  ASSERT_EQ(view.GetZoomRatio(), 1.0f);
  const RECT scroll = view.GetViewport().ScrollRect();
  const QImage& buffer = view.GetBuffer()->Image();
  for (int y = 0; y < 100; y += 7) {
    for (int x = 0; x < 200; x += 11) {
      // At 100 %, view pixel (x, y) shows picture pixel (x + scroll.left, y + scroll.top). So with
      // tolerance 0 the pattern must match exactly.
      const int px = x + scroll.left, py = y + scroll.top;
      ASSERT_TRUE(Near(buffer.pixel(x, y), qRgb(px & 255, py & 255, 200), 0)) << x << "," << y;
    }
  }
  // The picture point that was under the anchor at fit (0.2, origin (40, 0)) is there still.
  EXPECT_EQ(scroll.left + ax, (ax - 40) * 5);
  EXPECT_EQ(scroll.top + ay, ay * 5);
}

TEST(ViewRenderTest, PanRedrawsOnlyTheUncoveredStripsAndMatchesAFullRedraw) {
  struct Case {
    int dx, dy;
  };
  // The last case pans far past every edge. The scroll is clamped, and the repainted region
  // follows what actually moved.
  const Case cases[] = {{-37, 0}, {0, 25}, {13, -9}, {-260, 3}, {100000, 100000}};
  for (bool real_pictures : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (real_pictures ? "scaled picture " : "exact ") << c.dx << "," << c.dy);
      std::vector<QRegion> clips;
      // An empty factory leaves the view to draw the scaled picture with its default pre-render.
      // Clips are recorded only with the exact one.
      PreRenderFactory factory = real_pictures ? PreRenderFactory() : Exact(&clips);
      CViewRender view(nullptr, LoaderOf(Pattern(900, 700)), 250, 200, nullptr, Settings(), factory);
      view.ZoomStep(13, 125, 100);  // well beyond fit: scaled, overflowing both ways
      ASSERT_GT(view.GetViewport().OverflowX(), 300);
      const RECT before = view.GetViewport().ScrollRect();
      clips.clear();

      view.Pan(c.dx, c.dy);
      const RECT after = view.GetViewport().ScrollRect();
      const int moved_x = before.left - after.left, moved_y = before.top - after.top;
      if (!real_pictures) {
        ASSERT_EQ(clips.size(), 1u);
        // The repainted region is the view minus the old content after it shifts by the amount
        // actually moved. A shift larger than the view repaints all of it.
        const QRegion strips = QRegion(0, 0, 250, 200) - QRegion(moved_x, moved_y, 250, 200);
        EXPECT_EQ(clips[0], strips);
      }
      const QImage panned = view.GetBuffer()->Image().copy();
      // A full redraw after the pan must give identical pixels, so the shifted content and the
      // repainted strips join up with no seam.
      view.Refresh();
      EXPECT_EQ(panned, view.GetBuffer()->Image());
    }
  }
}

TEST(ViewRenderTest, PanWithoutOverflowRedrawsNothing) {
  std::vector<QRegion> clips;
  // 100 x 80 fits in 300 x 300 at ratio 1, so there is nothing to scroll.
  CViewRender view(nullptr, LoaderOfSize(100, 80), 300, 300, nullptr, Settings(), Exact(&clips));
  clips.clear();
  view.Pan(40, -40);
  EXPECT_TRUE(clips.empty());
}

TEST(ViewRenderTest, ResizingStretchesTheFitFrameWithoutTouchingTheLayout) {
  RecordingHost host;
  CViewRender view(&host, LoaderOf(Pattern(400, 200)), 200, 200, nullptr, Settings());
  const float fit = view.GetFitRatio();
  QImage screen(400, 100, QImage::Format_ARGB32_Premultiplied);
  screen.fill(Qt::black);
  QPainter painter(&screen);
  // With true, the painter draws the existing fit frame scaled into the new size. The layout is
  // not rebuilt. Fit for 400 x 100 is min(400/400, 100/200) = 0.5.
  view.Paint(painter, 400, 100, true);
  painter.end();
  // Fit for 400 x 100 is 0.5: 200 x 100 centred from column 100.
  EXPECT_EQ(host.reports.back(), 0.5f);
  // The screen was filled black and is left untouched outside the frame.
  EXPECT_EQ(screen.pixel(99, 50), qRgb(0, 0, 0));
  EXPECT_EQ(screen.pixel(300, 50), qRgb(0, 0, 0));
  EXPECT_TRUE(Near(screen.pixel(100, 0), qRgb(0, 0, 200), 8));
  // The bottom-right pixel samples near picture (398, 198). 398 mod 256 is 142, and the tolerance
  // allows for filtering.
  EXPECT_TRUE(Near(screen.pixel(299, 99), qRgb(142, 198, 200), 8)) << std::hex << screen.pixel(299, 99);
  // The layout still has the 200 x 200 view's fit, min(200/400, 200/200) = 0.5, and its 200 x 100
  // size.
  EXPECT_EQ(view.GetZoomRatio(), fit);
  EXPECT_EQ(view.GetZoomedSize(), (SIZE{200, 100}));
}

// Degenerate views and pictures must neither crash nor leave a ratio that zooming cannot leave.
TEST(ViewRenderTest, DegenerateViewsAndPicturesAreHandled) {
  struct Case {
    const char* name;
    WICImageLoaderPtr loader;
    int view_w, view_h;
  };
  // The cases are: an empty view, a one-pixel view, a view of negative width, an extreme aspect
  // ratio, and a null loader.
  const Case cases[] = {
      {"empty view", LoaderOf(Pattern(64, 48)), 0, 0},
      {"one-pixel view", LoaderOf(Pattern(64, 48)), 1, 1},
      {"negative view", LoaderOf(Pattern(64, 48)), -5, 10},
      {"1 x 20000 picture", LoaderOf(Pattern(1, 20000)), 640, 480},
      {"no picture", nullptr, 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool no_fit_yet = false;
    CViewRender view(nullptr, c.loader, c.view_w, c.view_h, &no_fit_yet, Settings(true, true));
    // Each operation runs in turn, including a NaN and a negative ZoomTo and a resize paint to 0 x
    // 0. Afterwards the ratio must still be finite and positive, and the zoomed size at least 1 x
    // 1.
    for (int step : {3, -30, 40, -1}) view.ZoomStep(step, c.view_w / 2, c.view_h / 2);
    view.Pan(-7, 9);
    view.Pan(100000, -100000);
    view.ToggleFit(0, 0);
    view.ToggleActualSize();
    view.ZoomTo(std::nanf(""), 0, 0);
    view.ZoomTo(-1.0f, 0, 0);
    view.Refresh();
    QImage screen(8, 8, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&screen);
    view.Paint(painter, 8, 8, false);
    view.Paint(painter, 0, 0, true);
    painter.end();
    EXPECT_TRUE(std::isfinite(view.GetZoomRatio()));
    EXPECT_GT(view.GetZoomRatio(), 0.0f);
    EXPECT_GT(view.GetActualRatioX(), 0.0f);
    EXPECT_GE(view.GetZoomedSize().cx, 1);
    EXPECT_GE(view.GetZoomedSize().cy, 1);
  }
}

}  // namespace
