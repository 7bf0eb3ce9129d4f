/*
 * Tests for the animation pre-render, run against GIF and WebP files written on the fly with
 * giflib and libwebp, and against stored fixtures. A Player bundles the file, a TestOwner that
 * counts Refresh calls, a TestQueue that caps how many tasks run and records each one started, and
 * the CPreRenderAnimation under test. Most tests build a Player, call Settle to pump events until
 * the loading task is done, then check the delays, the timer period and the drawn pixels. A queue
 * limit of 0 holds the task back until a test raises the limit and calls Schedule. FaultyDecoder
 * and FaultyFrame wrap the real decoder to fail delays, claim sizes or counts, and count pixel
 * copies.
 */
#include "view_render/pre_render_animation.h"

#include "basic_lib/message_window.h"
#include "common/test_env.h"
#include "image/current_image.h"
#include "image/obj_image.h"
#include "image/wic_image_loader.h"
#include "imaging/factory.h"
#include "view_render/async_task_queue.h"
#include "view_render/view_render.h"

#include <QFile>
#include <QPainter>

#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// kCanvas configures the canvas colour and kCanvasRgb is what pixels are compared against, so the
// two must name the same colour.
constexpr COLORREF kCanvas = RGB(10, 20, 30);
const QRgb kCanvasRgb = qRgb(10, 20, 30);
const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255);

// Palette indices of the fixtures; kClear is the transparent index where a frame asks for one.
enum GifColor : GifByteType { kGifRed = 0, kGifGreen = 1, kGifBlue = 2, kClear = 3 };

struct GifFrame {
  GifColor color;
  // The tests expect each stored hundredth to play as 10 ms, with 0 played as 100 ms.
  int delay_cs;                    // hundredths of a second as stored
  // Pixels of the left half get the kClear index, and the frame's graphic control block marks that
  // index transparent.
  bool clear_left_half = false;    // the left half transparent
};

// A GIF of solid frames, each with a graphic control block, looping for ever.
QString WriteGif(const QString& name, int width, int height, const std::vector<GifFrame>& frames) {
  const QString path = test_env::HomeDir() + "/" + name;
  int error = 0;
  // The false argument lets giflib overwrite a file left by an earlier run instead of failing.
  GifFileType* gif = EGifOpenFileName(path.toLocal8Bit().constData(), false, &error);
  if (!gif) return QString();
  // Entries line up with GifColor. The black at index 3 is only ever used as the transparent
  // index.
  const GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  // Graphic control extensions need GIF89a, so that version is requested before anything is
  // written.
  EGifSetGifVersion(gif, true);
  // Colour resolution 2 and background index 0 (red), with the global map holding all four
  // entries.
  bool ok = EGifPutScreenDesc(gif, width, height, 2, 0, map) == GIF_OK;
  // The NETSCAPE2.0 sub-block is an id of 1 then a little-endian loop count, and a count of 0
  // means loop for ever.
  GifByteType loop[3] = {1, 0, 0};
  // Each write is chained on ok, so after the first failure nothing more is written and the
  // function returns an empty path.
  ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
       EGifPutExtensionTrailer(gif) == GIF_OK;
  // One row serves every line of a frame because a frame is the same in every row.
  std::vector<GifPixelType> row(std::size_t(width), 0);
  for (const GifFrame& f : frames) {
    // Background disposal, no user input, the stored delay, and a transparent index only for
    // half-cleared frames.
    GraphicsControlBlock gcb{DISPOSE_BACKGROUND, false, f.delay_cs, f.clear_left_half ? int(kClear) : NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    const size_t length = EGifGCBToExtension(&gcb, ext);
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), ext) == GIF_OK;
    // Every frame covers the whole screen from 0,0, not interlaced and with no local colour map.
    ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    // For width 8, columns 0 to 3 are cleared and 4 to 7 take the frame colour.
    for (int x = 0; x < width; ++x) row[std::size_t(x)] = (f.clear_left_half && x < width / 2) ? kClear : f.color;
    for (int y = 0; ok && y < height; ++y) ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
  }
  // The file is closed even when a write failed, so the handle is released. Its result is still
  // folded into ok.
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  // On failure an empty path reaches Player, whose loader then fails to open.
  return ok ? path : QString();
}

// Format_ARGB32 keeps pixels as 0xAARRGGBB words, which are B, G, R, A bytes on little-endian
// hosts, the order WebPEncodeLosslessBGRA reads.
QImage Solid(int width, int height, QRgb color) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

// An animated WebP of opaque frames with the given durations (ms, as stored), and an EXIF
// orientation when one is given.
QString WriteWebp(const QString& name, const std::vector<std::pair<QImage, int>>& frames, int orientation = 0) {
  WebPMux* mux = WebPMuxNew();
  bool ok = mux != nullptr;
  for (const auto& [image, duration] : frames) {
    uint8_t* encoded = nullptr;
    // Lossless encoding brings the colours back exactly, as the pixel comparisons need. A size of
    // 0 means the encode failed.
    const size_t size =
        WebPEncodeLosslessBGRA(image.constBits(), image.width(), image.height(), int(image.bytesPerLine()), &encoded);
    WebPMuxFrameInfo info{};
    info.bitstream = {encoded, size};
    info.id = WEBP_CHUNK_ANMF;
    info.duration = duration;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    // No disposal and no blending, so each frame replaces the canvas outright and a decoded frame
    // equals its source image.
    info.blend_method = WEBP_MUX_NO_BLEND;
    // copy_data 1 makes the mux keep its own copy, which is why encoded can be freed on the next
    // line.
    ok = ok && size > 0 && WebPMuxPushFrame(mux, &info, 1) == WEBP_MUX_OK;
    WebPFree(encoded);
  }
  if (orientation != 0) {
    // A little-endian TIFF structure with one IFD0 entry: Orientation (SHORT).
    const uint8_t exif[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                            uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0};
    // The chunk is also copied into the mux, so pointing it at a stack array is enough.
    const WebPData chunk{exif, sizeof(exif)};
    ok = ok && WebPMuxSetChunk(mux, "EXIF", &chunk, 1) == WEBP_MUX_OK;
  }
  // Background colour then loop count: a count of 0 loops for ever.
  WebPMuxAnimParams params{0xFFFFFFFF, 0};
  WebPData assembled{};
  ok = ok && WebPMuxSetAnimationParams(mux, &params) == WEBP_MUX_OK && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
  const QString path = test_env::HomeDir() + "/" + name;
  ok = ok && test_env::WriteAll(path, QByteArray(reinterpret_cast<const char*>(assembled.bytes), int(assembled.size)));
  // WebPMuxAssemble allocated the bytes, so they are cleared here whether or not the write
  // succeeded.
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return ok ? path : QString();
}

// A decoder over a real one that can lose delays, claim a size, or hold the task at the open.
struct Faults {
  // 0 fails every frame's delay. With three frames, 2 fails only the third.
  int delays_until = -1;  // GetDelay fails from this frame on (-1: never)
  // GetFrameCount reports this many while GetFrame still fails past the real frames.
  int claimed_frames = 0;  // a frame count larger than the frames there are (0: the real count)
  UINT claimed_side = 0;  // every frame claims to be this wide and high (0: the real size)
};

// Forwards each call to the real frame except GetSize and GetDelay, which may be faked, and
// CopyPixels, which is counted.
class FaultyFrame : public imaging::IBitmapFrameDecode {
 public:
  FaultyFrame(imaging::BitmapFrameDecodePtr inner, bool delay_fails, UINT side)
      : inner_(std::move(inner)), delay_fails_(delay_fails), side_(side) {}
  HRESULT GetSize(UINT* w, UINT* h) override {
    if (side_ == 0) return inner_->GetSize(w, h);
    *w = *h = side_;
    return S_OK;
  }
  HRESULT GetPixelFormat(imaging::PixelFormat* f) override { return inner_->GetPixelFormat(f); }
  HRESULT GetResolution(double* x, double* y) override { return inner_->GetResolution(x, y); }
  HRESULT CopyPixels(const imaging::WICRect* rc, UINT stride, UINT size, BYTE* buffer) override {
    // One count shared by all frames, reset by each test before use. It is atomic because the
    // loading task can decode on another thread while the test reads it.
    ++copies;
    return inner_->CopyPixels(rc, stride, size, buffer);
  }
  HRESULT GetMetadataQueryReader(imaging::MetadataQueryReaderPtr* r) override { return inner_->GetMetadataQueryReader(r); }
  HRESULT GetColorContexts(UINT n, imaging::ColorContextPtr* c, UINT* a) override { return inner_->GetColorContexts(n, c, a); }
  HRESULT GetDelay(UINT* ms) override { return delay_fails_ ? E_FAIL : inner_->GetDelay(ms); }
  static inline std::atomic<int> copies{0};

 private:
  imaging::BitmapFrameDecodePtr inner_;
  bool delay_fails_;
  UINT side_;
};

class FaultyDecoder : public imaging::IBitmapDecoder {
 public:
  FaultyDecoder(imaging::BitmapDecoderPtr inner, Faults faults) : inner_(std::move(inner)), faults_(faults) {}
  HRESULT GetContainerFormat(imaging::ContainerFormat* f) override { return inner_->GetContainerFormat(f); }
  HRESULT GetFrameCount(UINT* count) override {
    const HRESULT hr = inner_->GetFrameCount(count);
    // The inner call's result is returned unchanged, so the claimed count is reported as if it
    // were real.
    if (faults_.claimed_frames > 0) *count = UINT(faults_.claimed_frames);
    return hr;
  }
  HRESULT GetFrame(UINT index, imaging::BitmapFrameDecodePtr* frame) override {
    imaging::BitmapFrameDecodePtr inner;
    const HRESULT hr = inner_->GetFrame(index, &inner);
    if (FAILED(hr)) return hr;
    // Worked example: delays_until 2 gives frames 0 and 1 real delays and frame 2 a failing one.
    const bool delay_fails = faults_.delays_until >= 0 && int(index) >= faults_.delays_until;
    *frame = std::make_shared<FaultyFrame>(inner, delay_fails, faults_.claimed_side);
    return S_OK;
  }

 private:
  imaging::BitmapDecoderPtr inner_;
  Faults faults_;
};

// Builds an opener that wraps the imaging factory's decoder. Faults{} passes everything through
// and only adds the copy counting.
CAsyncLoadAnimation::DecoderOpener Faulty(Faults faults) {
  return [faults](const QString& path, imaging::BitmapDecoderPtr* decoder) {
    imaging::BitmapDecoderPtr inner;
    const HRESULT hr = imaging::ImagingFactory::Instance().CreateDecoderFromFilename(path, &inner);
    if (FAILED(hr)) return hr;
    *decoder = std::make_shared<FaultyDecoder>(inner, faults);
    return S_OK;
  };
}

// Zoom and fit are both 1, so frames draw at the image's own size. refreshes counts how often the
// pre-render asks for a repaint.
class TestOwner : public IPreRenderOwner {
 public:
  explicit TestOwner(SIZE size) : size_(size) {}
  SIZE GetImageSize() const override { return size_; }
  float GetZoomRatio() const override { return 1.0f; }
  float GetFitRatio() const override { return 1.0f; }
  SIZE GetZoomedSize() const override { return size_; }
  void Refresh() override { ++refreshes; }
  int refreshes = 0;

 private:
  SIZE size_;
};

class TestQueue : public CAsyncTaskQueue {
 public:
  // A limit of 0 leaves a scheduled task pending until a test raises the limit and calls Schedule
  // again.
  int GetMaxRunning() const override { return limit; }
  void OnTaskStart(const std::shared_ptr<CAsyncTask>& task) override { started.push_back(task); }
  bool Settle() {
    // Pumps events until no task runs or waits, and returns false if that never happens in time.
    return test_env::PumpUntil([this] { return GetRunningCount() == 0 && GetPendingCount() == 0; });
  }
  const CAsyncLoadAnimation* LastTask() const {
    // Null when nothing has started or the last task is not an animation load.
    return started.empty() ? nullptr : dynamic_cast<const CAsyncLoadAnimation*>(started.back().get());
  }
  int limit = 1;
  std::vector<std::shared_ptr<CAsyncTask>> started;
};

// One pre-render of a file with its owner and queue; the queue outlives the pre-render.
struct Player {
  explicit Player(const QString& file, CAsyncLoadAnimation::DecoderOpener opener = {}, int limit = 1)
      : path(file), owner({0, 0}) {
    queue.limit = limit;
    PreRenderContext context;
    context.loader = CWICImageLoader::OpenImageFile(path);
    context.path = path;
    context.queue = &queue;
    context.options.canvas_back_color = kCanvas;
    // The owner is given its real size before the pre-render is built on it.
    if (context.loader) owner = TestOwner(context.loader->GetSize());
    pre = std::make_unique<CPreRenderAnimation>(owner, context, std::move(opener));
  }
  // The front frame drawn at its own size over the canvas colour.
  QRgb PixelAt(int x, int y, SIZE size) const {
    // Areas the frame leaves transparent show the canvas colour, which lets tests see the alpha.
    QImage target(size.cx, size.cy, QImage::Format_ARGB32_Premultiplied);
    target.fill(kCanvasRgb);
    QPainter painter(&target);
    pre->Draw(painter, QRect(0, 0, size.cx, size.cy));
    painter.end();
    return target.pixel(x, y);
  }
  std::vector<int> Delays() const {
    std::vector<int> delays;
    for (const AnimationFrame& f : pre->GetFrames()) delays.push_back(f.delay_ms);
    return delays;
  }

  QString path;
  TestQueue queue;
  TestOwner owner;
  std::unique_ptr<CPreRenderAnimation> pre;
};

// Traced: {4, 1} stores 40 ms and 10 ms, and 40 ms is above 30, so the first period is 40. {2, 5,
// 5} starts at 20 ms, so the period drops to 10.
TEST(PreRenderAnimation, GifDelaysBecomeMillisecondsAndArmTheFirstPeriod) {
  const struct {
    std::vector<int> stored_cs;
    std::vector<int> played_ms;
    UINT first_period;
  } cases[] = {
      {{0, 5, 50}, {100, 50, 500}, 100},
      {{2, 5, 5}, {20, 50, 50}, 10},   // 30 ms or less starts at 10 ms
      {{3, 3, 3}, {30, 30, 30}, 10},
      {{4, 1}, {40, 10}, 40},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    std::vector<GifFrame> frames;
    for (std::size_t i = 0; i < c.stored_cs.size(); ++i) frames.push_back({GifColor(i % 3), c.stored_cs[i]});
    Player player(WriteGif(QStringLiteral("delays%1.gif").arg(n++), 8, 8, frames));
    // The period stays 0 until the task delivers the frames.
    EXPECT_EQ(player.pre->GetTimerPeriod(), 0u) << "no timer before the frames arrive";
    ASSERT_TRUE(player.queue.Settle());
    EXPECT_EQ(player.Delays(), c.played_ms);
    EXPECT_EQ(player.pre->GetTimerPeriod(), c.first_period);
    // Delivering the frames refreshes the owner exactly once.
    EXPECT_EQ(player.owner.refreshes, 1);
  }
}

TEST(PreRenderAnimation, RealAnimationsPlayWithTheirStoredTimes) {
  const struct {
    const char* file;
    size_t frames;
    std::vector<int> first_delays;
    UINT first_period;
    // The period after one Advance is the second frame's delay, e.g. 30 ms for the rotating GIF
    // whose first 30 ms frame started at 10.
    UINT period_after_one_frame;
  } cases[] = {
      {"anim/gif_cogs_vips.gif", 5, {100, 50, 50, 50, 50}, 100, 50},
      {"anim/gif_rotating_squares.gif", 30, {30, 30, 30}, 10, 30},
      {"anim/webp_rotating_squares.webp", 9, {120, 120, 90, 120}, 120, 120},
      {"anim/webp_iss634_lossless.webp", 42, {100, 70, 60, 70}, 100, 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Player player(test_env::TestData(c.file));
    ASSERT_TRUE(player.queue.Settle());
    ASSERT_EQ(player.pre->GetFrames().size(), c.frames);
    const std::vector<int> delays = player.Delays();
    // Only a prefix of each file's delays is checked.
    EXPECT_EQ(std::vector<int>(delays.begin(), delays.begin() + long(c.first_delays.size())), c.first_delays);
    EXPECT_EQ(player.pre->GetTimerPeriod(), c.first_period);
    player.pre->Advance();
    EXPECT_EQ(player.pre->GetTimerPeriod(), c.period_after_one_frame);
  }
}

// Traced for {0, 5, 50}: 100 ms for the 0 frame, then 50, 500, and 100 again once the loop returns
// to frame 0.
TEST(PreRenderAnimation, PeriodIsReArmedOnlyWhenTheFrameTimeChanges) {
  const struct {
    std::vector<int> stored_cs;
    std::vector<UINT> periods;  // after loading, then after each Advance
  } cases[] = {
      // Frame 0's 20 ms comes back unshortened after a loop, since frame 2's time differed.
      {{2, 5, 5}, {10, 50, 50, 20, 50}},
      {{0, 5, 50}, {100, 50, 500, 100}},
      // Equal short times play at their own speed after the shortened first frame.
      {{3, 3, 3}, {10, 30, 30, 30}},
      {{7, 7}, {70, 70, 70}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    std::vector<GifFrame> frames;
    for (std::size_t i = 0; i < c.stored_cs.size(); ++i) frames.push_back({GifColor(i % 3), c.stored_cs[i]});
    Player player(WriteGif(QStringLiteral("rearm%1.gif").arg(n++), 8, 8, frames));
    ASSERT_TRUE(player.queue.Settle());
    std::vector<UINT> periods{player.pre->GetTimerPeriod()};
    // One Advance per expected period after the first, so both vectors end the same length.
    while (periods.size() < c.periods.size()) {
      player.pre->Advance();
      periods.push_back(player.pre->GetTimerPeriod());
    }
    EXPECT_EQ(periods, c.periods);
  }
}

// Each Advance shows the next frame and wraps from blue back to red. The refresh count checks that
// every step repaints once.
TEST(PreRenderAnimation, FramesPlayInOrderAndLoop) {
  Player player(WriteGif("order.gif", 6, 4, {{kGifRed, 10}, {kGifGreen, 10}, {kGifBlue, 10}}));
  ASSERT_TRUE(player.queue.Settle());
  const int before = player.owner.refreshes;
  std::vector<QRgb> shown{player.PixelAt(3, 2, {6, 4})};
  for (int i = 0; i < 4; ++i) {
    player.pre->Advance();
    shown.push_back(player.PixelAt(3, 2, {6, 4}));
  }
  EXPECT_EQ(shown, (std::vector<QRgb>{kRed, kGreen, kBlue, kRed, kGreen}));
  EXPECT_EQ(player.owner.refreshes, before + 4);
  EXPECT_EQ(player.pre->GetFrames().size(), 3u);
}

TEST(PreRenderAnimation, TheTimerAdvancesTheFramesOnItsOwn) {
  // Delays of 1 hundredth play as 10 ms, so the real timer turns the frames while events are
  // pumped.
  Player player(WriteGif("timer.gif", 4, 4, {{kGifRed, 1}, {kGifGreen, 1}}));
  ASSERT_TRUE(player.queue.Settle());
  ASSERT_EQ(player.PixelAt(1, 1, {4, 4}), kRed);
  ASSERT_TRUE(test_env::PumpUntil([&] { return player.PixelAt(1, 1, {4, 4}) == kGreen; }));
  ASSERT_TRUE(test_env::PumpUntil([&] { return player.PixelAt(1, 1, {4, 4}) == kRed; }));
}

TEST(PreRenderAnimation, TheFirstFrameKeepsItsAlphaAndLoadedFramesLieOnTheCanvas) {
  // Limit 0 keeps the task from starting, so the first frame here comes from the loader alone.
  Player player(WriteGif("alpha.gif", 8, 4, {{kGifRed, 10, true}, {kGifGreen, 10}}), {}, /*limit=*/0);
  const QImage first = player.pre->GetFitBitmap(false);
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first.format(), QImage::Format_ARGB32_Premultiplied);
  // (1,1) lies in the cleared left half and (6,1) in the red right half of the 8-pixel-wide frame.
  EXPECT_EQ(qAlpha(first.pixel(1, 1)), 0);
  EXPECT_EQ(first.pixel(6, 1), kRed);

  player.queue.limit = 1;
  player.queue.Schedule();
  ASSERT_TRUE(player.queue.Settle());
  ASSERT_EQ(player.pre->GetFrames().size(), 2u);
  const QImage loaded = player.pre->GetFitBitmap(true);
  // Once the task has loaded the frames, the cleared pixel reads the canvas colour instead of
  // transparent.
  EXPECT_EQ(loaded.pixel(1, 1), kCanvasRgb);
  EXPECT_EQ(loaded.pixel(6, 1), kRed);
}

TEST(PreRenderAnimation, WithoutFramesToPlayTheFirstFrameStays) {
  const QString three = WriteGif("three.gif", 4, 4, {{kGifRed, 10}, {kGifGreen, 10}, {kGifBlue, 10}});
  const struct {
    const char* what;
    QString file;
    // Faults fields in order: delays_until, claimed_frames, claimed_side. {-1, 0, 30000} makes
    // every frame claim 30000 x 30000.
    Faults faults;
  } cases[] = {
      {"one frame", WriteGif("single.gif", 4, 4, {{kGifRed, 10}}), {}},
      {"delays missing", three, {0, 0, 0}},
      {"fewer delays than frames", three, {2, 0, 0}},
      {"more frames counted than there are", three, {-1, 4, 0}},
      {"frames too large to hold", three, {-1, 0, 30000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyFrame::copies = 0;
    Player player(c.file, Faulty(c.faults));
    ASSERT_TRUE(player.queue.Settle());
    EXPECT_EQ(player.pre->GetFrames().size(), 1u);
    EXPECT_EQ(player.pre->GetTimerPeriod(), 0u);
    EXPECT_EQ(player.PixelAt(2, 2, {4, 4}), kRed);
    // A zero count shows that each case was rejected before any frame's pixels were copied.
    EXPECT_EQ(FaultyFrame::copies, 0) << "nothing decoded before the delays and sizes are known";
    player.pre->Advance();  // a lone frame rotates onto itself
    EXPECT_EQ(player.PixelAt(2, 2, {4, 4}), kRed);
  }
}

TEST(PreRenderAnimation, AnimatedWebpPlaysWithItsMillisecondDelays) {
  // WebP delays are already milliseconds: 70 and 5 play as stored, while 0 plays as 100.
  const QString path = WriteWebp("anim.webp", {{Solid(6, 6, kRed), 0}, {Solid(6, 6, kGreen), 70}, {Solid(6, 6, kBlue), 5}});
  ASSERT_FALSE(path.isEmpty());
  Player player(path);
  ASSERT_TRUE(CWICImageLoader::OpenImageFile(path)->IsAnimated());
  ASSERT_TRUE(player.queue.Settle());
  EXPECT_EQ(player.Delays(), (std::vector<int>{100, 70, 5}));
  EXPECT_EQ(player.pre->GetTimerPeriod(), 100u);
  std::vector<QRgb> shown{player.PixelAt(3, 3, {6, 6})};
  for (int i = 0; i < 3; ++i) {
    player.pre->Advance();
    shown.push_back(player.PixelAt(3, 3, {6, 6}));
  }
  EXPECT_EQ(shown, (std::vector<QRgb>{kRed, kGreen, kBlue, kRed}));
  // After three Advances the loop is back on frame 0, whose period is 100 again.
  EXPECT_EQ(player.pre->GetTimerPeriod(), 100u);
}

TEST(PreRenderAnimation, FramesAreTurnedUprightLikeThePictureTheViewLaysOut) {
  // Stored 6 x 4 with a red left edge; orientation 6 turns it clockwise: 4 x 6, red along the top.
  QImage stored = Solid(6, 4, kGreen);
  for (int y = 0; y < 4; ++y) stored.setPixel(0, y, kRed);
  const QString path = WriteWebp("turned.webp", {{stored, 50}, {Solid(6, 4, kBlue), 50}}, 6);
  ASSERT_FALSE(path.isEmpty());
  Player player(path, {}, /*limit=*/0);
  // The loader reports the turned size, 4 x 6, and the owner takes it from there.
  ASSERT_EQ(player.owner.GetImageSize(), (SIZE{4, 6}));
  const auto edges = [](const QImage& frame) {
    // Middle of the top row, the bottom row, the left column and the right column. Upright means
    // only the top is red.
    return std::vector<QRgb>{frame.pixel(1, 0), frame.pixel(1, 5), frame.pixel(0, 1), frame.pixel(3, 1)};
  };
  const std::vector<QRgb> upright{kRed, kGreen, kGreen, kGreen};
  const QImage first = player.pre->GetFitBitmap(false);
  ASSERT_EQ(first.size(), QSize(4, 6));
  EXPECT_EQ(edges(first), upright);

  player.queue.limit = 1;
  player.queue.Schedule();
  ASSERT_TRUE(player.queue.Settle());
  ASSERT_EQ(player.pre->GetFrames().size(), 2u);
  // Frames from the loading task are turned the same way as the first frame.
  const QImage loaded = player.pre->GetFitBitmap(false);
  ASSERT_EQ(loaded.size(), QSize(4, 6));
  EXPECT_EQ(edges(loaded), upright);
}

TEST(PreRenderAnimation, DestroyedWhileItsTaskRunsNothingIsDelivered) {
  const QString path = WriteGif("destroy.gif", 4, 4, {{kGifRed, 10}, {kGifGreen, 10}});
  std::atomic<bool> entered{false}, release{false};
  // The opener blocks the task until release is set, giving the test time to destroy the
  // pre-render while the task runs.
  auto opener = [&](const QString& file, imaging::BitmapDecoderPtr* decoder) {
    entered = true;
    test_env::SpinUntil([&] { return release.load(); }, std::chrono::milliseconds(30000));
    return Faulty({})(file, decoder);
  };
  FaultyFrame::copies = 0;
  Player player(path, opener);
  ASSERT_TRUE(test_env::SpinUntil([&] { return entered.load(); }, std::chrono::milliseconds(30000)));
  // The window handle is read before reset, since the pre-render is gone afterwards.
  const HWND window = player.pre->m_hwnd;
  player.pre.reset();
  EXPECT_FALSE(IsWindow(window));
  release = true;
  ASSERT_TRUE(player.queue.Settle());
  ASSERT_NE(player.queue.LastTask(), nullptr);
  // The task finishes with no frames, no pixels are copied and the owner is never refreshed.
  EXPECT_TRUE(player.queue.LastTask()->GetFrames().empty());
  EXPECT_EQ(FaultyFrame::copies, 0) << "the task stopped before decoding";
  EXPECT_EQ(player.owner.refreshes, 0);
}

TEST(PreRenderAnimation, AFileRemovedBeforeTheTaskRunsLeavesTheFirstFrame) {
  Player player(WriteGif("removed.gif", 4, 4, {{kGifBlue, 10}, {kGifGreen, 10}}), {}, /*limit=*/0);
  // The file is removed while the task is still held back by limit 0. The first frame was already
  // decoded at construction and stays on screen.
  ASSERT_TRUE(QFile::remove(player.path));
  player.queue.limit = 1;
  player.queue.Schedule();
  ASSERT_TRUE(player.queue.Settle());
  EXPECT_EQ(player.pre->GetFrames().size(), 1u);
  EXPECT_EQ(player.pre->GetTimerPeriod(), 0u);
  EXPECT_EQ(player.PixelAt(2, 2, {4, 4}), kBlue);
}

TEST(PreRenderAnimation, AViewShowsTheFramesCentredAtTheFitSize) {
  const QString path = WriteGif("view.gif", 400, 200, {{kGifRed, 10}, {kGifGreen, 10}});
  TestQueue queue;
  PreRenderContext context;
  context.loader = CWICImageLoader::OpenImageFile(path);
  context.path = path;
  context.queue = &queue;
  context.options.canvas_back_color = kCanvas;
  ASSERT_TRUE(context.loader && context.loader->IsAnimated());
  ViewSettings settings;
  settings.canvas_back_color = kCanvas;
  // The factory makes the view use CPreRenderAnimation. context is captured by reference and is
  // declared before view, so it outlives it.
  CViewRender view(nullptr, context.loader, 200, 200, nullptr, settings, [&context](IPreRenderOwner& owner) {
    return PreRenderPtr(std::make_unique<CPreRenderAnimation>(owner, context));
  });
  auto* pre = dynamic_cast<CPreRenderAnimation*>(view.GetPreRender());
  ASSERT_NE(pre, nullptr);
  ASSERT_TRUE(queue.Settle());
  ASSERT_EQ(pre->GetFrames().size(), 2u);
  // Traced fit: 400 x 200 in a 200 x 200 view gives ratio 0.5, so the picture draws at 200 x 100.
  EXPECT_EQ(view.GetZoomedSize(), (SIZE{200, 100}));

  // Fit 0.5: 200 x 100 centred from row 50 to row 149.
  const auto column = [&view](int x) {
    const QImage& buffer = view.GetBuffer()->Image();
    return std::vector<QRgb>{buffer.pixel(x, 49), buffer.pixel(x, 50), buffer.pixel(x, 149), buffer.pixel(x, 150)};
  };
  EXPECT_EQ(column(0), (std::vector<QRgb>{kCanvasRgb, kRed, kRed, kCanvasRgb}));
  EXPECT_EQ(column(199), (std::vector<QRgb>{kCanvasRgb, kRed, kRed, kCanvasRgb}));
  pre->Advance();
  EXPECT_EQ(column(100), (std::vector<QRgb>{kCanvasRgb, kGreen, kGreen, kCanvasRgb}));
}

// Without a factory the view chooses by the picture: a player for an animation, key frames otherwise.
TEST(PreRenderAnimation, TheViewPlaysAnimatedPicturesByDefault) {
  const QString animated = WriteGif("default_animated.gif", 40, 20, {{kGifRed, 10}, {kGifGreen, 10}});
  const QString still = WriteGif("default_still.gif", 40, 20, {{kGifBlue, 10}});
  ViewSettings settings;
  settings.canvas_back_color = kCanvas;
  {
    // No factory is passed here, so the view picks the pre-render itself from the picture.
    CViewRender view(nullptr, CWICImageLoader::OpenImageFile(animated), 80, 80, nullptr, settings);
    EXPECT_NE(dynamic_cast<CPreRenderAnimation*>(view.GetPreRender()), nullptr);
    // (20, 40) lies inside the centred 40 x 20 picture whether it is drawn at its own size or
    // enlarged to fit.
    EXPECT_EQ(view.GetBuffer()->Image().pixel(20, 40), kRed);
  }
  {
    CViewRender view(nullptr, CWICImageLoader::OpenImageFile(still), 80, 80, nullptr, settings);
    EXPECT_EQ(dynamic_cast<CPreRenderAnimation*>(view.GetPreRender()), nullptr);
    EXPECT_EQ(view.GetBuffer()->Image().pixel(20, 40), kBlue);
  }
  CCurrentImage::Instance().WaitForTasks();
}

}  // namespace
