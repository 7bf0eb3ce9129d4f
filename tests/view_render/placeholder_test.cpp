// A progressive JPEG shows a coarse placeholder at the fit size before its fit frame is ready; the
// fit frame that replaces it is the one made without a placeholder. A baseline JPEG of ordinary size
// gets none.
#include "view_render/pre_render_key_frame.h"

#include "common/test_env.h"
#include "pre_render_test_util.h"
#include "view_render/async_create_placeholder.h"
#include "view_render/async_task_queue.h"
#include "view_render/view_render.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

// Soft colour fields and fine stripes: the coarse first scan keeps the fields, not the stripes.
// The APP1 (EXIF) segment of a JPEG file, empty when it has none.
QByteArray ExifSegment(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  for (qsizetype pos = 2; pos + 4 <= bytes.size() && quint8(bytes[pos]) == 0xFF;) {
    const int length = (quint8(bytes[pos + 2]) << 8) | quint8(bytes[pos + 3]);
    if (quint8(bytes[pos + 1]) == 0xE1) return bytes.mid(pos, length + 2);
    pos += length + 2;
  }
  return {};
}

// exif_from: a file whose EXIF block (its orientation) the new file carries too.
QString WriteJpeg(const QString& name, bool progressive, const QString& exif_from = QString()) {
  QImage picture(2400, 1600, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) row[x] = qRgb(x / 10, y / 7, (x / 3 % 2) * 60 + 100);
  }
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(picture));
  }
  if (!exif_from.isEmpty()) {
    const QByteArray exif = ExifSegment(exif_from);
    EXPECT_FALSE(exif.isEmpty());
    bytes.insert(2, exif);
  }
  const QString path = test_env::HomeDir() + "/" + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
  return path;
}

double MeanDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1e9;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      sum += std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x])) +
             std::abs(qBlue(pa[x]) - qBlue(pb[x]));
    }
  }
  return sum / (3.0 * a.width() * a.height());
}

struct Showing {
  QImage first_painted;     // the first frame painted, whatever it was
  bool placeholder = false; // a frame was painted before the final one
  QImage final_frame;
  QImage final_painted;
};

Showing Show(const QString& path, bool placeholders) {
  CAsyncCreatePlaceholder::SetEnabled(placeholders);
  Showing showing;
  const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
  EXPECT_TRUE(loader);
  if (!loader) return showing;
  CAsyncTaskQueue queue;
  TestOwner owner(loader->GetSize(), 600, 400);
  PreRenderContext context;
  context.loader = loader;
  context.path = path;
  context.queue = &queue;
  CPreRenderKeyFrame pre_render(owner, context);
  owner.on_refresh = [&] {
    if (pre_render.GetFitBitmap(false).isNull()) return;
    const QImage painted = Render(pre_render, owner);
    if (showing.first_painted.isNull()) showing.first_painted = painted;
    if (pre_render.GetFitBitmap(true).isNull()) showing.placeholder = true;
  };
  EXPECT_TRUE(test_env::PumpUntil([&] { return !pre_render.GetFitBitmap(true).isNull(); }));
  EXPECT_TRUE(test_env::PumpUntil([&] { return queue.GetRunningCount() == 0 && queue.GetPendingCount() == 0; }));
  showing.final_frame = pre_render.GetFitBitmap(true);
  showing.final_painted = Render(pre_render, owner);
  CAsyncCreatePlaceholder::SetEnabled(true);
  return showing;
}

TEST(FitPlaceholder, ProgressiveJpegPaintsAPlaceholderFirstAndTheSameFinalFrame) {
  const struct {
    const char* name;
    bool progressive;
    const char* exif_from;  // turned a quarter by its EXIF orientation
  } cases[] = {{"progressive.jpg", true, nullptr},
               {"baseline.jpg", false, nullptr},
               {"progressive_turned.jpg", true, "orientation/Landscape_6.jpg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path =
        WriteJpeg(c.name, c.progressive, c.exif_from ? test_env::TestData(c.exif_from) : QString());
    const Showing with = Show(path, true);
    const Showing without = Show(path, false);
    EXPECT_FALSE(without.placeholder);
    EXPECT_EQ(with.placeholder, c.progressive);
    ASSERT_FALSE(with.final_frame.isNull());
    EXPECT_EQ(with.final_frame, without.final_frame);
    EXPECT_EQ(with.final_painted, without.final_painted);
    if (c.progressive) {
      // The same picture, upright and at the fit size, only coarser.
      EXPECT_EQ(with.first_painted.size(), with.final_painted.size());
      EXPECT_NE(with.first_painted, with.final_painted);
      EXPECT_LT(MeanDifference(with.first_painted, with.final_painted), 20.0);
    }
  }
}

}  // namespace
