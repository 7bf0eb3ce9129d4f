#pragma once
// The one-click picture enhancement of the display paths: 1 "brighter", 2 "colorful", 3 "hd";
// 0 (and anything else) leaves the picture alone.
#include "image/image_effect.h"
#include "imaging/wic.h"

#include <atomic>
#include <memory>

class FCObjImage;

namespace view_effect {

// Stops an effect once the running task's active flag drops to 0 (read once per row, no lock).
class CEffectProgress : public FCProgressObserver {
 public:
  explicit CEffectProgress(const std::atomic<int>* active) : active_(active) {}
  bool ReportProgress(int percent) override;

 private:
  const std::atomic<int>* active_;
};

}  // namespace view_effect

class CEnhancement {
 public:
  enum Mode { kNone = 0, kBrighter = 1, kColorful = 2, kHd = 3 };

  // active: the caller's task flag; null runs without progress checks.
  explicit CEnhancement(int mode, const std::atomic<int>* active = nullptr);

  // The mode chosen in the adjustment window (held in memory only).
  static int CurrentMode();
  // The effect of a mode, null for "none".
  static std::unique_ptr<FCImageEffect> CreateEffect(int mode);

  void ApplyEnhancement(FCObjImage& image);
  // A 32-bit bitmap source (straight or premultiplied BGRA) replaced by an enhanced copy of the same
  // format. False (bitmap untouched) when the bitmap cannot be read or rebuilt; true without change
  // for mode 0.
  bool ApplyEnhancementToBitmap(imaging::BitmapSourcePtr& bitmap);

 private:
  int mode_;
  std::unique_ptr<view_effect::CEffectProgress> progress_;
};

// The display path's step: a premultiplied 32-bit picture enhanced and kept premultiplied (a colour
// byte never ends above its alpha, so transparent areas stay transparent).
void EnhanceForDisplay(FCObjImage& image, int mode);
