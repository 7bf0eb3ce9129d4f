// Inputs that must fail cleanly: empty, truncated, unknown, and headers that claim sizes we refuse
// before any allocation; and a file rewritten under an open decoder.
#include "common/test_env.h"
#include "imaging/factory.h"
#include "imaging_test_util.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace imaging;
using namespace imaging_test;

namespace {

ImagingFactory& F() { return ImagingFactory::Instance(); }

using imaging_test::Be32;

QByteArray Le16(quint32 v) {
  const char b[2] = {char(v), char(v >> 8)};
  return QByteArray(b, 2);
}
QByteArray Le32(quint32 v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  return QByteArray(b, 4);
}

QByteArray PngWithSize(quint32 w, quint32 h) {
  return QByteArray("\x89PNG\r\n\x1A\n", 8) +
         imaging_test::PngChunk("IHDR", Be32(w) + Be32(h) + QByteArray("\x08\x06\x00\x00\x00", 5));
}

QByteArray JpegWithSize(quint32 w, quint32 h) {
  // SOI, SOF0 for three components, then nothing: the header alone claims the size.
  QByteArray b("\xFF\xD8\xFF\xC0\x00\x11\x08", 7);
  b += char(h >> 8);
  b += char(h);
  b += char(w >> 8);
  b += char(w);
  b += QByteArray("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  return b;
}

QByteArray GifWithSize(quint32 w, quint32 h) {
  return "GIF89a" + Le16(w) + Le16(h) + QByteArray("\x00\x00\x00,", 4) + Le16(0) + Le16(0) + Le16(w) + Le16(h) +
         QByteArray("\x00\x02\x02\x44\x01\x00;", 7);
}

QByteArray BmpWithSize(qint32 w, qint32 h) {
  return "BM" + Le32(54) + Le32(0) + Le32(54) + Le32(40) + Le32(quint32(w)) + Le32(quint32(h)) + Le16(1) + Le16(24) +
         QByteArray(24, '\0');
}

QByteArray TiffWithSize(quint32 w, quint32 h) {
  QByteArray b = "II*" + QByteArray(1, '\0') + Le32(8) + Le16(4);
  auto entry = [](quint32 tag, quint32 type, quint32 value) { return Le16(tag) + Le16(type) + Le32(1) + Le32(value); };
  b += entry(256, 4, w) + entry(257, 4, h) + entry(258, 3, 8) + entry(262, 3, 1) + Le32(0);
  return b;
}

TEST(DecoderErrors, HeadersWithSizesWeRefuseFailBeforeAllocating) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"png 100000 x 100000", PngWithSize(100000, 100000)},
      {"png 0 x 0", PngWithSize(0, 0)},
      {"jpeg 65000 x 65000", JpegWithSize(65000, 65000)},
      {"gif 65535 x 65535", GifWithSize(65535, 65535)},
      {"bmp 100000 x 100000", BmpWithSize(100000, 100000)},
      {"bmp negative width", BmpWithSize(-127, 64)},
      {"tiff 100000 x 100000", TiffWithSize(100000, 100000)},
      {"tiff 2^31 x 1", TiffWithSize(0x80000000u, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapDecoderPtr decoder;
    const HRESULT hr = F().CreateDecoderFromMemory(c.bytes, &decoder);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(decoder);
  }
}

TEST(DecoderErrors, EmptyUnknownAndTruncatedInputs) {
  BitmapDecoderPtr decoder;
  EXPECT_TRUE(FAILED(F().CreateDecoderFromMemory(QByteArray(), &decoder)));
  EXPECT_TRUE(FAILED(F().CreateDecoderFromMemory(QByteArray("plain text, not a picture"), &decoder)));
  EXPECT_TRUE(FAILED(F().CreateDecoderFromFilename(test_env::HomeDir() + "/missing.jpg", &decoder)));
  // A picture renamed to another extension is still recognised by its content.
  const QString renamed = test_env::HomeDir() + "/really_a_png.jpg";
  ASSERT_TRUE(QFile::copy(test_env::TestData("png/basn2c08.png"), renamed));
  ASSERT_EQ(F().CreateDecoderFromFilename(renamed, &decoder), S_OK);
  ContainerFormat format = ContainerFormat::Unknown;
  decoder->GetContainerFormat(&format);
  EXPECT_EQ(format, ContainerFormat::Png);

  // Cut at every interesting length: either a clean failure or a picture of the header's size.
  for (const char* file : {"exif/canon_40d.jpg", "png/basn6a08.png", "anim/gif_cogs_vips.gif",
                           "other/tiff/hopper_lzw.tif", "other/webp/lossy.webp", "other/bmp/g/pal8.bmp",
                           "other/ico/favicon_16_32_48.ico"}) {
    const QByteArray whole = ReadFile(test_env::TestData(file));
    ASSERT_FALSE(whole.isEmpty()) << file;
    for (qsizetype cut : {qsizetype(1), qsizetype(10), qsizetype(40), qsizetype(200), whole.size() / 2,
                          whole.size() - 3}) {
      SCOPED_TRACE(testing::Message() << file << " cut at " << cut);
      const QByteArray part = whole.left(cut);
      BitmapDecoderPtr d;
      if (FAILED(F().CreateDecoderFromMemory(part, &d))) continue;
      BitmapFrameDecodePtr frame;
      ASSERT_EQ(d->GetFrame(0, &frame), S_OK);
      UINT w = 0, h = 0;
      frame->GetSize(&w, &h);
      HRESULT hr = S_OK;
      const QImage image = ToImage(frame, &hr);
      if (SUCCEEDED(hr)) {
        EXPECT_EQ(image.size(), QSize(int(w), int(h)));
      }
    }
  }
}

TEST(DecoderErrors, FileRewrittenUnderAnOpenDecoder) {
  const QString path = test_env::HomeDir() + "/changing.png";
  QImage first(40, 30, QImage::Format_ARGB32);
  first.fill(qRgb(255, 0, 0));
  ASSERT_TRUE(first.save(path, "PNG"));
  BitmapDecoderPtr decoder;
  ASSERT_EQ(F().CreateDecoderFromFilename(path, &decoder), S_OK);
  BitmapFrameDecodePtr frame;
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);

  // Same size, new content: the pixels read now are the new ones.
  QImage same(40, 30, QImage::Format_ARGB32);
  same.fill(qRgb(0, 0, 255));
  ASSERT_TRUE(same.save(path, "PNG"));
  EXPECT_EQ(ToImage(frame).pixel(5, 5), qRgb(0, 0, 255));

  // Another size, another format, or gone: a clean failure, never pixels of the wrong size.
  QImage other(400, 300, QImage::Format_ARGB32);
  other.fill(Qt::green);
  ASSERT_TRUE(other.save(path, "PNG"));
  HRESULT hr = S_OK;
  EXPECT_TRUE(ToImage(frame, &hr).isNull());
  EXPECT_TRUE(FAILED(hr));
  ASSERT_TRUE(other.scaled(40, 30).save(path, "JPEG"));
  EXPECT_TRUE(ToImage(frame, &hr).isNull());
  ASSERT_TRUE(QFile::remove(path));
  EXPECT_TRUE(ToImage(frame, &hr).isNull());
  EXPECT_TRUE(FAILED(hr));
}

}  // namespace
