#include "image/toolkit/image_pixels.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

namespace image_toolkit {
namespace {

// A blur wider than this is a caller's mistake; its kernel alone would not fit in memory.
constexpr int kMaxBlurRadius = 4096;

std::vector<double> BlurKernel(int radius) {
  const double sigma = radius / 3.0;
  std::vector<double> kernel(std::size_t(2 * radius + 1));
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    const double w = std::exp(-double(i) * i / (2 * sigma * sigma)) / (std::sqrt(2 * std::numbers::pi) * sigma);
    kernel[std::size_t(i + radius)] = w;
    sum += w;
  }
  if (std::abs(sum - 1.0) >= 1e-6) {
    for (double& w : kernel) w /= sum;
  }
  return kernel;
}

}  // namespace

const char* SaveFormatFor(const QString& path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return nullptr;
  const QString ext = path.mid(dot + 1).toLower();
  if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return "JPEG";
  if (ext == QLatin1String("png")) return "PNG";
  if (ext == QLatin1String("bmp")) return "BMP";
  return nullptr;
}

QImage Premultiplied(const QImage& image) {
  if (image.isNull() || image.format() == QImage::Format_ARGB32_Premultiplied) return image;
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage GaussianBlur(const QImage& source, int radius) {
  if (radius <= 0 || radius > kMaxBlurRadius) return QImage();
  const QImage image = Premultiplied(source);
  const int width = image.width();
  const int height = image.height();
  if (width <= 0 || height <= 0) return QImage();
  try {
    const std::vector<double> kernel = BlurKernel(radius);
    std::vector<double> rows(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      double* out = rows.data() + std::size_t(y) * width * 3;
      for (int x = 0; x < width; ++x) {
        double r = 0, g = 0, b = 0;
        for (int k = -radius; k <= radius; ++k) {
          const QRgb p = line[std::clamp(x + k, 0, width - 1)];
          const double w = kernel[std::size_t(k + radius)];
          r += w * qRed(p);
          g += w * qGreen(p);
          b += w * qBlue(p);
        }
        out[x * 3] = r;
        out[x * 3 + 1] = g;
        out[x * 3 + 2] = b;
      }
    }
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) return QImage();
    auto channel = [](double v) { return int(std::min(v, 255.0)); };
    for (int y = 0; y < height; ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(result.scanLine(y));
      for (int x = 0; x < width; ++x) {
        double r = 0, g = 0, b = 0;
        for (int k = -radius; k <= radius; ++k) {
          const double* p = rows.data() + (std::size_t(std::clamp(y + k, 0, height - 1)) * width + x) * 3;
          const double w = kernel[std::size_t(k + radius)];
          r += w * p[0];
          g += w * p[1];
          b += w * p[2];
        }
        line[x] = qRgba(channel(r), channel(g), channel(b), 255);
      }
    }
    return result;
  } catch (const std::bad_alloc&) {
    return QImage();
  }
}

QImage ClipRoundCorners(const QImage& source, int radius, const std::array<QPoint, 4>& squares) {
  const QImage image = Premultiplied(source);
  if (image.isNull() || radius <= 0) return QImage();
  QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
  if (result.isNull()) return QImage();
  result.fill(Qt::transparent);
  const QSizeF d(2.0 * radius, 2.0 * radius);
  // Clockwise from the left edge of the top left corner; Qt counts angles the other way round.
  const int starts[4] = {180, 270, 0, 90};
  QPainterPath path;
  path.arcMoveTo(QRectF(squares[0], d), -starts[0]);
  for (int i = 0; i < 4; ++i) path.arcTo(QRectF(squares[std::size_t(i)], d), -starts[i], -90);
  path.closeSubpath();
  QPainter p(&result);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QBrush(image));
  p.drawPath(path);
  p.end();
  return result;
}

void ApplyColorKey(QImage* image, bool* transparent, std::uint32_t key) {
  if (!transparent || !image || image->isNull()) return;
  *transparent = false;
  for (int y = 0; y < image->height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image->scanLine(y));
    for (int x = 0; x < image->width(); ++x) {
      if (qAlpha(line[x]) != 255) *transparent = true;
      if (line[x] == key) {
        line[x] = 0;
        *transparent = true;
      }
    }
  }
}

}  // namespace image_toolkit
