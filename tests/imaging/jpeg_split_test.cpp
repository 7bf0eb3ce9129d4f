// The two-thread JPEG decode must give exactly libjpeg's pixels whenever it takes a picture, for
// every layout it handles, restart intervals or none, wherever the second thread starts; and for a
// damaged scan it must either give libjpeg's pixels too or decline, never something else.
#include "common/test_env.h"
#include "imaging/bitmap_source.h"
#include "imaging/byte_source.h"
#include "imaging/decoder_jpeg.h"
#include "imaging/factory.h"
#include "imaging/jpeg_split.h"
#include "hostile_files.h"
#include "libjpeg_reference.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <random>
#include <vector>

#include <jpeglib.h>

using namespace imaging;

namespace {

enum class Layout { k420, k444, kGray, k422 };

struct Source {
  int width, height;
  Layout layout;
  int quality;
  unsigned restart_mcus;
  bool progressive = false;
};

// A photo-like picture: gradients, texture and hard edges, so that every code length occurs.
std::vector<std::uint8_t> Pixels(int w, int h, int channels, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-24, 24);
  std::vector<std::uint8_t> p(std::size_t(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        int v = (x * (3 + c) + y * (5 - c)) / 7 % 256;
        if (((x / 37) + (y / 23)) % 5 == 0) v = 255 - v;
        if ((x / 101 + y / 61) % 3 == 1) v += noise(rng);
        p[(std::size_t(y) * w + x) * channels + c] = std::uint8_t(std::clamp(v, 0, 255));
      }
  return p;
}

// Written by libjpeg with exactly the layout asked for (Qt's writer chooses its own).
QByteArray Encode(const Source& s, unsigned seed = 1) {
  const int channels = s.layout == Layout::kGray ? 1 : 3;
  const std::vector<std::uint8_t> pixels = Pixels(s.width, s.height, channels, seed);
  const std::size_t row_bytes = std::size_t(s.width) * std::size_t(channels);
  return hostile_files::detail::Jpeg(
      JDIMENSION(s.width), JDIMENSION(s.height), channels, channels == 1 ? JCS_GRAYSCALE : JCS_RGB,
      [&](jpeg_compress_struct& ci) {
        jpeg_set_quality(&ci, s.quality, TRUE);
        if (channels == 3) {
          ci.comp_info[0].h_samp_factor = s.layout == Layout::k444 ? 1 : 2;
          ci.comp_info[0].v_samp_factor = s.layout == Layout::k420 ? 2 : 1;
        }
        ci.restart_interval = s.restart_mcus;
        if (s.progressive) jpeg_simple_progression(&ci);
      },
      [&](JDIMENSION y, JSAMPROW row) { std::memcpy(row, pixels.data() + std::size_t(y) * row_bytes, row_bytes); });
}

using libjpeg_reference::Header;

bool ReadHeader(const QByteArray& bytes, Header* h) {
  return libjpeg_reference::ReadHeader(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                       std::size_t(bytes.size()), h);
}

// libjpeg's own reduced decode, as the viewer's fallback path asks for it.
QImage Libjpeg(const QByteArray& bytes, int denominator, long* warnings = nullptr) {
  Header h;
  QImage out;
  if (!ReadHeader(bytes, &h) || !libjpeg_reference::Decode(&h, denominator, &out, warnings)) return QImage();
  return out;
}

// The split decode: whether it took the picture, and its pixels.
bool Split(const QByteArray& bytes, int denominator, const JpegSplitOptions& options, QImage* out) {
  Header h;
  if (!ReadHeader(bytes, &h)) return false;
  return DecodeJpegSplit(h.ci, CByteSource::FromMemory(bytes), h.scan_offset, denominator, options, out);
}

bool Handles(const QByteArray& bytes, int denominator) {
  Header h;
  return ReadHeader(bytes, &h) && JpegSplitHandles(h.ci, denominator);
}

// Where two pictures first differ, for the failure message.
std::string FirstDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) {
    return "size " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " vs " +
           std::to_string(b.width()) + "x" + std::to_string(b.height());
  }
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        char text[96];
        std::snprintf(text, sizeof(text), "(%d, %d): %08x vs %08x", x, y, a.pixel(x, y), b.pixel(x, y));
        return text;
      }
  return {};
}

TEST(JpegSplit, EqualsLibjpegForEveryLayoutItHandles) {
  const Source sources[] = {
      {1600, 1200, Layout::k420, 90, 0},  {1001, 777, Layout::k420, 75, 0},  {1001, 777, Layout::k420, 98, 0},
      {1600, 1200, Layout::k444, 85, 0},  {999, 1003, Layout::k444, 60, 0},  {1280, 960, Layout::kGray, 90, 0},
      {1017, 533, Layout::kGray, 40, 0},  {1600, 1200, Layout::k420, 90, 1}, {1001, 777, Layout::k420, 80, 7},
      {999, 1003, Layout::k444, 85, 64},  {1017, 533, Layout::kGray, 90, 5}, {8, 8, Layout::k420, 90, 0},
      {17, 9, Layout::k444, 90, 1},
  };
  for (const Source& s : sources) {
    const QByteArray file = Encode(s);
    ASSERT_FALSE(file.isEmpty());
    for (const int d : {4, 8}) {
      const QImage want = Libjpeg(file, d);
      ASSERT_FALSE(want.isNull());
      for (const double at : {0.5, 0.03, 0.31, 0.97}) {
        for (const bool two : {true, false}) {
          if (!two && at != 0.5) continue;
          SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " layout " << int(s.layout) << " q"
                                          << s.quality << " restart " << s.restart_mcus << " 1/" << d
                                          << " split at " << at << (two ? " two threads" : " one thread"));
          QImage got;
          ASSERT_TRUE(Split(file, d, {two, at}, &got));
          EXPECT_EQ(FirstDifference(got, want), "");
        }
      }
    }
  }
}

TEST(JpegSplit, EqualsLibjpegOnTheTestPhotos) {
  int taken = 0;
  QDirIterator it(test_env::TestDataDir(), {"*.jpg", "*.jpeg"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    for (const int d : {4, 8}) {
      if (!Handles(file, d)) continue;
      SCOPED_TRACE(path.toStdString() + " 1/" + std::to_string(d));
      QImage got;
      const bool took = Split(file, d, {}, &got);
      long warnings = 0;
      const QImage want = Libjpeg(file, d, &warnings);
      // A damaged one (libjpeg warns about it) may be declined; what is taken is libjpeg's picture.
      if (took) {
        ++taken;
        EXPECT_EQ(FirstDifference(got, want), "");
      } else {
        EXPECT_GT(warnings, 0) << "declined a sound photo";
      }
    }
  }
  EXPECT_GT(taken, 10);
}

TEST(JpegSplit, DeclinesWhatItDoesNotHandle) {
  EXPECT_FALSE(Handles(Encode({640, 480, Layout::k422, 90, 0}), 4));
  EXPECT_FALSE(Handles(Encode({640, 480, Layout::k420, 90, 0, true}), 4));
  const QByteArray plain = Encode({640, 480, Layout::k420, 90, 0});
  EXPECT_TRUE(Handles(plain, 4));
  EXPECT_TRUE(Handles(plain, 8));
  EXPECT_FALSE(Handles(plain, 2));
  EXPECT_FALSE(Handles(plain, 1));

  // Table numbers beyond the four a file may define (the header reader lets them through).
  Header h;
  ASSERT_TRUE(ReadHeader(plain, &h));
  const int sos = int(h.scan_offset) - (2 + 1 + 2 * 3 + 3);  // the scan header's length field
  ASSERT_EQ(std::uint8_t(plain[sos - 1]), 0xDA);
  for (const char selectors : {char(0x50), char(0x05), char(0xFF)}) {
    QByteArray bad = plain;
    bad[sos + 2 + 1 + 1] = selectors;  // the first component's DC and AC table numbers
    QImage out;
    EXPECT_FALSE(Split(bad, 4, {}, &out)) << int(std::uint8_t(selectors));
  }
}

// Bytes changed, dropped or cut anywhere in the scan: either exactly libjpeg's (possibly warned-
// about) picture, or declined so that libjpeg decodes it.
TEST(JpegSplit, DamagedScansAreDeclinedOrExact) {
  struct Case {
    Source source;
    const char* what;
  };
  const Case cases[] = {{{800, 600, Layout::k420, 85, 0}, "no restarts"},
                        {{800, 600, Layout::k420, 85, 3}, "restarts"},
                        {{640, 480, Layout::kGray, 85, 0}, "grey"}};
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    const QByteArray file = Encode(c.source);
    Header h;
    ASSERT_TRUE(ReadHeader(file, &h));
    const int scan = int(h.scan_offset);
    int declined = 0;
    for (int round = 0; round < 120; ++round) {
      QByteArray bad = file;
      std::uniform_int_distribution<int> where(scan, int(bad.size()) - 3);
      const int at = where(rng);
      switch (round % 4) {
        case 0: bad[at] = char(bad[at] ^ (1 << (round % 8))); break;
        case 1: bad.remove(at, 1 + round % 5); break;
        case 2: bad.truncate(at); break;
        case 3: bad[at] = char(0xFF); bad[at + 1] = char(0xD0 + round % 8); break;
      }
      for (const double split : {0.5, 0.2}) {
        SCOPED_TRACE(testing::Message() << c.what << " round " << round << " at " << at << " split " << split);
        QImage got;
        if (!Split(bad, 4, {true, split}, &got)) {
          ++declined;
          continue;
        }
        EXPECT_EQ(FirstDifference(got, Libjpeg(bad, 4)), "");
      }
    }
    // Most damage is seen; a flipped bit that still decodes is simply a different picture.
    EXPECT_GT(declined, 100) << c.what;
  }
}

// The decoder takes the split path for a large picture's 1/8 frame, with libjpeg's pixels, and
// leaves the rest to libjpeg.
TEST(JpegSplit, TheDecoderTakesItForLargeEighthFrames) {
  const QByteArray file = Encode({2400, 1600, Layout::k420, 90, 0});
  auto render = [&](bool split, UINT min_width, UINT min_height, bool* was_split) {
    SetSplitJpegDecode(split);
    BitmapDecoderPtr decoder;
    BitmapFrameDecodePtr frame;
    QImage out;
    EXPECT_TRUE(SUCCEEDED(ImagingFactory::Instance().CreateDecoderFromMemory(file, &decoder)));
    EXPECT_TRUE(SUCCEEDED(decoder->GetFrame(0, &frame)));
    EXPECT_TRUE(SUCCEEDED(dynamic_cast<IRenderable*>(frame.get())->RenderReduced(min_width, min_height, &out)));
    *was_split = LastJpegDecodeWasSplit();
    SetSplitJpegDecode(true);
    return out;
  };
  bool split = false;
  const QImage eighth = render(true, 300, 200, &split);
  EXPECT_TRUE(split);
  EXPECT_EQ(eighth.size(), QSize(300, 200));
  const QImage plain = render(false, 300, 200, &split);
  EXPECT_FALSE(split);
  EXPECT_EQ(FirstDifference(eighth, plain), "");
  render(true, 600, 400, &split);
  EXPECT_FALSE(split) << "a quarter frame is libjpeg's";
}

}  // namespace
