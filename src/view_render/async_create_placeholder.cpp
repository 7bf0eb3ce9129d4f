/*
 * Makes a quick fit-size preview of a slow JPEG on a pool thread. Applies picks progressive or
 * huge JPEG files shown as stored. The constructor copies the path, picture size, EXIF orientation
 * and options on the user-interface thread. Run asks JpegPreview for a preview sized by one eighth
 * of the long side, turns it upright, and scales it with ThumbnailToDeviceBitmap. OnComplete then
 * sends the task to the target window.
 */
#include "view_render/async_create_placeholder.h"

#include "basic_lib/message_window.h"
#include "image/image_format.h"
#include "imaging/byte_source.h"
#include "imaging/jpeg_preview.h"
#include "view_render/pre_render.h"

#include <QTransform>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<bool> g_enabled{true};

// The stored picture turned as its EXIF orientation says.
QImage Upright(const QImage& image, int orientation) {
  // Orientations 5 and 7 are a turn followed by a horizontal mirror. Any value outside 2 to 8,
  // including 1, leaves the picture as stored.
  auto turned = [&](int degrees) { return image.transformed(QTransform().rotate(degrees)); };
  switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return turned(180);
    case 4: return image.mirrored(false, true);
    case 5: return turned(90).mirrored(true, false);
    case 6: return turned(90);
    case 7: return turned(270).mirrored(true, false);
    case 8: return turned(270);
    default: return image;
  }
}

}  // namespace

CAsyncCreatePlaceholder::CAsyncCreatePlaceholder(const PreRenderContext& context, HWND target, UINT width,
                                                 UINT height)
    : path_(context.path),
      target_(target),
      width_(width),
      height_(height),
      image_size_(context.loader ? context.loader->GetSize() : SIZE{0, 0}),
      orientation_(context.loader ? context.loader->GetMetadata().orientation : 1),
      options_(context.options) {}

bool CAsyncCreatePlaceholder::Applies(const PreRenderContext& context) {
  if (!Enabled() || !context.loader || context.rotated || context.path.isEmpty() ||
      GetImageFormat(context.path) != IMAGE_FORMAT_JPEG) {
    return false;
  }
  const SIZE size = context.loader->GetSize();
  // The header is in the first bytes the loader has just read, so this costs no wait.
  return (long long)size.cx * size.cy >= kHugePixels ||
         imaging::IsProgressiveJpeg(imaging::CByteSource::FromFile(context.path));
}

void CAsyncCreatePlaceholder::SetEnabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }
bool CAsyncCreatePlaceholder::Enabled() { return g_enabled.load(std::memory_order_relaxed); }

void CAsyncCreatePlaceholder::Run() {
  if (width_ == 0 || height_ == 0 || !IsActive()) return;
  const auto bytes = imaging::CByteSource::FromFile(path_);
  // The first scan comes at 1/8 scale; a thumbnail smaller than that is no better.
  const UINT eighth = UINT(std::max(image_size_.cx, image_size_.cy) / 8);
  QImage preview;
  // Stops without a result when the preview fails or is null, or when the task was cancelled
  // meanwhile.
  if (FAILED(imaging::JpegPreview(bytes, eighth, &preview)) || preview.isNull() || !IsActive()) return;
  preview = Upright(preview, orientation_);
  QImage bitmap;
  // Transform 0, because Upright has already turned the preview; no colour context is passed.
  if (CWICImageLoader::ThumbnailToDeviceBitmap(preview, width_, height_, bitmap, 0, nullptr, options_))
    result_ = std::move(bitmap);
}

void CAsyncCreatePlaceholder::OnComplete() {
  // SendMessageW waits while the window takes the result through the task pointer in wParam. A
  // destroyed window gets nothing.
  if (IsWindow(target_)) SendMessageW(target_, WM_FIT_PLACEHOLDER_READY, reinterpret_cast<WPARAM>(this), 0);
}
