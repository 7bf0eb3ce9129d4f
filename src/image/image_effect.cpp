#include "image/image_effect.h"

#include "image/obj_image.h"

bool FCImageEffect::CanApply(const FCObjImage& image) const { return image.IsValid() && image.ColorBits() >= 24; }

void RunEffect(FCObjImage& image, FCImageEffect& effect, FCProgressObserver* observer) {
  if (!effect.CanApply(image)) return;
  effect.Prepare(image);
  if (observer && !observer->ReportProgress(0)) observer->SetStop();

  switch (effect.GetTraversal()) {
    case FCImageEffect::kWholeImage:
      effect.ApplyToImage(image, observer);
      break;
    case FCImageEffect::kPerPixel: {
      const int width = image.Width();
      const int height = image.Height();
      const int bytes = image.ColorBits() / 8;
      for (int y = 0; y < height; ++y) {
        BYTE* row = image.GetBits(y);
        for (int x = 0; x < width; ++x) effect.ApplyToPixel(image, x, y, row + std::size_t(x) * bytes);
        if (!observer) continue;
        if (!observer->ReportProgress(int(100LL * (y + 1) / height))) {
          observer->SetStop();
          break;
        }
        if (observer->IsStopped()) break;
      }
      break;
    }
    default:
      break;
  }
}
