// vistra-desktop-gen: what the desktop needs of an installed viewer, drawn or written by us.
//   --icons FOLDER            the application icon at the freedesktop sizes, as
//                             FOLDER/hicolor/<n>x<n>/apps/vistra.png
//   --entry PROGRAM FILE      the desktop entry that starts PROGRAM for the image types it reads
//   --samples FOLDER          a few sample pictures for a first look at the viewer
#include "companions/assoc/assoc_types.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>

namespace {

// Each size gets its own hicolor folder, and WriteIcons draws every one afresh from the same
// paths.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
// The sky colour. The top of the icon's gradient is this colour lightened to 130 percent.
const QColor kAccent(0x2F, 0x6F, 0xEB);

// A landscape in a rounded tile: the accent sky, a sun and two hills. Drawn from paths at every
// size, so the small icons stay crisp instead of being shrunk from a large one.
QImage DrawIcon(int size) {
  QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  // All shapes below use a 24-unit grid. At size 48 the scale is 2, so the tile from (1.5, 2.5) to
  // (22.5, 21.5) covers pixels 3 to 45 across and 5 to 43 down.
  p.scale(size / 24.0, size / 24.0);
  const QRectF tile(1.5, 2.5, 21, 19);
  QPainterPath clip;
  clip.addRoundedRect(tile, 4, 4);
  QLinearGradient sky(0, 2.5, 0, 21.5);
  sky.setColorAt(0, kAccent.lighter(130));
  sky.setColorAt(1, kAccent);
  p.fillPath(clip, sky);
  // The sun and hills are clipped to the rounded tile, so hills drawn down to y 23 end at the
  // tile's bottom edge at 21.5.
  p.setClipPath(clip);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xFF, 0xD1, 0x5C));
  p.drawEllipse(QPointF(16.5, 8), 2.6, 2.6);
  QPainterPath far_hill;
  far_hill.moveTo(1, 17);
  far_hill.cubicTo(6, 10.5, 10, 10.5, 14, 15.5);
  far_hill.lineTo(14, 23);
  far_hill.lineTo(1, 23);
  // The far hill is translucent white over the sky. The near hill is drawn after it, opaque, and
  // covers it where they overlap.
  p.fillPath(far_hill, QColor(255, 255, 255, 150));
  QPainterPath near_hill;
  near_hill.moveTo(6, 23);
  near_hill.cubicTo(11, 13, 17, 12.5, 23, 18);
  near_hill.lineTo(23, 23);
  p.fillPath(near_hill, QColor(255, 255, 255));
  // Clipping is turned off so the outline stroke is drawn whole along the tile's edge rather than
  // cut in half by the clip.
  p.setClipping(false);
  // A pen 24 / size grid units wide comes out one pixel wide after the scale, at every size.
  p.setPen(QPen(QColor(0, 0, 0, 40), 24.0 / size));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(tile, 4, 4);
  return icon;
}

int WriteIcons(const QString& folder) {
  for (int size : kIconSizes) {
    const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
    // Builds the folder tree before saving. A failed save stops at that size and leaves the sizes
    // already written in place.
    QDir().mkpath(dir);
    if (!DrawIcon(size).save(dir + QStringLiteral("/vistra.png"))) {
      std::fprintf(stderr, "cannot write the %d-pixel icon\n", size);
      return 1;
    }
  }
  return 0;
}

int WriteEntry(const QString& program, const QString& file) {
  QString text = assoc::DesktopEntryText(program);
  // Icon=vistra names the vistra.png files that --icons writes.
  text += QStringLiteral("Icon=vistra\nStartupWMClass=vistra\n");
  QDir().mkpath(QFileInfo(file).absolutePath());
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return 1;
  }
  return 0;
}

// Sample pictures: a dawn over hills, a lake at dusk, a night sky, a tall strip and a small
// transparent badge, so that a first look shows fitting, stepping through a folder and the canvas.
QImage Dawn(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, QColor(0x3B, 0x5B, 0xA9));
  sky.setColorAt(0.55, QColor(0xF6, 0xA8, 0x6B));
  sky.setColorAt(1, QColor(0xFC, 0xE3, 0xB0));
  p.fillRect(img.rect(), sky);
  QRadialGradient sun(w * 0.62, h * 0.58, h * 0.22);
  sun.setColorAt(0, QColor(255, 246, 214));
  sun.setColorAt(0.35, QColor(255, 226, 150, 220));
  sun.setColorAt(1, QColor(255, 200, 120, 0));
  p.fillRect(img.rect(), sun);
  const QColor hills[] = {QColor(0x8C, 0x6A, 0x8F), QColor(0x5E, 0x4B, 0x73), QColor(0x33, 0x2B, 0x4A)};
  for (int i = 0; i < 3; ++i) {
    QPainterPath path;
    // The three hills sit at 62, 74 and 86 percent of the height. Each later one is darker and
    // drawn over the ones before it.
    const double base = h * (0.62 + 0.12 * i);
    path.moveTo(0, base);
    // The ridge is sampled every w / 48 pixels (50 for w 2400) as a sine with an amplitude of 6
    // percent of the height. Each hill has its own frequency and phase.
    for (int x = 0; x <= w; x += w / 48) path.lineTo(x, base - h * 0.06 * std::sin(x * (2.0 + i) / w * 3.14159 + i));
    path.lineTo(w, h);
    path.lineTo(0, h);
    p.fillPath(path, hills[i]);
  }
  return img;
}

QImage Lake(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, h / 2);
  sky.setColorAt(0, QColor(0x1E, 0x2A, 0x5A));
  sky.setColorAt(1, QColor(0xE0, 0x7A, 0x5F));
  p.fillRect(0, 0, w, h / 2, sky);
  QLinearGradient water(0, h / 2, 0, h);
  water.setColorAt(0, QColor(0xB0, 0x5F, 0x55));
  water.setColorAt(1, QColor(0x10, 0x1C, 0x3E));
  p.fillRect(0, h / 2, w, h - h / 2, water);
  QPainterPath ridge;
  ridge.moveTo(0, h / 2);
  ridge.lineTo(w * 0.18, h * 0.36);
  ridge.lineTo(w * 0.33, h * 0.44);
  ridge.lineTo(w * 0.52, h * 0.30);
  ridge.lineTo(w * 0.74, h * 0.42);
  ridge.lineTo(w, h * 0.38);
  ridge.lineTo(w, h / 2);
  p.fillPath(ridge, QColor(0x24, 0x1E, 0x3A));
  // Maps y to h - y, which flips the ridge about the horizon at h / 2 so the reflection falls in
  // the water. With h 1333, a peak at 0.30h (400) lands at 933.
  QTransform mirror(1, 0, 0, -1, 0, h);
  p.setOpacity(0.35);
  p.fillPath(mirror.map(ridge), QColor(0x24, 0x1E, 0x3A));
  p.setOpacity(1);
  p.setPen(QPen(QColor(255, 220, 190, 120), h / 400.0 + 1));
  // Fixed seeds make these ripples, and the stars below, identical on every run.
  QRandomGenerator random(3);
  for (int i = 0; i < 60; ++i) {
    // Ripples lie between 52 and 97 percent of the height, and each is up to 4 percent of the
    // width long.
    const double y = h * (0.52 + 0.45 * random.generateDouble());
    const double x = w * random.generateDouble();
    p.drawLine(QPointF(x, y), QPointF(x + w * 0.04 * random.generateDouble(), y));
  }
  return img;
}

QImage Night(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, QColor(0x05, 0x08, 0x1C));
  sky.setColorAt(1, QColor(0x1B, 0x2B, 0x55));
  p.fillRect(img.rect(), sky);
  QRandomGenerator random(11);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 900; ++i) {
    // The product of two uniform draws favours small values, so most stars sit near the 0.4
    // minimum radius and few reach 2.0. Alpha runs from 80 to 254.
    const double r = 0.4 + 1.6 * random.generateDouble() * random.generateDouble();
    p.setBrush(QColor(255, 255, 255, 80 + int(random.bounded(175))));
    p.drawEllipse(QPointF(w * random.generateDouble(), h * 0.8 * random.generateDouble()), r, r);
  }
  p.setBrush(QColor(0xF4, 0xF1, 0xE1));
  p.drawEllipse(QPointF(w * 0.2, h * 0.22), h * 0.07, h * 0.07);
  p.setBrush(QColor(0x05, 0x08, 0x1C));
  // A disc in the top sky colour, shifted right and up, covers most of the moon and leaves a
  // crescent.
  p.drawEllipse(QPointF(w * 0.2 + h * 0.03, h * 0.2), h * 0.065, h * 0.065);
  QPainterPath trees;
  trees.moveTo(0, h);
  // Tree tops cycle through three heights. With w 1600 the step is 26, so x 0, 26, 52 and 78 give
  // 86, 80, 74 and again 86 percent of the height.
  for (int x = 0; x <= w; x += w / 60) trees.lineTo(x, h * (0.86 - 0.06 * ((x / (w / 60)) % 3)));
  trees.lineTo(w, h);
  p.fillPath(trees, QColor(0x02, 0x03, 0x0A));
  return img;
}

QImage Strip(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  for (int i = 0; i < 12; ++i)
    p.fillRect(0, h * i / 12, w, h / 12 + 1, QColor::fromHsv(200 + i * 10, 90 + i * 10, 230 - i * 12));
  p.setPen(QPen(QColor(255, 255, 255, 160), 3));
  // White lines mark the eleven band boundaries across the middle 80 percent of the width.
  for (int i = 1; i < 12; ++i) p.drawLine(w / 10, h * i / 12, w * 9 / 10, h * i / 12);
  return img;
}

QImage Badge(int size) {
  QImage img = DrawIcon(size);
  return img;
}

int WriteSamples(const QString& folder) {
  QDir().mkpath(folder);
  struct Sample {
    const char* name;
    QImage image;
    int quality;
  };
  const Sample samples[] = {
      {"1 dawn.jpg", Dawn(2400, 1600), 90},
      {"2 lake.jpg", Lake(2000, 1333), 90},
      {"3 night.png", Night(1600, 1000), -1},
      {"4 strip.jpg", Strip(400, 2400), 90},
      {"5 badge.png", Badge(256), -1},
  };
  for (const Sample& s : samples) {
    QImageWriter writer(folder + QLatin1Char('/') + QLatin1String(s.name));
    // A quality of -1 leaves the PNG writer at its default. QImageWriter picks each format from
    // the file's suffix.
    if (s.quality > 0) writer.setQuality(s.quality);
    if (!writer.write(s.image)) {
      std::fprintf(stderr, "cannot write %s\n", s.name);
      return 1;
    }
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: vistra-desktop-gen --icons FOLDER\n"
               "       vistra-desktop-gen --entry PROGRAM FILE\n"
               "       vistra-desktop-gen --samples FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  // Argument counts must match exactly; anything else prints the usage and exits with 2.
  if (args.size() == 2 && args[0] == QLatin1String("--icons")) return WriteIcons(args[1]);
  if (args.size() == 3 && args[0] == QLatin1String("--entry")) return WriteEntry(args[1], args[2]);
  if (args.size() == 2 && args[0] == QLatin1String("--samples")) return WriteSamples(args[1]);
  return Usage();
}
