// The libspng path must give exactly the bytes the libpng path gives, for every colour type, bit
// depth, palette, tRNS, gamma and damaged file of the test pictures, whole and reduced; and it must
// really be the path taken for the pictures it can read.
#include "common/test_env.h"
#include "imaging/bitmap_source.h"
#include "imaging/byte_source.h"
#include "imaging/pixel_buffer.h"
#include "imaging/factory.h"
#include "imaging/png_chunks.h"
#include "imaging/png_fast.h"
#include "hostile_files.h"
#include "imaging_test_util.h"

#include <QDir>
#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace imaging;

namespace {

struct Outcome {
  HRESULT hr = E_FAIL;
  QImage image;
};

// Whole (factor 0) or reduced to about a third (or to at least reduce_to), with the fast path on or off.
Outcome Decode(const QByteArray& bytes, bool fast, bool reduced, QSize reduce_to = {}) {
  SetFastPngDecode(fast);
  Outcome o;
  BitmapDecoderPtr decoder;
  BitmapFrameDecodePtr frame;
  o.hr = ImagingFactory::Instance().CreateDecoderFromMemory(bytes, &decoder);
  if (SUCCEEDED(o.hr)) o.hr = decoder->GetFrame(0, &frame);
  if (FAILED(o.hr)) return o;
  auto* renderable = dynamic_cast<IRenderable*>(frame.get());
  if (!renderable) {
    o.hr = E_FAIL;
    return o;
  }
  UINT w = 0, h = 0;
  frame->GetSize(&w, &h);
  if (reduced && reduce_to.isEmpty()) reduce_to = QSize(int(std::max(1u, w / 3)), int(std::max(1u, h / 3)));
  o.hr = reduced ? renderable->RenderReduced(UINT(reduce_to.width()), UINT(reduce_to.height()), &o.image)
                 : renderable->Render(&o.image);
  SetFastPngDecode(true);
  return o;
}

std::vector<QString> PngFiles() {
  std::vector<QString> files;
  for (const char* dir : {"png", "icc", "broken/png", "orientation"}) {
    QDirIterator it(test_env::TestData(dir), {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.push_back(it.next());
  }
  return files;
}

class CountRows : public IPngRowSink {
 public:
  explicit CountRows(UINT width) : row(std::size_t(width) * 4) {}
  BYTE* Row(UINT) override { return row.data(); }
  void Done(UINT) override { ++rows; }
  std::vector<BYTE> row;
  UINT rows = 0;
};

TEST(PngFastPath, SameBytesAsLibpngForEveryTestPicture) {
  const std::vector<QString> files = PngFiles();
  ASSERT_GT(files.size(), 100u);
  int taken = 0;
  for (const QString& path : files) {
    const QByteArray bytes = imaging_test::ReadFile(path);
    for (bool reduced : {false, true}) {
      SCOPED_TRACE(testing::Message() << qPrintable(path) << (reduced ? " reduced" : " whole"));
      const Outcome slow = Decode(bytes, false, reduced);
      const Outcome fast = Decode(bytes, true, reduced);
      ASSERT_EQ(SUCCEEDED(fast.hr), SUCCEEDED(slow.hr));
      if (FAILED(slow.hr)) continue;
      ASSERT_EQ(fast.image.format(), slow.image.format());
      ASSERT_EQ(fast.image.size(), slow.image.size());
      for (int y = 0; y < slow.image.height(); ++y) {
        ASSERT_EQ(0, memcmp(fast.image.constScanLine(y), slow.image.constScanLine(y),
                            std::size_t(slow.image.width()) * 4))
            << "row " << y;
      }
    }
    // The fast path itself reads every sound non-interlaced picture libpng reads (a damaged
    // trailer may send a broken one back to libpng).
    if (path.contains("/broken/")) continue;
    const Outcome slow = Decode(bytes, false, false);
    BitmapDecoderPtr decoder;
    BitmapFrameDecodePtr frame;
    if (FAILED(slow.hr) || FAILED(ImagingFactory::Instance().CreateDecoderFromMemory(bytes, &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) || !dynamic_cast<IRenderable*>(frame.get())) {
      continue;
    }
    UINT w = 0, h = 0;
    frame->GetSize(&w, &h);
    CountRows rows(w);
    const HRESULT hr = DecodePngRows(CByteSource::FromMemory(bytes), w, h, &rows);
    if (hr == E_NOTIMPL) continue;  // interlaced
    EXPECT_EQ(hr, S_OK) << qPrintable(path);
    EXPECT_EQ(rows.rows, h) << qPrintable(path);
    ++taken;
  }
  EXPECT_GT(taken, 50);
}

// An opaque picture is averaged without the alpha weighting: the same pixels stored with an alpha
// channel of 255 everywhere (which takes the weighted averaging) reduce to the very same bytes, on
// both paths, for factors that divide the sides and ones that leave partial blocks, up to the
// largest the opaque averaging takes (256) and one past it; white areas take the block totals to
// their largest.
TEST(PngFastPath, OpaqueReductionEqualsTheWeightedOne) {
  const struct {
    QSize size;
    QSize reduce_to;  // empty: to a third
  } cases[] = {{QSize(300, 200), {}}, {QSize(301, 203), {}}, {QSize(97, 61), {}},
               {QSize(700, 513), QSize(2, 2)}, {QSize(700, 514), QSize(2, 2)}, {QSize(512, 512), QSize(2, 2)}};
  for (const auto& c : cases) {
    const QSize size = c.size;
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
      for (int x = 0; x < size.width(); ++x) {
        row[x] = (x / 64 + y / 64) % 3 == 0 ? qRgb(255, 255, 255)
                                             : qRgb((x * 7 + y * 3) & 255, (x * y) & 255, (255 - x + y * 11) & 255);
      }
    }
    QByteArray rgb, rgba;
    {
      QBuffer buffer(&rgb);
      buffer.open(QIODevice::WriteOnly);
      ASSERT_TRUE(picture.convertToFormat(QImage::Format_RGB888).save(&buffer, "PNG"));
    }
    {
      QBuffer buffer(&rgba);
      buffer.open(QIODevice::WriteOnly);
      ASSERT_TRUE(picture.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"));
    }
    ASSERT_EQ(rgb.at(25), 2) << "colour type RGB";
    ASSERT_EQ(rgba.at(25), 6) << "colour type RGBA";
    for (bool fast : {false, true}) {
      SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << (fast ? " fast" : " libpng"));
      const Outcome opaque = Decode(rgb, fast, true, c.reduce_to);
      const Outcome weighted = Decode(rgba, fast, true, c.reduce_to);
      ASSERT_EQ(opaque.hr, S_OK);
      ASSERT_EQ(weighted.hr, S_OK);
      ASSERT_EQ(opaque.image.size(), weighted.image.size());
      ASSERT_LT(opaque.image.width(), size.width());
      EXPECT_EQ(opaque.image.convertToFormat(QImage::Format_ARGB32), weighted.image.convertToFormat(QImage::Format_ARGB32));
    }
  }
}

// The photograph's case takes the whole-stream inflate; the other kinds are left to libspng.
TEST(PngFastPath, InflateTakesEightBitRgbAndRgba) {
  const struct {
    const char* file;
    bool taken;
  } cases[] = {{"png/basn2c08.png", true},  {"png/basn6a08.png", true},  {"png/f04n2c08.png", true},
               {"png/basn3p08.png", false}, {"png/basn2c16.png", false}, {"png/tbrn2c08.png", false},
               {"png/basi2c08.png", false}, {"png/basn0g08.png", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const QByteArray bytes = imaging_test::ReadFile(test_env::TestData(c.file));
    ASSERT_FALSE(bytes.isEmpty());
    const Outcome slow = Decode(bytes, false, false);
    ASSERT_EQ(slow.hr, S_OK);
    QImage rows(slow.image.size(), QImage::Format_ARGB32);
    class Into : public IPngRowSink {
     public:
      explicit Into(QImage* image) : image_(image) {}
      BYTE* Row(UINT y) override { return image_->scanLine(int(y)); }
      void Done(UINT) override {}
      QImage* image_;
    } into(&rows);
    const HRESULT hr = InflatePngRows(CByteSource::FromMemory(bytes), UINT(rows.width()), UINT(rows.height()), &into);
    if (!c.taken) {
      EXPECT_EQ(hr, E_NOTIMPL);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(rows, slow.image);
  }
}

// Cut or flipped anywhere, a picture decodes on the fast path exactly as libpng alone decodes it
// (or fails as it fails), and the fast path never hands out more rows than the picture has.
TEST(PngFastPath, DamagedStreamsEndAsWithLibpng) {
  QImage picture(97, 61, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgba(x * 2, y * 4, (x ^ y) & 255, 128 + x));
  }
  QByteArray whole;
  {
    QBuffer buffer(&whole);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
  }
  CountRows wrong_size(97);
  EXPECT_TRUE(FAILED(DecodePngRows(CByteSource::FromMemory(whole), 97, 60, &wrong_size)));
  std::vector<QByteArray> damaged;
  for (qsizetype cut = 8; cut < whole.size(); cut += 29) damaged.push_back(whole.left(cut));
  for (qsizetype at = 12; at < whole.size(); at += 23) {
    damaged.push_back(whole);
    damaged.back()[at] = char(damaged.back()[at] ^ 0x5A);
  }
  // Sound checksums, but chunks libpng refuses before the picture data (8 + 25 bytes of header):
  // an unknown critical chunk, a second header, an end chunk.
  // The fast path refuses them on its own too, not only because libpng's header read does.
  for (const QByteArray& chunk : {imaging_test::PngChunk("QUUX", "abc"), whole.mid(8, 25), imaging_test::PngChunk("IEND", {})}) {
    damaged.push_back(whole);
    damaged.back().insert(33, chunk);
    CountRows rows(97);
    EXPECT_TRUE(FAILED(DecodePngRows(CByteSource::FromMemory(damaged.back()), 97, 61, &rows)));
  }
  int failures = 0;
  for (const QByteArray& bytes : damaged) {
    SCOPED_TRACE(testing::Message() << "variant of " << bytes.size() << " bytes");
    CountRows rows(97);
    if (FAILED(DecodePngRows(CByteSource::FromMemory(bytes), 97, 61, &rows))) ++failures;
    EXPECT_LE(rows.rows, 61u);
    for (bool reduced : {false, true}) {
      const Outcome slow = Decode(bytes, false, reduced);
      const Outcome fast = Decode(bytes, true, reduced);
      ASSERT_EQ(SUCCEEDED(fast.hr), SUCCEEDED(slow.hr));
      if (SUCCEEDED(slow.hr)) {
        EXPECT_EQ(fast.image, slow.image);
      }
    }
  }
  EXPECT_GT(failures, int(damaged.size()) / 2);
}

// Text and profile chunks are held up to a limit: one of a megabyte (a large XMP packet) reads as
// before on both paths; one that claims 2 GB in a file of a few hundred bytes fails at once on both
// (libpng used to ask for the 2 GB before finding the file short).
TEST(PngFastPath, AncillaryChunksAreHeldWithinTheirLimit) {
  QImage picture(40, 30, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) & 255));
  }
  QByteArray plain;
  {
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.convertToFormat(QImage::Format_RGB888).save(&buffer, "PNG"));
  }
  QByteArray xmp("XML:com.adobe.xmp");
  xmp.append(QByteArray(4, '\0'));
  xmp.append(QByteArray(1 << 20, 'x'));
  QByteArray large = plain;
  large.insert(33, imaging_test::PngChunk("iTXt", xmp));
  QByteArray claiming = plain.left(33);
  claiming.append(QByteArray::fromHex("7c000000") + "iTXt" + QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22));
  claiming.append(plain.mid(33));
  const Outcome reference = Decode(plain, false, false);
  ASSERT_EQ(reference.hr, S_OK);
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "libpng");
    const Outcome with_text = Decode(large, fast, false);
    ASSERT_EQ(with_text.hr, S_OK);
    EXPECT_EQ(with_text.image, reference.image);
    EXPECT_TRUE(FAILED(Decode(claiming, fast, false).hr));
  }
}

// Only a PNG with a chunk that claims more than the file still holds is told apart; sound, short
// but whole, and non-PNG files pass, as does a file that cannot be read.
TEST(PngFastPath, ChunkLengthsBeyondTheFileAreFound) {
  const QByteArray sound = hostile_files::QuadrantPng(8, 8);
  ASSERT_GT(sound.size(), 40);
  const QByteArray iend = imaging_test::PngChunk("IEND", {});
  const struct {
    const char* what;
    QByteArray bytes;
    bool claims;
  } cases[] = {
      {"sound", sound, false},
      {"cut inside the picture data", sound.left(sound.size() - 20), true},
      {"cut inside a chunk header", sound.left(sound.size() - iend.size() + 3), false},
      {"without its end chunk", sound.left(sound.size() - iend.size()), false},
      {"a text chunk claiming 2 GB", hostile_files::PngWithCutTextChunk(), true},
      {"a checksum missing", sound.left(sound.size() - 1), true},
      {"bytes after the end chunk", sound + QByteArray(5, 'x'), false},
      {"the signature alone", sound.left(8), false},
      {"not a PNG", QByteArray("GIF89a") + QByteArray(40, '\0'), false},
      {"empty", QByteArray(), false},
  };
  QTemporaryDir dir;
  for (const auto& c : cases) {
    const QString path = dir.path() + QStringLiteral("/picture.png");
    ASSERT_TRUE(hostile_files::WriteFile(path, c.bytes));
    EXPECT_EQ(PngClaimsBytesItLacks(path), c.claims) << c.what;
  }
  EXPECT_FALSE(PngClaimsBytesItLacks(dir.path() + QStringLiteral("/missing.png")));
}

// From 2 MP on, the inflate, the unfilter and the hand-out each run on a thread of their own: the
// same bytes as libpng, whole and reduced, opaque and with alpha; a row with a bad filter byte far
// down the picture, or a broken stream, ends the decode with an error (no hang, no rows past it).
TEST(PngFastPath, LargePicturesOnTwoThreads) {
  const QSize size(1900, 1200);
  QImage picture(size, QImage::Format_ARGB32);
  quint32 seed = 12345;
  for (int y = 0; y < size.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Gradients with grain and an alpha ramp: every filter type gets used.
      row[x] = qRgba((x / 8 + (seed >> 28)) & 255, (y / 5 + (seed >> 26)) & 255, ((x + y) / 11) & 255, (x * 255) / size.width());
    }
  }
  for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_ARGB32}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(85);  // zlib's fastest level: the test's time goes to the decoders
    ASSERT_TRUE(writer.write(picture.convertToFormat(format)));
    for (bool reduced : {false, true}) {
      SCOPED_TRACE(testing::Message() << (format == QImage::Format_RGB888 ? "RGB" : "RGBA") << (reduced ? " reduced" : " whole"));
      const Outcome slow = Decode(bytes, false, reduced);
      const Outcome fast = Decode(bytes, true, reduced);
      ASSERT_EQ(slow.hr, S_OK);
      ASSERT_EQ(fast.hr, S_OK);
      EXPECT_EQ(fast.image, slow.image);
    }
  }

  // Raw RGB rows with an invalid filter type at one row: early, when the helper has handed out the
  // first batch and waits for the next; at a batch's edge; far down; several times each.
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  QByteArray header(13, 0);
  auto put32 = [&](int at, quint32 v) {
    for (int i = 0; i < 4; ++i) header[at + i] = char(v >> (24 - 8 * i));
  };
  put32(0, quint32(size.width()));
  put32(4, quint32(size.height()));
  header[8] = 8;  // depth
  header[9] = 2;  // RGB
  auto file_with_bad_row = [&](int bad) {
    QByteArray raw;
    for (int y = 0; y < size.height(); ++y) {
      // Paeth, the slowest filter to undo: the helper is through its batch before the bad row comes.
      raw.append(char(y == bad ? 5 : 4));
      raw.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), size.width() * 3);
    }
    const QByteArray zlib = qCompress(raw, 1).mid(4);  // without Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + imaging_test::PngChunk("IHDR", header) + imaging_test::PngChunk("IDAT", zlib) + imaging_test::PngChunk("IEND", QByteArray());
  };
  for (int bad : {15, 16, 1000}) {
    const QByteArray file = file_with_bad_row(bad);
    for (int attempt = 0; attempt < 5; ++attempt) {
      SCOPED_TRACE(testing::Message() << "bad row " << bad << ", attempt " << attempt);
      CountRows rows(UINT(size.width()));
      EXPECT_EQ(InflatePngRows(CByteSource::FromMemory(file), UINT(size.width()), UINT(size.height()), &rows),
                WINCODEC_ERR_BADIMAGE);
      EXPECT_LE(rows.rows, UINT(bad));
    }
  }
  // The inflate runs ahead on its own thread: a stream that breaks, ends or goes on past the
  // picture, or whose checksum is wrong, fails the decode wherever the other stages are, and the
  // complete decoder then gives what libpng alone gives.
  auto file_with_stream = [&](const QByteArray& zlib) {
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + imaging_test::PngChunk("IHDR", header) + imaging_test::PngChunk("IDAT", zlib) + imaging_test::PngChunk("IEND", QByteArray());
  };
  QByteArray raw;
  for (int y = 0; y < size.height(); ++y) {
    raw.append(char(y % 5));
    raw.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), size.width() * 3);
  }
  const qsizetype row_bytes = size.width() * 3 + 1;
  const QByteArray sound = qCompress(raw, 1).mid(4);
  auto flipped = [](QByteArray bytes, qsizetype at) {
    bytes[at] = char(bytes[at] ^ 0x55);
    return bytes;
  };
  const struct {
    const char* what;
    QByteArray stream;
  } broken[] = {
      {"cut at 60 %", sound.left(sound.size() * 6 / 10)},
      {"a byte changed half-way", flipped(sound, sound.size() / 2)},
      {"a wrong checksum", flipped(sound, sound.size() - 1)},
      {"a row too many", qCompress(raw + raw.right(row_bytes), 1).mid(4)},
      {"a row short", qCompress(raw.left(raw.size() - row_bytes), 1).mid(4)},
  };
  for (const auto& b : broken) {
    const QByteArray file = file_with_stream(b.stream);
    for (int attempt = 0; attempt < 3; ++attempt) {
      SCOPED_TRACE(testing::Message() << b.what << ", attempt " << attempt);
      CountRows rows(UINT(size.width()));
      EXPECT_EQ(InflatePngRows(CByteSource::FromMemory(file), UINT(size.width()), UINT(size.height()), &rows),
                WINCODEC_ERR_BADIMAGE);
      EXPECT_LE(rows.rows, UINT(size.height()));
    }
    const Outcome slow = Decode(file, false, false);
    const Outcome fast = Decode(file, true, false);
    EXPECT_EQ(SUCCEEDED(fast.hr), SUCCEEDED(slow.hr)) << b.what;
    if (SUCCEEDED(slow.hr)) {
      EXPECT_EQ(fast.image, slow.image) << b.what;
    }
  }
  CountRows whole(UINT(size.width()));
  EXPECT_EQ(InflatePngRows(CByteSource::FromMemory(file_with_stream(sound)), UINT(size.width()), UINT(size.height()), &whole), S_OK);
  EXPECT_EQ(whole.rows, UINT(size.height()));

  // Without a bad row the same rows decode whole.
  CountRows all(UINT(size.width()));
  EXPECT_EQ(InflatePngRows(CByteSource::FromMemory(file_with_bad_row(-1)), UINT(size.width()), UINT(size.height()), &all),
            S_OK);
  EXPECT_EQ(all.rows, UINT(size.height()));
}

}  // namespace
