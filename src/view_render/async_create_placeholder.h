#pragma once
// A picture shown at the fit size at once while the fit frame of a slow JPEG is still being made:
// a progressive file (every DCT scale decodes all of its scans) or a huge one. It is the embedded
// EXIF thumbnail, or the coarse picture of a progressive file's first scans, turned upright and
// scaled to the fit size. The fit frame replaces it when ready; it never counts as final.
#include "basic_lib/win_types.h"
#include "image/wic_image_loader.h"
#include "view_render/async_task.h"

#include <QImage>
#include <QString>

struct PreRenderContext;

// Sent to the pre-render's window with the finished task (wParam) on the user-interface thread.
constexpr UINT WM_FIT_PLACEHOLDER_READY = WM_APP + 0x1F7;

class CAsyncCreatePlaceholder : public CAsyncTask {
 public:
  // Pictures of at least this many pixels are huge: even a scaled decode takes long.
  static constexpr long long kHugePixels = 48000000;

  CAsyncCreatePlaceholder(const PreRenderContext& context, HWND target, UINT width, UINT height);

  // Whether a picture gets a placeholder: a progressive or huge JPEG file shown as stored.
  static bool Applies(const PreRenderContext& context);
  // On by default; off, no placeholder is made (to compare against, in tests and benchmarks).
  static void SetEnabled(bool on);
  static bool Enabled();

  void Run() override;
  void OnComplete() override;

  // Ownership moves to the caller; null when the file offers no quick picture.
  QImage TakeResult() { return std::move(result_); }

 private:
  QString path_;
  HWND target_;
  UINT width_;
  UINT height_;
  SIZE image_size_;
  int orientation_;
  CWICImageLoader::RenderOptions options_;
  QImage result_;
};
