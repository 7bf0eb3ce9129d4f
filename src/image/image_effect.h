#pragma once
// Pixel effects over an FCObjImage and the one driver that runs them. An effect either handles the
// whole image at once (traversal 0) or is called once per pixel (traversal 1); a progress observer
// may stop a per-pixel run between rows.
#include "basic_lib/win_types.h"

class FCObjImage;

class FCProgressObserver {
 public:
  virtual ~FCProgressObserver() = default;
  // percent 0..100; false asks the running effect to stop.
  virtual bool ReportProgress(int percent) = 0;

  // Set by the driver once the effect was asked to stop.
  bool IsStopped() const { return stop_ != 0; }
  void SetStop() { stop_ = 1; }

 private:
  int stop_ = 0;
};

class FCImageEffect {
 public:
  enum Traversal { kWholeImage = 0, kPerPixel = 1 };

  virtual ~FCImageEffect() = default;
  // Base: 24 or more bits per pixel.
  virtual bool CanApply(const FCObjImage& image) const;
  virtual int GetTraversal() const { return kPerPixel; }
  virtual void Prepare(FCObjImage& image) { (void)image; }
  // pixel points at the pixel's first byte (blue).
  virtual void ApplyToPixel(FCObjImage& image, int x, int y, BYTE* pixel) {
    (void)image; (void)x; (void)y; (void)pixel;
  }
  virtual void ApplyToImage(FCObjImage& image, FCProgressObserver* observer) { (void)image; (void)observer; }
};

// The driver. A per-pixel run reports after each row and ends after the row in which the observer
// said stop (so a run that is stopped from the start still processes the first row).
void RunEffect(FCObjImage& image, FCImageEffect& effect, FCProgressObserver* observer = nullptr);
