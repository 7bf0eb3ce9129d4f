// Writes the pictures the whole-process benchmark opens: photo-like content (smooth light and
// colour changes under sensor-like noise, so the codecs work as hard as on a photograph) with a
// block of one known colour in the middle, which any viewer that fits and centres the picture
// shows at the centre of its window. Prints "file<TAB>RRGGBB" for each picture.
//   bench_peer_pictures OUTDIR
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

QImage PhotoLike(int width, int height, QRgb centre, std::uint32_t seed) {
  QImage image(width, height, QImage::Format_RGB32);
  std::uint32_t state = seed * 2654435761u + 1;
  const double fx = 6.2831 / width, fy = 6.2831 / height;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const bool centre_row = y >= height * 2 / 5 && y < height * 3 / 5;
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = int(state >> 28) - 8;
      if (centre_row && x >= width * 2 / 5 && x < width * 3 / 5) {
        line[x] = qRgb(qBound(0, qRed(centre) + noise / 4, 255), qBound(0, qGreen(centre) + noise / 4, 255),
                       qBound(0, qBlue(centre) + noise / 4, 255));
        continue;
      }
      const double u = x * fx, v = y * fy;
      const int r = int(120 + 80 * std::sin(1.3 * u + 0.7 * v + seed)) + noise;
      const int g = int(110 + 70 * std::sin(0.9 * u - 1.6 * v + 2 * seed)) + noise;
      const int b = int(100 + 60 * std::cos(2.1 * u + 0.4 * v)) + noise;
      line[x] = qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
    }
  }
  return image;
}

bool Write(const QString& path, const QImage& image) {
  QImageWriter writer(path);
  if (path.endsWith(".jpg")) writer.setQuality(90);
  return writer.write(image);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_peer_pictures OUTDIR\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(dir + "/folder");
  // Saturated and far apart, so one picture's centre is never taken for the next one's.
  const QRgb colours[] = {0xd02020, 0x20b040, 0x2040d0, 0xe0c020, 0xc020c0, 0x20c0c0,
                          0xf08020, 0x8020f0, 0x60e060, 0xe06080, 0x4080a0, 0xa0a020};
  struct Item {
    QString name;
    int width, height;
    QRgb centre;
  };
  const Item items[] = {{"jpeg6000.jpg", 6000, 4000, colours[0]},
                        {"jpeg12000.jpg", 12000, 8000, colours[1]},
                        {"png4000.png", 4000, 3000, colours[2]}};
  std::uint32_t seed = 1;
  for (const Item& item : items) {
    if (!Write(dir + "/" + item.name, PhotoLike(item.width, item.height, item.centre, seed++))) return 1;
    std::printf("%s\t%06x\n", qPrintable(item.name), unsigned(item.centre & 0xffffff));
  }
  for (int i = 0; i < 12; ++i) {
    const QString name = QString("folder/p%1.jpg").arg(i + 1, 2, 10, QChar('0'));
    if (!Write(dir + "/" + name, PhotoLike(4000, 3000, colours[(i + 3) % 12], seed++))) return 1;
    std::printf("%s\t%06x\n", qPrintable(name), unsigned(colours[(i + 3) % 12] & 0xffffff));
  }
  return 0;
}
