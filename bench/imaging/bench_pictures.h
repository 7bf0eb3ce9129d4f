#pragma once
// Photo-like pictures the benchmarks decode: pure noise would measure the entropy decoder alone.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>
#include <cstdint>

namespace bench_pictures {

// Smooth gradients, 400 soft translucent shapes and a little grain.
inline QImage GradientsAndShapes(int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  QRandomGenerator random(42);
  for (int y = 0; y < height; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int noise = int(random.bounded(6u));
      row[x] = qRgb((x * 255 / width + noise) & 0xFF, (y * 255 / height + noise) & 0xFF, ((x + y) / 40 + noise) & 0xFF);
    }
  }
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 400; ++i) {
    QColor color = QColor::fromRgb(random.generate());
    color.setAlpha(90);
    painter.setBrush(color);
    painter.drawEllipse(int(random.bounded(width)), int(random.bounded(height)), 40 + int(random.bounded(600)),
                        40 + int(random.bounded(400)));
  }
  return picture;
}

// Smooth light and colour changes under sensor-like grain.
inline QImage WavesAndGrain(int width, int height, std::uint32_t seed) {
  QImage picture(width, height, QImage::Format_RGB32);
  std::uint32_t state = seed;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = int(state >> 28) - 8;
      const double u = x * 6.2831 / width, v = y * 6.2831 / height;
      row[x] = qRgb(qBound(0, int(120 + 80 * std::sin(1.3 * u + 0.7 * v)) + noise, 255),
                    qBound(0, int(110 + 70 * std::sin(0.9 * u - 1.6 * v)) + noise, 255),
                    qBound(0, int(100 + 60 * std::cos(2.1 * u + 0.4 * v)) + noise, 255));
    }
  }
  return picture;
}

}  // namespace bench_pictures
