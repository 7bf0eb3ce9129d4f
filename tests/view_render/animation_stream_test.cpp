// The animation player's memory: the first frame is decoded alone on the user-interface thread,
// and an animation larger than the frames it may hold is streamed in order, batch by batch, and
// still loops.
#include "view_render/pre_render_animation.h"

#include "common/test_env.h"
#include "image/obj_image.h"
#include "image/wic_image_loader.h"
#include "imaging/decoder_gif.h"
#include "view_render/async_task_queue.h"

#include <QColor>
#include <QFile>
#include <QPainter>

#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr COLORREF kCanvas = RGB(10, 20, 30);
constexpr int kSide = 8;

// A colour of its own for each of the fixtures' frames (up to 64).
QRgb Color(int i) { return qRgb(4 * i + 3, 255 - 4 * i, (i * 37) % 256); }

// A GIF of solid frames 0 .. count-1 (count up to 64) in the colours above, each shown for (i mod 10) + 1 seconds:
// long enough that the timer never advances a frame while a test waits for its queue.
QString WriteGif(const QString& name, int count) {
  const QString path = test_env::HomeDir() + "/" + name;
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.toLocal8Bit().constData(), false, &error);
  if (!gif) return QString();
  GifColorType colors[64] = {};
  for (int i = 0; i < 64; ++i) colors[i] = {GifByteType(qRed(Color(i))), GifByteType(qGreen(Color(i))),
                                            GifByteType(qBlue(Color(i)))};
  ColorMapObject* map = GifMakeMapObject(64, colors);
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, kSide, kSide, 6, 0, map) == GIF_OK;
  std::vector<GifPixelType> row(kSide);
  for (int i = 0; i < count; ++i) {
    GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, (i % 10 + 1) * 100, NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
         EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr) == GIF_OK;
    std::fill(row.begin(), row.end(), GifPixelType(i % 64));
    for (int y = 0; ok && y < kSide; ++y) ok = EGifPutLine(gif, row.data(), kSide) == GIF_OK;
  }
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  return ok ? path : QString();
}

// The same animation as an animated WebP (durations in ms as stored), every frame of this alpha.
QString WriteWebp(const QString& name, int count, int alpha = 255) {
  WebPMux* mux = WebPMuxNew();
  bool ok = mux != nullptr;
  for (int i = 0; i < count; ++i) {
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    QColor color(Color(i % 64));
    color.setAlpha(alpha);
    image.fill(color);
    uint8_t* encoded = nullptr;
    const size_t size =
        WebPEncodeLosslessBGRA(image.constBits(), kSide, kSide, int(image.bytesPerLine()), &encoded);
    WebPMuxFrameInfo info{};
    info.bitstream = {encoded, size};
    info.id = WEBP_CHUNK_ANMF;
    info.duration = (i % 10 + 1) * 1000;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_NO_BLEND;
    ok = ok && size > 0 && WebPMuxPushFrame(mux, &info, 1) == WEBP_MUX_OK;
    WebPFree(encoded);
  }
  WebPMuxAnimParams params{0xFFFFFFFF, 0};
  WebPData assembled{};
  ok = ok && WebPMuxSetAnimationParams(mux, &params) == WEBP_MUX_OK && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
  const QString path = test_env::HomeDir() + "/" + name;
  ok = ok && test_env::WriteAll(path, QByteArray(reinterpret_cast<const char*>(assembled.bytes), int(assembled.size)));
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return ok ? path : QString();
}

class Owner : public IPreRenderOwner {
 public:
  SIZE GetImageSize() const override { return {kSide, kSide}; }
  float GetZoomRatio() const override { return 1.0f; }
  float GetFitRatio() const override { return 1.0f; }
  SIZE GetZoomedSize() const override { return {kSide, kSide}; }
  void Refresh() override { ++refreshes; }
  int refreshes = 0;
};

class Queue : public CAsyncTaskQueue {
 public:
  int GetMaxRunning() const override { return limit; }
  bool Settle() {
    return test_env::PumpUntil([this] { return GetRunningCount() == 0 && GetPendingCount() == 0; });
  }
  int limit = 1;
};

// The bytes one 8 x 8 frame takes when held (24-bit rows padded to four bytes).
constexpr std::uint64_t kFrameBytes = 24 * kSide;
// A bound that streams the fixtures below in batches of two frames.
constexpr std::uint64_t kStreamBound = CAsyncLoadAnimation::kStreamShare * 2 * kFrameBytes;
constexpr int kStreamFrames = 40;

struct Player {
  Player(const QString& file, std::uint64_t max_bytes, int limit = 1) {
    queue.limit = limit;
    PreRenderContext context;
    context.loader = CWICImageLoader::OpenImageFile(file);
    context.path = file;
    context.queue = &queue;
    context.options.canvas_back_color = kCanvas;
    pre = std::make_unique<CPreRenderAnimation>(owner, context, CAsyncLoadAnimation::DecoderOpener{}, max_bytes);
  }
  QRgb Shown() const {
    QImage target(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    QPainter painter(&target);
    pre->Draw(painter, QRect(0, 0, kSide, kSide));
    painter.end();
    return target.pixel(kSide / 2, kSide / 2);
  }

  Queue queue;
  Owner owner;
  std::unique_ptr<CPreRenderAnimation> pre;
};

TEST(AnimationStream, TheFirstFrameIsDecodedAloneThenEachFrameOnceOnThePool) {
  const QString path = WriteGif("sixty.gif", 60);
  ASSERT_FALSE(path.isEmpty());
  const std::uint64_t start = imaging::GifFramesDecoded();
  Player player(path, CAsyncLoadAnimation::kMaxTotalBytes, /*limit=*/0);
  EXPECT_EQ(player.Shown(), Color(0));
  EXPECT_EQ(imaging::GifFramesDecoded() - start, 1u) << "only the first frame before the pool runs";

  player.queue.limit = 1;
  player.queue.Schedule();
  ASSERT_TRUE(player.queue.Settle());
  ASSERT_EQ(player.pre->GetFrames().size(), 60u);
  EXPECT_FALSE(player.pre->IsStreaming());
  EXPECT_EQ(imaging::GifFramesDecoded() - start, 61u);
}

TEST(AnimationStream, AnimationsPastTheBoundPlayInOrderFromAFewBatches) {
  constexpr int kFrames = kStreamFrames;
  const struct {
    const char* what;
    QString file;
  } cases[] = {
      {"gif", WriteGif("stream.gif", kFrames)},
      {"webp", WriteWebp("stream.webp", kFrames)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.file.isEmpty());
    Player player(c.file, kStreamBound);
    ASSERT_TRUE(player.queue.Settle());
    ASSERT_TRUE(player.pre->IsStreaming());
    EXPECT_EQ(player.pre->GetTimerPeriod(), 1000u);
    std::vector<QRgb> shown{player.Shown()};
    std::vector<int> delays{player.pre->GetFrames().front().delay_ms};
    std::size_t most_held = player.pre->GetFrames().size();
    // Two and a half loops.
    constexpr int kShown = kFrames * 5 / 2;
    for (int i = 1; i < kShown; ++i) {
      player.pre->Advance();
      ASSERT_TRUE(player.queue.Settle());
      most_held = std::max(most_held, player.pre->GetFrames().size());
      shown.push_back(player.Shown());
      delays.push_back(player.pre->GetFrames().front().delay_ms);
    }
    for (int i = 0; i < kShown; ++i) {
      EXPECT_EQ(shown[std::size_t(i)], Color(i % kFrames)) << i;
      EXPECT_EQ(delays[std::size_t(i)], (i % 10 + 1) * 1000) << i;
    }
    // One batch playing, one arriving.
    EXPECT_LE(most_held, 5u);
    EXPECT_EQ(player.owner.refreshes, kShown);
  }
}

TEST(AnimationStream, ALateBatchHoldsTheFrameOnScreen) {
  Player player(WriteGif("late.gif", kStreamFrames), kStreamBound);
  ASSERT_TRUE(player.queue.Settle());
  ASSERT_TRUE(player.pre->IsStreaming());
  // The first batch (two frames) and the second are in; hold the third back.
  player.queue.limit = 0;
  std::vector<QRgb> shown;
  for (int i = 0; i < 5; ++i) {
    player.pre->Advance();
    shown.push_back(player.Shown());
  }
  EXPECT_EQ(shown, (std::vector<QRgb>{Color(1), Color(2), Color(3), Color(3), Color(3)}));
  const int refreshes = player.owner.refreshes;
  player.queue.limit = 1;
  player.queue.Schedule();
  ASSERT_TRUE(player.queue.Settle());
  player.pre->Advance();
  EXPECT_EQ(player.Shown(), Color(4));
  EXPECT_EQ(player.owner.refreshes, refreshes + 1);
}

TEST(AnimationStream, AStreamWhoseFileGoesAwayStopsOnItsLastFrame) {
  const QString path = WriteGif("gone.gif", kStreamFrames);
  Player player(path, kStreamBound);
  ASSERT_TRUE(player.queue.Settle());
  ASSERT_TRUE(player.pre->IsStreaming());
  ASSERT_TRUE(QFile::remove(path));
  // Frames 0 to 3 are held; the batch after them cannot be read any more.
  std::vector<QRgb> shown;
  for (int i = 0; i < 6; ++i) {
    player.pre->Advance();
    ASSERT_TRUE(player.queue.Settle());
    shown.push_back(player.Shown());
  }
  EXPECT_EQ(shown, (std::vector<QRgb>{Color(1), Color(2), Color(3), Color(3), Color(3), Color(3)}));
}

TEST(AnimationStream, TranslucentFramesLieOnTheCanvasColourByTheirAlpha) {
  Player player(WriteWebp("translucent.webp", 2, 96), CAsyncLoadAnimation::kMaxTotalBytes);
  ASSERT_TRUE(player.queue.Settle());
  ASSERT_EQ(player.pre->GetFrames().size(), 2u);
  const QRgb got = player.pre->GetFitBitmap(true).pixel(3, 3);
  const QRgb color = Color(0), canvas = qRgb(GetRValue(kCanvas), GetGValue(kCanvas), GetBValue(kCanvas));
  const auto blend = [](int over, int under) { return (over * 96 + under * (255 - 96)) / 255.0; };
  EXPECT_NEAR(qRed(got), blend(qRed(color), qRed(canvas)), 1.5);
  EXPECT_NEAR(qGreen(got), blend(qGreen(color), qGreen(canvas)), 1.5);
  EXPECT_NEAR(qBlue(got), blend(qBlue(color), qBlue(canvas)), 1.5);
  EXPECT_EQ(qAlpha(got), 255);
}

TEST(AnimationStream, FramesTooLargeEvenToStreamLeaveTheFirstFrame) {
  // Three frames do not fit in the bound: nothing is played.
  Player player(WriteGif("huge_frames.gif", kStreamFrames), 2 * kFrameBytes);
  ASSERT_TRUE(player.queue.Settle());
  EXPECT_FALSE(player.pre->IsStreaming());
  EXPECT_EQ(player.pre->GetFrames().size(), 1u);
  EXPECT_EQ(player.pre->GetTimerPeriod(), 0u);
  EXPECT_EQ(player.Shown(), Color(0));
}

}  // namespace
