// The quick picture of a slow JPEG: the EXIF thumbnail where the file has one, else the first scan
// of a progressive file at 1/8 scale; nothing for a baseline file without a thumbnail. Each must be
// the picture itself (compared with a full decode brought to the same size).
#include "common/test_env.h"
#include "imaging/byte_source.h"
#include "imaging/jpeg_preview.h"
#include "imaging/pixel_buffer.h"
#include "imaging_test_util.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

using namespace imaging;

namespace {

QByteArray Encode(const QImage& picture, bool progressive) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(90);
  writer.setProgressiveScanWrite(progressive);
  EXPECT_TRUE(writer.write(picture));
  return bytes;
}

QImage Fields(int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
  }
  return picture;
}

TEST(JpegPreview, ThumbnailOrFirstScanOrNothing) {
  const QImage fields = Fields(1203, 797);
  const struct {
    const char* what;
    QByteArray bytes;
    HRESULT hr;
    QSize size;  // empty: the thumbnail's own size, checked by likeness only
    bool progressive;
  } cases[] = {
      {"progressive, no thumbnail", Encode(fields, true), S_OK, QSize(151, 100), true},
      {"baseline, no thumbnail", Encode(fields, false), E_NOTIMPL, QSize(), false},
      {"baseline with thumbnail", imaging_test::ReadFile(test_env::TestData("exif/canon_rebel_t3i_lens.jpg")), S_OK,
       QSize(), false},
      {"baseline with an empty thumbnail entry",
       imaging_test::ReadFile(test_env::TestData("exif/nikon_d70s_lens_gps.jpg")), E_NOTIMPL, QSize(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.isEmpty());
    const ByteSourcePtr source = CByteSource::FromMemory(c.bytes);
    EXPECT_EQ(IsProgressiveJpeg(source), c.progressive);
    QImage preview;
    ASSERT_EQ(JpegPreview(source, 64, &preview), c.hr);
    if (FAILED(c.hr)) continue;
    if (!c.size.isEmpty()) {
      EXPECT_EQ(preview.size(), c.size);
    }
    const QImage full = QImage::fromData(c.bytes).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(full.isNull());
    // A thumbnail may be letterboxed into a frame of another shape: the middles are compared.
    const QImage scaled = full.scaled(preview.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QRect middle(preview.width() / 4, preview.height() / 4, preview.width() / 2, preview.height() / 2);
    const QRect same((scaled.width() - middle.width()) / 2, (scaled.height() - middle.height()) / 2, middle.width(),
                     middle.height());
    EXPECT_LT(imaging_test::MeanAbsDiff(preview.copy(middle), scaled.copy(same)), 25.0);
  }
}

// A progressive file cut anywhere gives its first scan or a clean failure, never more than the file.
TEST(JpegPreview, CutProgressiveFilesFailCleanly) {
  const QByteArray whole = Encode(Fields(640, 480), true);
  for (qsizetype cut : {qsizetype(2), qsizetype(100), qsizetype(700), whole.size() / 20, whole.size() / 3}) {
    SCOPED_TRACE(cut);
    QImage preview;
    const HRESULT hr = JpegPreview(CByteSource::FromMemory(whole.left(cut)), 64, &preview);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(preview.size(), QSize(80, 60));
    } else {
      EXPECT_TRUE(preview.isNull() || preview.size() == QSize(80, 60));
    }
  }
}

}  // namespace
