#include "image/effect_hue_saturation.h"

#include <algorithm>
#include <cstring>

namespace {

int Round255(double v) { return int(std::clamp(v, 0.0, 255.0) + 0.5); }

double HueToChannel(double p, double q, double x) {
  if (x < 0) x += 6;
  else if (x >= 6) x -= 6;
  if (x < 1) return p + (q - p) * x;
  if (x < 3) return q;
  if (x < 4) return p + (q - p) * (4 - x);
  return p;
}

}  // namespace

FCEffectHueSaturation::FCEffectHueSaturation(int saturation_percent) {
  // i * 306 / 255 for 120 %: the integer form keeps the table exact.
  const int factor = saturation_percent * 255 / 100;
  for (int r = 0; r < kRanges; ++r) {
    for (int i = 0; i < 256; ++i) {
      hue_[r][i] = i;
      saturation_[r][i] = (i * factor >= 255 * 255) ? 255 : i * factor / 255;
    }
  }
}

FCEffectHueSaturation::FCEffectHueSaturation(const Table& hue, const Table& saturation) {
  std::memcpy(hue_, hue, sizeof(hue_));
  std::memcpy(saturation_, saturation, sizeof(saturation_));
}

int FCEffectHueSaturation::RangeOf(double h255) {
  if (h255 < 21) return 0;
  if (h255 < 64) return 1;
  if (h255 < 106) return 2;
  if (h255 < 149) return 3;
  if (h255 < 192) return 4;
  if (h255 < 234) return 5;
  return 0;
}

void FCEffectHueSaturation::ApplyToPixel(FCObjImage& image, int x, int y, BYTE* pixel) {
  (void)image; (void)x; (void)y;
  const int blue = pixel[0], green = pixel[1], red = pixel[2];
  const int mx = std::max({red, green, blue});
  const int mn = std::min({red, green, blue});
  const double lightness = (mx + mn) / 2.0 / 255.0;
  double hue = 0, saturation = 0;
  if (mx != mn) {
    const double M = mx / 255.0, m = mn / 255.0, d = M - m;
    saturation = lightness < 0.5 ? d / (M + m) : d / (2 - M - m);
    double t;
    if (mx == red) t = (green - blue) / 255.0 / d;
    else if (mx == green) t = (blue - red) / 255.0 / d + 2;
    else t = (red - green) / 255.0 / d + 4;
    hue = t / 6;
    if (hue < 0) hue += 1;
  }

  const double h255 = hue * 255;
  const int r = RangeOf(h255);
  const double new_hue = hue_[r][Round255(h255)] / 255.0;
  const double s = saturation_[r][Round255(saturation * 255)] / 255.0;

  if (s == 0) {
    const BYTE grey = BYTE(Round255(lightness * 255));
    pixel[0] = pixel[1] = pixel[2] = grey;
    return;
  }
  const double q = lightness <= 0.5 ? lightness * (1 + s) : lightness + s - lightness * s;
  const double p = 2 * lightness - q;
  pixel[2] = BYTE(Round255(HueToChannel(p, q, 6 * new_hue + 2) * 255));
  pixel[1] = BYTE(Round255(HueToChannel(p, q, 6 * new_hue) * 255));
  pixel[0] = BYTE(Round255(HueToChannel(p, q, 6 * new_hue - 2) * 255));
}
