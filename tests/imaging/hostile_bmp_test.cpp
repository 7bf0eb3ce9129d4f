// Crafted BMP and ICO files: headers too short for the fields we read, pixel data that is absent or
// cut short, and RLE data that cannot describe the canvas it declares. The DIB reader is also
// driven from buffers of exactly the input's size, so that AddressSanitizer sees any read past them.
#include "imaging/dib_reader.h"
#include "imaging_test_util.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <vector>

using namespace imaging;
using namespace imaging_test;

namespace {

QByteArray Le16(quint32 v) {
  const char bytes[2] = {char(v & 0xFF), char((v >> 8) & 0xFF)};
  return QByteArray(bytes, 2);
}
QByteArray Le32(quint32 v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

struct Dib {
  quint32 header_size = 40;
  qint32 width = 2;
  qint32 height = 2;
  quint16 bits = 1;
  quint32 compression = 0;
  QByteArray palette;
  QByteArray pixels;

  // The header is cut at header_size, so a short header holds only the fields that fit.
  QByteArray Header() const {
    QByteArray h = Le32(header_size) + Le32(quint32(width)) + Le32(quint32(height)) + Le16(1) + Le16(bits) +
                   Le32(compression) + Le32(0) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
    h.resize(qsizetype(header_size), '\0');
    return h;
  }
  QByteArray Bytes() const { return Header() + palette + pixels; }
  QByteArray Bmp() const {
    const QByteArray dib = Bytes();
    const quint32 off = quint32(14 + Header().size() + palette.size());
    return "BM" + Le32(quint32(14 + dib.size())) + Le32(0) + Le32(off) + dib;
  }
};

QByteArray Ico(const QByteArray& dib, int size) {
  return Le16(0) + Le16(1) + Le16(1) + QByteArray(1, char(size)) + QByteArray(1, char(size)) + Le16(0) + Le16(1) +
         Le16(32) + Le32(quint32(dib.size())) + Le32(22) + dib;
}

std::vector<BYTE> Exact(const QByteArray& bytes) { return std::vector<BYTE>(bytes.begin(), bytes.end()); }

const QByteArray kTwoColours = Le32(0x000000) + Le32(0xFFFFFF);

// Peak resident memory of this process so far; each test runs in a process of its own.
qint64 PeakBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return qint64(usage.ru_maxrss) * 1024;
}

TEST(HostileBmp, HeadersThatEndInsideTheColourCountAreRefusedFromExactBuffers) {
  // A header that stops anywhere in bytes 32 to 35 would have the colour count read past its end;
  // the buffer ends with the header, as a file cut there does.
  for (quint32 size : {32u, 33u, 34u, 35u}) {
    SCOPED_TRACE(size);
    Dib dib;
    dib.header_size = size;
    for (bool icon : {false, true}) {
      SCOPED_TRACE(icon ? "icon" : "bmp");
      if (icon) dib.height = 4;
      const std::vector<BYTE> exact = Exact(dib.Header());
      DibHeader header;
      EXPECT_FALSE(ReadDibHeader(exact.data(), exact.size(), icon, &header));
      QImage image;
      EXPECT_TRUE(FAILED(DecodeDib(exact.data(), exact.size(), 0, icon, &image)));
      EXPECT_TRUE(image.isNull());
    }
    // Whole files through the decoders fail cleanly too.
    HRESULT hr = S_OK;
    dib.height = 2;
    EXPECT_TRUE(DecodeBgraFromMemory(dib.Bmp(), 0, &hr).isNull());
    EXPECT_TRUE(FAILED(hr));
    dib.height = 4;
    EXPECT_TRUE(DecodeBgraFromMemory(Ico(dib.Header(), 2), 0, &hr).isNull());
    EXPECT_TRUE(FAILED(hr));
  }
}

TEST(HostileBmp, WholeHeadersOfEveryKnownSizeStillDecode) {
  // 2 x 2, one bit: a white pixel at the top left, the rest black (rows stored bottom-up).
  for (quint32 size : {16u, 40u, 56u, 64u, 108u, 124u}) {
    SCOPED_TRACE(size);
    Dib dib;
    dib.header_size = size;
    dib.palette = kTwoColours;
    dib.pixels = Le32(0) + QByteArray("\x80\0\0\0", 4);
    const std::vector<BYTE> exact = Exact(dib.Bytes());
    QImage image;
    ASSERT_TRUE(SUCCEEDED(DecodeDib(exact.data(), exact.size(), 0, false, &image)));
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 0));
  }
}

// An RLE8 stream: runs of (count, index), then the end-of-bitmap escape.
QByteArray Rle(std::initializer_list<std::pair<int, int>> runs) {
  QByteArray data;
  for (auto [count, index] : runs) {
    const char run[2] = {char(count), char(index)};
    data += QByteArray(run, 2);
  }
  return data + QByteArray("\0\1", 2);
}

TEST(HostileBmp, PixelDataThatCannotFillTheCanvasIsRefusedBeforeAllocating) {
  // Each declares a canvas of a few hundred megabytes in a file of a few hundred bytes at most.
  struct Case {
    const char* name;
    Dib dib;
  };
  Dib one_bit_without_pixels{40, 16384, 8192, 1, 0, kTwoColours, {}};
  Dib half_the_rows{40, 16384, 8192, 1, 0, kTwoColours, QByteArray(8192 / 2 * 2048, '\0')};
  Dib rle_end_only{40, 8192, 8192, 8, 1, kTwoColours, Rle({})};
  Dib rle_few_runs{40, 8192, 8192, 8, 1, kTwoColours, Rle({{255, 1}, {255, 1}, {3, 0}})};
  const Case cases[] = {
      {"1-bit with no pixel data", one_bit_without_pixels},
      {"1-bit with half its rows", half_the_rows},
      {"RLE8 with only end-of-bitmap", rle_end_only},
      {"RLE8 painting a few hundred pixels", rle_few_runs},
  };
  const qint64 before = PeakBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT hr = S_OK;
    EXPECT_TRUE(DecodeBgraFromMemory(c.dib.Bmp(), 0, &hr).isNull());
    EXPECT_TRUE(FAILED(hr));
  }
  // The smallest canvas above is 256 MB; none of it may have been taken.
  EXPECT_LT(PeakBytes() - before, qint64(64) << 20);
}

TEST(HostileBmp, PixelDataShortOfLessThanARowKeepsWhatWasRead) {
  // 4 x 3 at 8 bits, stored bottom-up: rows of 4 bytes; the file lacks the last row's final byte.
  Dib dib{40, 4, 3, 8, 0, Le32(0x0000FF) + Le32(0x00FF00) + Le32(0xFF0000), {}};
  dib.pixels = QByteArray("\0\0\0\0\1\1\1\1\2\2\2", 11);
  HRESULT hr = S_OK;
  const QImage image = DecodeBgraFromMemory(dib.Bmp(), 0, &hr);
  ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
  ASSERT_EQ(image.size(), QSize(4, 3));
  EXPECT_EQ(image.pixel(0, 2), qRgb(0, 0, 255));  // first stored row, at the bottom
  EXPECT_EQ(image.pixel(3, 1), qRgb(0, 255, 0));
  EXPECT_EQ(image.pixel(2, 0), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(3, 0), qRgb(0, 0, 0));  // the byte that is not there
  // A whole row short is too much.
  dib.pixels.chop(4);
  EXPECT_TRUE(DecodeBgraFromMemory(dib.Bmp(), 0, &hr).isNull());
  EXPECT_TRUE(FAILED(hr));
}

TEST(HostileBmp, SparseRleStillDecodesWhereTheDataPaintsItsCanvas) {
  // 300 x 2: a full first row of index 1 in two runs, then end-of-line and a short second row.
  QByteArray data = QByteArray("\xFF\x01\x2D\x01\0\0\x0A\x02", 8) + QByteArray("\0\1", 2);
  Dib dib{40, 300, 2, 8, 1, Le32(0) + Le32(0x00FF00) + Le32(0x0000FF), data};
  HRESULT hr = S_OK;
  const QImage image = DecodeBgraFromMemory(dib.Bmp(), 0, &hr);
  ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
  ASSERT_EQ(image.size(), QSize(300, 2));
  EXPECT_EQ(image.pixel(299, 1), qRgb(0, 255, 0));
  EXPECT_EQ(image.pixel(9, 0), qRgb(0, 0, 255));
  EXPECT_EQ(qAlpha(image.pixel(10, 0)), 0);  // not painted: transparent
}

}  // namespace
