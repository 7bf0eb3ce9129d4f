// Files that claim pictures of gigabytes are refused, or reduced while they are decoded, within the
// memory budget; progressive JPEGs stop after a bounded number of scans; reduced decodes of PNG and
// WebP look like a full decode scaled down.
#include "hostile_files.h"
#include "imaging/bitmap_source.h"
#include "imaging/factory.h"
#include "imaging/memory_budget.h"
#include "imaging/pixel_buffer.h"
#include "imaging_test_util.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace imaging;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

BitmapFrameDecodePtr FirstFrame(const QByteArray& bytes, UINT* frame_count = nullptr) {
  BitmapDecoderPtr decoder;
  if (FAILED(ImagingFactory::Instance().CreateDecoderFromMemory(bytes, &decoder)) || !decoder) return nullptr;
  if (frame_count) decoder->GetFrameCount(frame_count);
  BitmapFrameDecodePtr frame;
  decoder->GetFrame(0, &frame);
  return frame;
}

// The frame scaled to width x height through the factory's scaler, under a budget of its own.
HRESULT Scaled(const BitmapFrameDecodePtr& frame, UINT width, UINT height, const MemoryBudgetPtr& budget, QImage* out) {
  CBudgetScope scope(budget);
  BitmapSourcePtr scaler;
  HRESULT hr = ImagingFactory::Instance().CreateBitmapScaler(frame, width, height, WICBitmapInterpolationModeFant,
                                                             &scaler);
  if (FAILED(hr)) return hr;
  return RenderSource(scaler.get(), out);
}

// Mean absolute difference of premultiplied B, G, R, A (what shows over any background).
double PremultipliedDiff(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1e9;
  const QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  double sum = 0;
  for (int y = 0; y < pa.height(); ++y) {
    const uchar* ra = pa.constScanLine(y);
    const uchar* rb = pb.constScanLine(y);
    for (int i = 0; i < pa.width() * 4; ++i) sum += std::abs(int(ra[i]) - int(rb[i]));
  }
  return sum / (double(pa.width()) * pa.height() * 4);
}

TEST(HostileDecodeTest, ProgressiveJpegStopsAfterTheScanLimit) {
  struct Case {
    int scans;
    HRESULT expected;
  };
  const Case cases[] = {{10, S_OK}, {499, S_OK}, {501, IMAGING_E_TOO_MANY_SCANS}, {2000, IMAGING_E_TOO_MANY_SCANS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scans << " scans");
    const QByteArray bytes = hostile_files::ProgressiveJpegWithScans(c.scans);
    ASSERT_FALSE(bytes.isEmpty());
    BitmapFrameDecodePtr frame = FirstFrame(bytes);
    ASSERT_TRUE(frame);
    QImage image;
    EXPECT_EQ(RenderSource(frame.get(), &image), c.expected);
    if (c.expected == S_OK) {
      ASSERT_EQ(image.size(), QSize(32, 32));
      EXPECT_NEAR(qRed(image.pixel(4, 4)), 220, 12);  // the top-left quadrant survives repeated scans
    }
  }
}

TEST(HostileDecodeTest, FullDecodesPastTheBudgetAreRefusedBeforeAllocating) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"zero PNG 32768 x 32768", hostile_files::ZeroPng(32768, 32768)},
      {"progressive JPEG 32768 x 32768", hostile_files::ProgressiveJpegClaiming(32768, 32768)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.isEmpty());
    EXPECT_LT(c.bytes.size(), 200 * 1024);
    BitmapFrameDecodePtr frame = FirstFrame(c.bytes);
    ASSERT_TRUE(frame);
    auto budget = std::make_shared<CMemoryBudget>();
    QImage image;
    {
      CBudgetScope scope(budget);
      EXPECT_EQ(RenderSource(frame.get(), &image), IMAGING_E_OVER_BUDGET);
    }
    EXPECT_TRUE(image.isNull());
    EXPECT_EQ(budget->Peak(), 0u) << "refused before anything was allocated";
  }
}

TEST(HostileDecodeTest, HugePicturesAreReducedWhileDecodingOrRefused) {
  struct Case {
    const char* name;
    QByteArray bytes;
    HRESULT expected;
    UINT frames;     // what the decoder reports
    QRgb corner;     // the top-left pixel when shown
    int far_alpha;   // the bottom-right pixel's alpha when shown
  };
  const Case cases[] = {
      {"zero PNG 32768 x 32768", hostile_files::ZeroPng(32768, 32768), S_OK, 1, qRgba(0, 0, 0, 255), 255},
      // Too large to play: a still of its first frame (one opaque pixel at the top left).
      {"animated WebP 16383 x 16383", hostile_files::AnimatedWebp(16383, 16383, 2), S_OK, 1, qRgba(255, 200, 0, 255),
       0},
      // Progressive coefficients are kept at full size whatever the output scale.
      {"progressive JPEG 32768 x 32768", hostile_files::ProgressiveJpegClaiming(32768, 32768), IMAGING_E_OVER_BUDGET, 1,
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.isEmpty());
    UINT frames = 0;
    BitmapFrameDecodePtr frame = FirstFrame(c.bytes, &frames);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frames, c.frames);
    auto budget = std::make_shared<CMemoryBudget>();
    QImage image;
    EXPECT_EQ(Scaled(frame, 1080, 1080, budget, &image), c.expected);
    EXPECT_LT(budget->Peak(), 64 * kMiB);
    if (c.expected != S_OK) continue;
    ASSERT_EQ(image.size(), QSize(1080, 1080));
    EXPECT_EQ(image.pixel(0, 0), c.corner);
    EXPECT_EQ(qAlpha(image.pixel(1079, 1079)), c.far_alpha);
  }
}

TEST(HostileDecodeTest, ReducedDecodesMatchAFullDecodeScaledDown) {
  // A gradient, and columns of opaque blue between transparent red: averaging must weigh colours
  // by their alpha, or the invisible red would show.
  QImage picture(1001, 601, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      picture.setPixel(x, y, x < 500 ? qRgba(x * 255 / 500, y * 255 / 600, 128, 255)
                                     : (x % 2 ? qRgba(0, 0, 255, 255) : qRgba(255, 0, 0, 0)));
    }
  }
  QByteArray png;
  QBuffer png_buffer(&png);
  ASSERT_TRUE(png_buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(picture.save(&png_buffer, "PNG"));
  QByteArray webp;
  QBuffer webp_buffer(&webp);
  ASSERT_TRUE(webp_buffer.open(QIODevice::WriteOnly));
  const bool have_webp = picture.save(&webp_buffer, "WEBP", 90);

  struct Case {
    const char* name;
    QByteArray bytes;
    QSize target;
  };
  // Even factors: an odd one would alias the two-pixel columns differently in each resampler.
  std::vector<Case> cases = {{"PNG to a tenth", png, {100, 60}}, {"PNG by two, the remainder averaged", png, {500, 300}},
                             {"PNG by four, then scaled", png, {240, 140}}};
  if (have_webp) cases.push_back({"WebP by two", webp, {500, 300}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapFrameDecodePtr frame = FirstFrame(c.bytes);
    ASSERT_TRUE(frame);
    QImage full;
    ASSERT_EQ(RenderSource(frame.get(), &full), S_OK);
    const QImage expected = full.scaled(c.target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto budget = std::make_shared<CMemoryBudget>();
    QImage reduced;
    ASSERT_EQ(Scaled(frame, UINT(c.target.width()), UINT(c.target.height()), budget, &reduced), S_OK);
    EXPECT_EQ(reduced.format(), QImage::Format_ARGB32);
    EXPECT_LT(PremultipliedDiff(reduced, expected), 3.0);
    const QRgb right = reduced.pixel(c.target.width() * 9 / 10, c.target.height() / 2);
    EXPECT_LT(qRed(right), 8) << "transparent colour leaked into the average";
    EXPECT_NEAR(qAlpha(right), 128, 6);
    // The reduced decode never held the full picture.
    EXPECT_LT(budget->Peak(), std::uint64_t(full.sizeInBytes()));
  }
}

}  // namespace
