#include "image/enhancement.h"

#include "app/app_config.h"
#include "image/effect_hue_saturation.h"
#include "image/effect_lut.h"
#include "image/effect_sharp.h"
#include "image/obj_image.h"
#include "imaging/factory.h"

#include <algorithm>
#include <climits>

namespace view_effect {

bool CEffectProgress::ReportProgress(int percent) {
  (void)percent;
  return active_ == nullptr || active_->load(std::memory_order_relaxed) != 0;
}

}  // namespace view_effect

CEnhancement::CEnhancement(int mode, const std::atomic<int>* active) : mode_(mode) {
  if (active) progress_ = std::make_unique<view_effect::CEffectProgress>(active);
}

int CEnhancement::CurrentMode() { return CAppConfig::Instance().enhance_mode; }

std::unique_ptr<FCImageEffect> CEnhancement::CreateEffect(int mode) {
  switch (mode) {
    case kBrighter: return std::make_unique<FCEffectBrightnessContrast>(20, 0);
    case kColorful: return std::make_unique<FCEffectHueSaturation>(120);
    case kHd: return std::make_unique<FCEffectSharp>();
    default: return nullptr;
  }
}

void CEnhancement::ApplyEnhancement(FCObjImage& image) {
  std::unique_ptr<FCImageEffect> effect = CreateEffect(mode_);
  if (effect) RunEffect(image, *effect, progress_.get());
}

bool CEnhancement::ApplyEnhancementToBitmap(imaging::BitmapSourcePtr& bitmap) {
  if (!CreateEffect(mode_)) return true;
  if (!bitmap) return false;
  UINT width = 0, height = 0;
  imaging::PixelFormat format = imaging::PixelFormat::Undefined;
  if (FAILED(bitmap->GetSize(&width, &height)) || FAILED(bitmap->GetPixelFormat(&format))) return false;
  if (imaging::BitsPerPixel(format) != 32 || width == 0 || height == 0 || width > INT_MAX / 4 ||
      height > INT_MAX)
    return false;

  FCObjImage image;
  if (!image.Create(int(width), -int(height), 32)) return false;
  const std::uint64_t size = std::uint64_t(image.GetPitch()) * height;
  if (size > UINT_MAX ||
      FAILED(bitmap->CopyPixels(nullptr, UINT(image.GetPitch()), UINT(size), image.GetMemStart())))
    return false;
  ApplyEnhancement(image);

  imaging::BitmapPtr out;
  if (FAILED(imaging::ImagingFactory::Instance().CreateBitmapFromMemory(
          width, height, format, UINT(image.GetPitch()), UINT(size), image.GetMemStart(), &out)) ||
      !out)
    return false;
  bitmap = out;
  return true;
}

void EnhanceForDisplay(FCObjImage& image, int mode) {
  if (!CEnhancement::CreateEffect(mode)) return;
  CEnhancement(mode).ApplyEnhancement(image);
  if (image.ColorBits() != 32) return;
  for (int y = 0; y < image.Height(); ++y) {
    BYTE* p = image.GetBits(y);
    for (int x = 0; x < image.Width(); ++x, p += 4) {
      p[0] = std::min(p[0], p[3]);
      p[1] = std::min(p[1], p[3]);
      p[2] = std::min(p[2], p[3]);
    }
  }
}
