// GIF frames decoded on demand: the picture is what the frames cover, frames off the screen are
// never decompressed, opening and asking for the first frame decodes that frame alone, and files
// whose frames together pass the size limit still give every frame in order.
#include "imaging/decoder_gif.h"
#include "imaging/factory.h"
#include "imaging_test_util.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <QRect>

using namespace imaging;
using namespace imaging_test;

namespace {

// Palette of every fixture; index 3 is the transparent one where a frame asks for it.
const QRgb kPalette[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
enum : GifByteType { kRed = 0, kGreen = 1, kBlue = 2, kWhite = 3 };

struct Frame {
  QRect rect;
  std::vector<GifByteType> pixels;  // row-major; a single value fills the frame
  int disposal = DISPOSE_DO_NOT;
  int transparent = NO_TRANSPARENT_COLOR;
  int delay_cs = 5;
  bool interlaced = false;
  bool corrupt = false;  // image data that is not valid LZW (the blocks themselves are well formed)
};

int WriteToArray(GifFileType* gif, const GifByteType* data, int size) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size);
  return size;
}

QByteArray MakeGif(QSize screen, const std::vector<Frame>& frames) {
  QByteArray bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, WriteToArray, &error);
  if (!gif) return {};
  EGifSetGifVersion(gif, true);
  GifColorType colors[4];
  for (int i = 0; i < 4; ++i) colors[i] = {GifByteType(qRed(kPalette[i])), GifByteType(qGreen(kPalette[i])),
                                           GifByteType(qBlue(kPalette[i]))};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  bool ok = EGifPutScreenDesc(gif, screen.width(), screen.height(), 2, 0, map) == GIF_OK;
  for (const Frame& f : frames) {
    GraphicsControlBlock gcb{f.disposal, false, f.delay_cs, f.transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
    ok = ok && EGifPutImageDesc(gif, f.rect.x(), f.rect.y(), f.rect.width(), f.rect.height(), f.interlaced,
                                nullptr) == GIF_OK;
    if (f.corrupt) {
      // The first code is beyond any the table holds.
      const GifByteType block[] = {2, 0xFF, 0xFF};
      ok = ok && EGifPutCode(gif, 2, block) == GIF_OK && EGifPutCodeNext(gif, nullptr) == GIF_OK;
      continue;
    }
    std::vector<GifByteType> row(std::size_t(f.rect.width()));
    // Interlaced frames are written in their four passes.
    std::vector<int> order;
    if (f.interlaced) {
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < f.rect.height(); y += step) order.push_back(y);
    } else {
      for (int y = 0; y < f.rect.height(); ++y) order.push_back(y);
    }
    for (int y : order) {
      for (int x = 0; x < f.rect.width(); ++x) {
        row[std::size_t(x)] = f.pixels.size() == 1 ? f.pixels[0] : f.pixels[std::size_t(y * f.rect.width() + x)];
      }
      ok = ok && EGifPutLine(gif, row.data(), f.rect.width()) == GIF_OK;
    }
  }
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  return ok ? bytes : QByteArray();
}

BitmapDecoderPtr Open(const QByteArray& gif) {
  BitmapDecoderPtr decoder;
  EXPECT_EQ(ImagingFactory::Instance().CreateDecoderFromMemory(gif, &decoder), S_OK);
  return decoder;
}

QImage Render(const BitmapDecoderPtr& decoder, UINT index) {
  BitmapFrameDecodePtr frame;
  if (!decoder || FAILED(decoder->GetFrame(index, &frame))) return QImage();
  return ToImage(frame);
}

// The expected picture as rows of palette indices, '.' for transparent.
void ExpectPicture(const QImage& image, const std::vector<std::string>& rows) {
  ASSERT_EQ(image.size(), QSize(int(rows[0].size()), int(rows.size())));
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const char c = rows[std::size_t(y)][std::size_t(x)];
      const QRgb got = image.pixel(x, y);
      if (c == '.') {
        EXPECT_EQ(qAlpha(got), 0) << x << "," << y;
      } else {
        EXPECT_EQ(got, kPalette[c - '0']) << x << "," << y;
      }
    }
  }
}

TEST(GifCanvas, IsWhatTheFramesCoverOfTheScreen) {
  const struct {
    const char* what;
    QSize screen;
    std::vector<Frame> frames;
    std::vector<std::vector<std::string>> pictures;  // every frame
  } cases[] = {
      {"one pixel in a 32768 x 32768 screen", {32768, 32768}, {{{0, 0, 1, 1}, {kGreen}}}, {{"1"}}},
      {"a corner of a huge screen",
       {32768, 32768},
       {{{32766, 32767, 2, 1}, {kGreen, kBlue}}},
       {{"12"}}},
      {"two small frames far inside a large screen",
       {4096, 4096},
       {{{100, 50, 3, 2}, {kRed}}, {{104, 51, 1, 1}, {kBlue}}},
       {{"000..", "000.."}, {"000..", "000.2"}}},
      {"frames that fill the screen between them keep it",
       {6, 2},
       {{{0, 0, 3, 2}, {kRed}}, {{3, 0, 3, 2}, {kGreen}, DISPOSE_BACKGROUND}, {{0, 0, 1, 1}, {kWhite}}},
       {{"000...", "000..."}, {"000111", "000111"}, {"300...", "000..."}}},
      {"a frame reaching past the screen is cut at its edge",
       {6, 4},
       {{{2, 2, 8, 8}, {kBlue}}},
       {{"2222", "2222"}}},
      {"an interlaced frame below the screen's bottom",
       {3, 10},
       {{{0, 4, 3, 9}, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0}, DISPOSE_DO_NOT,
         NO_TRANSPARENT_COLOR, 5, true}},
       {{"000", "111", "222", "333", "000", "111"}}},
      {"nothing on the screen at all", {40, 40}, {{{50, 50, 4, 4}, {kRed}}, {{0, 60, 2, 2}, {kBlue}}}, {{"."}, {"."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray gif = MakeGif(c.screen, c.frames);
    ASSERT_FALSE(gif.isEmpty());
    EXPECT_LT(gif.size(), 200);
    BitmapDecoderPtr decoder = Open(gif);
    ASSERT_TRUE(decoder);
    const QSize expected(int(c.pictures[0][0].size()), int(c.pictures[0].size()));
    for (UINT i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE(i);
      BitmapFrameDecodePtr frame;
      ASSERT_EQ(decoder->GetFrame(i, &frame), S_OK);
      UINT w = 0, h = 0;
      frame->GetSize(&w, &h);
      // Checked before anything is rendered: a frame of the screen's size would take gigabytes.
      ASSERT_EQ(QSize(int(w), int(h)), expected);
      const QImage image = ToImage(frame);
      EXPECT_EQ(image.sizeInBytes(), qsizetype(expected.width()) * expected.height() * 4);
      ExpectPicture(image, c.pictures[i]);
    }
  }
}

TEST(GifFrames, FramesOffTheScreenAreNeverDecompressed) {
  // Frames 1 to 5 lie wholly outside the 4 x 2 screen, with data that is not even valid.
  std::vector<Frame> frames{{{0, 0, 4, 2}, {kRed}}};
  for (QRect off : {QRect(4, 0, 3, 3), QRect(0, 2, 4, 1), QRect(100, 100, 20, 20), QRect(4, 2, 1, 1),
                    QRect(65000, 0, 500, 2)}) {
    Frame f{off, {}, DISPOSE_BACKGROUND};
    f.corrupt = true;
    frames.push_back(f);
  }
  frames.push_back({{1, 1, 2, 1}, {kBlue}});
  BitmapDecoderPtr decoder = Open(MakeGif({4, 2}, frames));
  ASSERT_TRUE(decoder);
  UINT count = 0;
  decoder->GetFrameCount(&count);
  ASSERT_EQ(count, 7u);
  const std::uint64_t before = GifFramesDecoded();
  for (UINT i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ExpectPicture(Render(decoder, i), {"0000", "0000"});
  }
  ExpectPicture(Render(decoder, 6), {"0000", "0220"});
  EXPECT_EQ(GifFramesDecoded() - before, 2u) << "only the two frames on the screen";
}

TEST(GifFrames, TheFirstFrameAloneIsDecodedAndLaterOnesEachOnceInOrder) {
  std::vector<Frame> frames;
  for (int i = 0; i < 60; ++i) frames.push_back({{0, 0, 8, 8}, {GifByteType(i % 3)}, DISPOSE_DO_NOT, -1, i});
  const QByteArray gif = MakeGif({8, 8}, frames);
  const std::uint64_t start = GifFramesDecoded();
  BitmapDecoderPtr decoder = Open(gif);
  ASSERT_TRUE(decoder);
  EXPECT_EQ(GifFramesDecoded(), start) << "opening reads the records only";
  for (UINT i = 0; i < 60; i += 59) {
    BitmapFrameDecodePtr frame;
    ASSERT_EQ(decoder->GetFrame(i, &frame), S_OK);
    UINT delay = 0;
    frame->GetDelay(&delay);
    EXPECT_EQ(delay, i * 10);
  }
  EXPECT_EQ(GifFramesDecoded(), start);

  EXPECT_EQ(Render(decoder, 0).pixel(4, 4), kPalette[kRed]);
  EXPECT_EQ(GifFramesDecoded() - start, 1u);
  EXPECT_EQ(Render(decoder, 0).pixel(4, 4), kPalette[kRed]);
  EXPECT_EQ(GifFramesDecoded() - start, 1u) << "the composed frame is kept";

  for (UINT i = 1; i < 60; ++i) ASSERT_EQ(Render(decoder, i).pixel(4, 4), kPalette[i % 3]) << i;
  EXPECT_EQ(GifFramesDecoded() - start, 60u);
  // A step back starts again from the first frame.
  EXPECT_EQ(Render(decoder, 2).pixel(4, 4), kPalette[kBlue]);
  EXPECT_EQ(GifFramesDecoded() - start, 63u);
}

// The records of a one-frame GIF written over the fixtures' palette: graphic control block,
// descriptor and image data, ready to be repeated.
QByteArray FrameRecords(const Frame& f, QByteArray* head) {
  const QByteArray one = MakeGif(f.rect.size(), {f});
  const int start = 6 + 7 + 4 * 3;  // header, screen descriptor, global colour table
  if (head) *head = one.left(start);
  return one.mid(start, one.size() - start - 1);  // up to the trailer
}

TEST(GifFrames, PastTheTotalSizeLimitFramesStillComeInOrder) {
  // 1025 frames of 1024 x 1024: together more pixels than any one picture may have.
  constexpr int kSide = 1024, kFrames = 1025;
  QByteArray head;
  std::vector<QByteArray> records;
  for (GifByteType color : {kRed, kGreen, kBlue}) {
    std::vector<GifByteType> pixels(std::size_t(kSide) * kSide, color);
    pixels[std::size_t(color) * (kSide + 1)] = kWhite;  // a marker on the diagonal
    records.push_back(FrameRecords({{0, 0, kSide, kSide}, pixels, DISPOSE_DO_NOT, -1, color + 1}, &head));
  }
  QByteArray gif = head;
  for (int i = 0; i < kFrames; ++i) gif += records[std::size_t(i % 3)];
  gif += ';';
  ASSERT_GT(std::uint64_t(kFrames) * kSide * kSide, ImagingFactory::MaxPixels());

  BitmapDecoderPtr decoder = Open(gif);
  ASSERT_TRUE(decoder);
  UINT count = 0;
  decoder->GetFrameCount(&count);
  ASSERT_EQ(count, UINT(kFrames));
  const std::uint64_t start = GifFramesDecoded();
  for (UINT i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const QImage image = Render(decoder, i);
    ASSERT_EQ(image.size(), QSize(kSide, kSide));
    const int color = int(i % 3);
    EXPECT_EQ(image.pixel(700, 300), kPalette[color]);
    EXPECT_EQ(image.pixel(color, color), kPalette[kWhite]);
    EXPECT_EQ(image.pixel((color + 1) % 3, (color + 1) % 3), kPalette[color]);
    BitmapFrameDecodePtr frame;
    decoder->GetFrame(i, &frame);
    UINT delay = 0;
    frame->GetDelay(&delay);
    EXPECT_EQ(delay, UINT(color + 1) * 10);
  }
  EXPECT_EQ(GifFramesDecoded() - start, 6u);
}

}  // namespace
