#include "image/effect_clipboard.h"

#include "basic_lib/clipboard.h"
#include "image/obj_image.h"
#include "image/wic_image_loader.h"
#include "imaging/factory.h"

#include <QFileInfo>
#include <QImage>
#include <QMessageBox>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <mutex>

namespace {

std::mutex g_reporter_lock;
FCEffectCopyToClipboard::FailureReporter g_reporter;

void ReportFailure(int code) {
  const QString caption = QStringLiteral("错误码 : %1").arg(code);
  FCEffectCopyToClipboard::FailureReporter reporter;
  {
    std::lock_guard<std::mutex> lock(g_reporter_lock);
    reporter = g_reporter;
  }
  if (reporter) {
    reporter(caption, FCEffectCopyToClipboard::FailureText());
    return;
  }
  QMessageBox box(QMessageBox::Critical, caption, FCEffectCopyToClipboard::FailureText(), QMessageBox::Ok);
  box.exec();
}

QImage::Format FormatFor(int bpp) {
  switch (bpp) {
    case 32: return QImage::Format_ARGB32;  // B, G, R, A in memory
    case 24: return QImage::Format_BGR888;
    default: return QImage::Format_Invalid;
  }
}

}  // namespace

void FCEffectCopyToClipboard::SetFailureReporter(FailureReporter reporter) {
  std::lock_guard<std::mutex> lock(g_reporter_lock);
  g_reporter = std::move(reporter);
}

QString FCEffectCopyToClipboard::FailureText() { return QStringLiteral("图片过大, 放入剪切板失败。请重试！"); }

void FCEffectCopyToClipboard::ApplyToImage(FCObjImage& image, FCProgressObserver* observer) {
  (void)observer;
  placed_ = false;
  const QImage::Format format = FormatFor(image.ColorBits());
  if (format == QImage::Format_Invalid) return;
  const std::uint64_t bytes = std::uint64_t(image.GetPitch()) * std::uint64_t(image.Height()) + 40;
  QImage copy;
  if (bytes <= max_bytes_) copy = QImage(image.Width(), image.Height(), format);
  if (copy.isNull()) {
    ReportFailure(ENOMEM);
    return;
  }
  const std::size_t row_bytes = std::size_t(image.Width()) * (image.ColorBits() / 8);
  for (int y = 0; y < image.Height(); ++y) std::memcpy(copy.scanLine(y), image.GetBits(y), row_bytes);

  // A file that is gone (moved, deleted) is not offered; the picture still is.
  const QString file = !path_.isEmpty() && QFileInfo::exists(path_) ? QFileInfo(path_).absoluteFilePath() : QString();
  placed_ = clipboard::SetImageAndFile(copy, file);
}

bool CWICImageLoader::CopyToClipboard(const QString& path) const {
  try {
    imaging::BitmapSourcePtr upright = GetUprightBitmap(true);
    if (!upright) return false;
    UINT width = 0, height = 0;
    if (FAILED(upright->GetSize(&width, &height)) || width == 0 || height == 0 || width > INT_MAX / 4 ||
        height > INT_MAX)
      return false;
    FCObjImage image;
    if (!image.Create(int(width), -int(height), 32)) {
      ReportFailure(ENOMEM);
      return false;
    }
    const std::uint64_t size = std::uint64_t(image.GetPitch()) * height;
    if (size > UINT_MAX ||
        FAILED(upright->CopyPixels(nullptr, UINT(image.GetPitch()), UINT(size), image.GetMemStart())))
      return false;
    FCEffectCopyToClipboard effect(path);
    RunEffect(image, effect);
    return effect.Placed();
  } catch (const std::exception&) {
    return false;
  }
}
