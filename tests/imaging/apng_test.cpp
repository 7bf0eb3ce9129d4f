// Animated PNG: frames, delays and play counts of real files; blend and dispose operations on
// small animations written here; damaged animations (frames off the canvas, sequence numbers that
// repeat, data cut short or failing its CRC) keep what is sound and never crash.
#include "common/test_env.h"
#include "imaging/decoder_apng.h"
#include "imaging/factory.h"
#include "imaging_test_util.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <zlib.h>

using namespace imaging;
using namespace imaging_test;

namespace {

// ---- writing small animations ----

void PutBe32(QByteArray& out, std::uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}

void Chunk(QByteArray& out, const char* type, const QByteArray& data) { out += imaging_test::PngChunk(type, data); }

// The IDAT data of a picture as an RGBA PNG encoder writes it.
QByteArray CompressedData(const QImage& picture, QByteArray* ihdr = nullptr) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
  QByteArray data;
  for (qsizetype at = 8; at + 12 <= png.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + at);
    const qsizetype length = qsizetype(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    const QByteArray type = png.mid(at + 4, 4);
    if (type == "IDAT") data.append(png.mid(at + 8, length));
    if (type == "IHDR" && ihdr) *ihdr = png.mid(at + 8, length);
    at += length + 12;
  }
  return data;
}

QImage Filled(QSize size, QRgb colour) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

struct FrameSpec {
  QRect rect;
  QRgb colour;
  int dispose = 0;  // 0 none, 1 background, 2 previous
  int blend = 0;    // 0 source, 1 over
  int delay_num = 1, delay_den = 10;
};

QByteArray Fctl(std::uint32_t seq, const FrameSpec& f) {
  QByteArray d;
  PutBe32(d, seq);
  PutBe32(d, std::uint32_t(f.rect.width()));
  PutBe32(d, std::uint32_t(f.rect.height()));
  PutBe32(d, std::uint32_t(f.rect.x()));
  PutBe32(d, std::uint32_t(f.rect.y()));
  d.append(char(f.delay_num >> 8)).append(char(f.delay_num)).append(char(f.delay_den >> 8)).append(char(f.delay_den));
  d.append(char(f.dispose)).append(char(f.blend));
  return d;
}

// An animation on canvas whose default image (a grey one when not part of it) precedes the frames.
// Every frame's data is one fdAT unless it is the default image.
QByteArray MakeApng(QSize canvas, const std::vector<FrameSpec>& frames, bool default_is_first, int plays = 0) {
  QByteArray ihdr;
  CompressedData(Filled(canvas, 0), &ihdr);
  QByteArray out("\x89PNG\r\n\x1A\n", 8);
  Chunk(out, "IHDR", ihdr);
  QByteArray actl;
  PutBe32(actl, std::uint32_t(frames.size()));
  PutBe32(actl, std::uint32_t(plays));
  Chunk(out, "acTL", actl);
  std::uint32_t seq = 0;
  std::size_t first = 0;
  if (default_is_first) {
    Chunk(out, "fcTL", Fctl(seq++, frames[0]));
    Chunk(out, "IDAT", CompressedData(Filled(canvas, frames[0].colour)));
    first = 1;
  } else {
    Chunk(out, "IDAT", CompressedData(Filled(canvas, qRgb(128, 128, 128))));
  }
  for (std::size_t i = first; i < frames.size(); ++i) {
    Chunk(out, "fcTL", Fctl(seq++, frames[i]));
    QByteArray fdat;
    PutBe32(fdat, seq++);
    fdat.append(CompressedData(Filled(frames[i].rect.size(), frames[i].colour)));
    Chunk(out, "fdAT", fdat);
  }
  Chunk(out, "IEND", QByteArray());
  return out;
}

BitmapDecoderPtr Open(const QByteArray& bytes, HRESULT* hr = nullptr) {
  BitmapDecoderPtr decoder;
  const HRESULT result = ImagingFactory::Instance().CreateDecoderFromMemory(bytes, &decoder);
  if (hr) *hr = result;
  return SUCCEEDED(result) ? decoder : nullptr;
}

ContainerFormat Container(const BitmapDecoderPtr& d) {
  ContainerFormat f = ContainerFormat::Unknown;
  d->GetContainerFormat(&f);
  return f;
}

UINT Frames(const BitmapDecoderPtr& d) {
  UINT n = 0;
  d->GetFrameCount(&n);
  return n;
}

QImage Frame(const BitmapDecoderPtr& d, UINT i) {
  BitmapFrameDecodePtr frame;
  if (FAILED(d->GetFrame(i, &frame))) return {};
  return ToImage(frame);
}

const QRgb kRed = qRgba(255, 0, 0, 255), kBlue = qRgba(0, 0, 255, 255), kClear = qRgba(0, 0, 0, 0);
const QRgb kHalfGreen = qRgba(0, 255, 0, 128);

// ---- the shared test files ----

struct FileCase {
  const char* file;
  QSize size;
  std::vector<UINT> delays;
  UINT plays;
};

TEST(Apng, RealFilesGiveTheirFramesDelaysAndPlayCount) {
  const std::vector<UINT> iss634 = {70, 60, 70, 70, 60, 70, 70, 60, 70, 70, 60, 70, 70, 60, 70, 70, 60, 70, 60, 70, 70,
                                    60, 70, 70, 60, 70, 70, 60, 70, 70, 60, 70, 70, 60, 70, 70, 60, 70, 70, 60, 70};
  const FileCase cases[] = {
      {"anim/apng_blend_op_over.png", {128, 64}, {100, 100}, 1},
      {"anim/apng_blend_op_source_transparent.png", {128, 64}, {100, 100}, 1},
      {"anim/apng_delay.png", {128, 64}, {500, 1000, 500, 1000}, 0},
      {"anim/apng_different_durations.png", {16, 16}, {4000, 1000}, 0},
      {"anim/apng_dispose_op_background.png", {128, 64}, {100, 100, 100}, 1},
      {"anim/apng_dispose_op_none_region.png", {128, 64}, {100, 100, 100}, 1},
      {"anim/apng_dispose_op_previous.png", {128, 64}, {100, 100, 100}, 1},
      {"anim/apng_iss634.png", {245, 245}, iss634, 0},
      {"anim/apng_mode_16bit.png", {128, 64}, {100, 1000}, 1},
      {"anim/apng_num_plays_1.png", {128, 64}, {1000, 1000}, 1},
      {"anim/apng_single_frame_default.png", {128, 64}, {1000}, 0},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.file);
    BitmapDecoderPtr d;
    ASSERT_TRUE(SUCCEEDED(ImagingFactory::Instance().CreateDecoderFromFilename(test_env::TestData(c.file), &d)));
    EXPECT_EQ(Container(d), ContainerFormat::Apng);
    ASSERT_EQ(Frames(d), c.delays.size());
    UINT plays = 99;
    d->GetLoopCount(&plays);
    EXPECT_EQ(plays, c.plays);
    for (UINT i = 0; i < Frames(d); ++i) {
      BitmapFrameDecodePtr frame;
      ASSERT_TRUE(SUCCEEDED(d->GetFrame(i, &frame)));
      UINT delay = 0;
      frame->GetDelay(&delay);
      EXPECT_EQ(delay, c.delays[i]) << "frame " << i;
    }
    // Every frame, in order and then the first again (a restart from the top).
    for (UINT i : {UINT(0), Frames(d) - 1, UINT(0)}) {
      const QImage image = Frame(d, i);
      EXPECT_EQ(image.size(), c.size) << "frame " << i;
    }
  }
}

// The last frame of each file as its chunks define it: the operation files are drawn to end green
// all over (red shows a wrong operation) or clear; the 16-bit file blends blue at alpha 0x8000 over
// opaque black; the play-count file ends on an opaque blue frame.
TEST(Apng, RealFilesComposeToTheirIntendedLastFrame) {
  const QRgb kGreen = qRgba(0, 255, 0, 255);
  const struct {
    const char* file;
    QRgb corner, centre;
  } cases[] = {
      {"anim/apng_blend_op_over.png", kGreen, kGreen},
      {"anim/apng_blend_op_source_transparent.png", kClear, kClear},
      {"anim/apng_dispose_op_background.png", kClear, kClear},
      {"anim/apng_dispose_op_previous.png", kGreen, kGreen},
      {"anim/apng_dispose_op_none_region.png", kGreen, kGreen},
      {"anim/apng_mode_16bit.png", qRgba(0, 0, 128, 255), qRgba(0, 0, 128, 255)},
      {"anim/apng_num_plays_1.png", kBlue, kBlue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    BitmapDecoderPtr d;
    ASSERT_TRUE(SUCCEEDED(ImagingFactory::Instance().CreateDecoderFromFilename(test_env::TestData(c.file), &d)));
    const QImage last = Frame(d, Frames(d) - 1);
    ASSERT_FALSE(last.isNull());
    auto same = [](QRgb a, QRgb b) { return qAlpha(a) == 0 ? qAlpha(b) == 0 : a == b; };
    EXPECT_TRUE(same(last.pixel(0, 0), c.corner)) << std::hex << last.pixel(0, 0);
    EXPECT_TRUE(same(last.pixel(64, 32), c.centre)) << std::hex << last.pixel(64, 32);
  }
}

TEST(Apng, BrokenFilesFallBackOrKeepTheirSoundFrames) {
  const struct {
    const char* file;
    ContainerFormat container;
    UINT frames;
  } cases[] = {
      // No fcTL: nothing to play, the default image is the picture.
      {"broken/apng/chunk_no_fctl.png", ContainerFormat::Png, 1},
      // A frame count no APNG may have: not an animation.
      {"broken/apng/num_frames_invalid.png", ContainerFormat::Png, 1},
      // The animation ends where its sequence breaks.
      {"broken/apng/sequence_gap.png", ContainerFormat::Apng, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    BitmapDecoderPtr d;
    ASSERT_TRUE(SUCCEEDED(ImagingFactory::Instance().CreateDecoderFromFilename(test_env::TestData(c.file), &d)));
    EXPECT_EQ(Container(d), c.container);
    EXPECT_EQ(Frames(d), c.frames);
    EXPECT_EQ(Frame(d, 0).size(), QSize(128, 64));
  }
}

// ---- blend and dispose on written animations ----

struct ComposeCase {
  const char* name;
  std::vector<FrameSpec> frames;
  bool default_is_first;
  // Pixels of the last frame.
  std::vector<std::pair<QPoint, QRgb>> expected;
};

TEST(Apng, BlendAndDisposeOperations) {
  const QSize canvas(4, 4);
  const QRect all(0, 0, 4, 4), corner(2, 2, 2, 2);
  const ComposeCase cases[] = {
      {"source replaces, even with transparency",
       {{all, kRed}, {corner, kHalfGreen, 0, 0}},
       true,
       {{{0, 0}, kRed}, {{3, 3}, kHalfGreen}}},
      {"over blends on what is there",
       {{all, kRed}, {corner, kHalfGreen, 0, 1}},
       true,
       {{{0, 0}, kRed}, {{3, 3}, qRgba(127, 128, 0, 255)}}},
      {"over on a clear canvas keeps the frame's alpha",
       {{all, kRed, 1}, {corner, kHalfGreen, 0, 1}},
       false,
       {{{0, 0}, kClear}, {{3, 3}, kHalfGreen}}},
      {"background clears the frame's area only",
       {{all, kRed}, {corner, kBlue, 1}, {QRect(0, 0, 1, 1), kBlue, 0, 1}},
       true,
       {{{0, 0}, kBlue}, {{1, 1}, kRed}, {{3, 3}, kClear}}},
      {"previous puts back what lay under the frame",
       {{all, kRed}, {corner, kBlue, 2}, {QRect(0, 0, 1, 1), kBlue, 0, 1}},
       true,
       {{{0, 0}, kBlue}, {{3, 3}, kRed}}},
      {"previous on the first frame is background",
       {{all, kRed, 2}, {corner, kBlue, 0, 1}},
       false,
       {{{0, 0}, kClear}, {{3, 3}, kBlue}}},
  };
  for (const ComposeCase& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapDecoderPtr d = Open(MakeApng(canvas, c.frames, c.default_is_first));
    ASSERT_TRUE(d);
    ASSERT_EQ(Container(d), ContainerFormat::Apng);
    ASSERT_EQ(Frames(d), c.frames.size());
    const QImage last = Frame(d, Frames(d) - 1);
    ASSERT_EQ(last.size(), canvas);
    for (const auto& [at, colour] : c.expected) {
      const QRgb got = last.pixel(at);
      EXPECT_TRUE(qAlpha(colour) == 0 ? qAlpha(got) == 0 : got == colour)
          << "at " << at.x() << "," << at.y() << " got " << std::hex << got << " want " << colour;
    }
  }
}

TEST(Apng, FramesAskedOutOfOrderMatchFramesAskedInOrder) {
  const QRect all(0, 0, 4, 4);
  BitmapDecoderPtr d = Open(MakeApng(
      {4, 4}, {{all, kRed}, {QRect(1, 1, 2, 2), kBlue, 1}, {QRect(0, 0, 1, 1), kHalfGreen, 2, 1}, {all, kBlue, 0, 1}},
      true));
  ASSERT_TRUE(d);
  std::vector<QImage> in_order;
  for (UINT i = 0; i < Frames(d); ++i) in_order.push_back(Frame(d, i));
  BitmapDecoderPtr again = Open(MakeApng(
      {4, 4}, {{all, kRed}, {QRect(1, 1, 2, 2), kBlue, 1}, {QRect(0, 0, 1, 1), kHalfGreen, 2, 1}, {all, kBlue, 0, 1}},
      true));
  for (UINT i : {3u, 1u, 2u, 0u, 2u}) EXPECT_EQ(Frame(again, i), in_order[i]) << "frame " << i;
}

TEST(Apng, DefaultImageOutsideTheAnimationIsNotAFrame) {
  BitmapDecoderPtr d = Open(MakeApng({4, 4}, {{QRect(0, 0, 4, 4), kBlue}, {QRect(0, 0, 2, 2), kRed, 0, 1}}, false, 3));
  ASSERT_TRUE(d);
  EXPECT_EQ(Frames(d), 2u);
  UINT plays = 0;
  d->GetLoopCount(&plays);
  EXPECT_EQ(plays, 3u);
  // The grey default image shows nowhere.
  EXPECT_EQ(Frame(d, 0).pixel(3, 3), kBlue);
  EXPECT_EQ(Frame(d, 1).pixel(0, 0), kRed);
}

// ---- damaged animations ----

// Byte offset of the n-th chunk of a type (0-based), at its length field.
qsizetype FindChunk(const QByteArray& png, const char* type, int n = 0) {
  for (qsizetype at = 8; at + 12 <= png.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + at);
    const qsizetype length = qsizetype(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    if (png.mid(at + 4, 4) == type && n-- == 0) return at;
    at += length + 12;
  }
  return -1;
}

void SetBe32(QByteArray& png, qsizetype at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) png[at + i] = char(v >> (24 - 8 * i));
}

// Rewrites the CRC of the chunk at `at` after its data was changed.
void FixCrc(QByteArray& png, qsizetype at) {
  const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + at);
  const qsizetype length = qsizetype(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  SetBe32(png, at + 8 + length,
          std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + at + 4), uInt(length + 4))));
}

TEST(Apng, DamagedAnimationsKeepWhatIsSound) {
  const QRect all(0, 0, 4, 4);
  const std::vector<FrameSpec> three = {{all, kRed}, {QRect(0, 0, 2, 2), kBlue, 0, 1}, {QRect(2, 2, 2, 2), kBlue, 0, 1}};
  const QByteArray good = MakeApng({4, 4}, three, true);
  struct Case {
    const char* name;
    std::function<void(QByteArray&)> damage;
    UINT frames;  // 0: the picture fails to open
    QRgb last_corner;
  };
  const Case cases[] = {
      {"frame off the canvas is not drawn but keeps its time",
       [](QByteArray& p) {
         const qsizetype at = FindChunk(p, "fcTL", 1);
         SetBe32(p, at + 8 + 12, 3);  // x: 3 + width 2 > 4
         FixCrc(p, at);
       },
       3, kRed},
      {"frame at a huge offset",
       [](QByteArray& p) {
         const qsizetype at = FindChunk(p, "fcTL", 1);
         SetBe32(p, at + 8 + 12, 0x7FFFFFF0u);
         FixCrc(p, at);
       },
       3, kRed},
      {"repeated sequence number ends the animation",
       [](QByteArray& p) {
         const qsizetype at = FindChunk(p, "fcTL", 2);
         SetBe32(p, at + 8, 1);
         FixCrc(p, at);
       },
       2, kBlue},
      {"fdAT with a repeated sequence number drops its frame",
       [](QByteArray& p) {
         const qsizetype at = FindChunk(p, "fdAT", 1);
         SetBe32(p, at + 8, 2);
         FixCrc(p, at);
       },
       2, kBlue},
      {"fcTL failing its CRC ends the animation",
       [](QByteArray& p) { p[FindChunk(p, "fcTL", 2) + 20] ^= 1; },
       2, kBlue},
      {"file cut inside the last fdAT",
       [](QByteArray& p) { p.truncate(FindChunk(p, "fdAT", 1) + 20); },
       2, kBlue},
      {"fdAT length beyond the file",
       [](QByteArray& p) { SetBe32(p, FindChunk(p, "fdAT", 1), 0x7FFFFFFFu); },
       2, kBlue},
      {"fdAT data failing its CRC draws nothing of that frame",
       [](QByteArray& p) { p[FindChunk(p, "fdAT", 0) + 14] ^= 0x55; },
       3, kRed},
      {"frame of zero width",
       [](QByteArray& p) {
         const qsizetype at = FindChunk(p, "fcTL", 2);
         SetBe32(p, at + 8 + 4, 0);
         FixCrc(p, at);
       },
       2, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray bytes = good;
    c.damage(bytes);
    HRESULT hr = S_OK;
    BitmapDecoderPtr d = Open(bytes, &hr);
    ASSERT_TRUE(d);
    ASSERT_EQ(Frames(d), c.frames);
    for (UINT i = 0; i < c.frames; ++i) EXPECT_EQ(Frame(d, i).size(), QSize(4, 4));
    EXPECT_EQ(Frame(d, c.frames - 1).pixel(0, 0), c.last_corner);
  }
}

TEST(Apng, StructureOfAnAnimationWithAFrameOffTheCanvas) {
  QByteArray bytes = MakeApng({4, 4}, {{QRect(0, 0, 4, 4), kRed}, {QRect(1, 1, 2, 2), kBlue}}, true);
  const qsizetype at = FindChunk(bytes, "fcTL", 1);
  SetBe32(bytes, at + 8 + 8, 0x10000);  // height far beyond the canvas
  FixCrc(bytes, at);
  ApngStructure s;
  ASSERT_TRUE(WalkApng(*CByteSource::FromMemory(bytes), &s));
  ASSERT_EQ(s.frames.size(), 2u);
  EXPECT_TRUE(s.frames[0].drawn);
  EXPECT_FALSE(s.frames[1].drawn);
  EXPECT_EQ(s.frames[1].delay_ms, 100u);
}

}  // namespace
