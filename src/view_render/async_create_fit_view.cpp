/*
 * Builds the fit-size bitmap of a picture on a pool thread and hands it to the target window by
 * message. The constructor copies the path, the file stamp at open, the transform, the colour
 * context and the options on the user-interface thread, so Run touches the loader only for its
 * final decode. Run tries thumbnails only when the picture is not rotated, its format has
 * thumbnails, and the file still matches the stamp. Otherwise, or when no thumbnail fits, it asks
 * the loader to render at the fit size.
 */
#include "view_render/async_create_fit_view.h"

#include "basic_lib/message_window.h"
#include "image/image_format.h"
#include "view_render/pre_render.h"
#include "view_render/system_cache.h"

#include <algorithm>

CAsyncCreateFitView::CAsyncCreateFitView(const PreRenderContext& context, HWND target, UINT width, UINT height,
                                         bool skip_extract)
    : loader_(context.loader),
      path_(context.path),
      opened_(CThumbnailMemo::StampOf(context.path)),
      memo_(context.system_cache ? context.system_cache->Memo() : nullptr),
      target_(target),
      width_(width),
      height_(height),
      skip_extract_(skip_extract),
      rotated_(context.rotated),
      transform_(context.loader ? context.loader->GetTransform() : 0),
      color_context_(context.loader && context.options.ignore_embedded_icc ? context.loader->GetColorContext()
                                                                           : imaging::ColorContextPtr()),
      options_(context.options) {}

bool CAsyncCreateFitView::HasThumbnails(const QString& path) {
  return !path.isEmpty() && IsWritableFormat(GetImageFormat(path));
}

bool CAsyncCreateFitView::FileUnchanged() const {
  // The cache would make a thumbnail of whatever the file holds now; a replaced file would put
  // another picture in place of the one we decoded.
  return opened_.modified_ms >= 0 && CThumbnailMemo::StampOf(path_) == opened_;
}

bool CAsyncCreateFitView::FromThumbnail(const QImage& thumbnail) {
  if (thumbnail.isNull()) return false;
  QImage bitmap;
  if (!CWICImageLoader::ThumbnailToDeviceBitmap(thumbnail, width_, height_, bitmap, transform_, color_context_,
                                                options_) ||
      bitmap.isNull())
    return false;
  result_ = std::move(bitmap);
  return true;
}

CWICImageLoader::Thumbnail CAsyncCreateFitView::LargestThumbnail() const {
  CWICImageLoader::Thumbnail thumbnail;
  if (memo_) thumbnail.bitmap = memo_->Get(path_);
  if (!thumbnail.bitmap.isNull()) return thumbnail;
  // Only a smaller entry cached: shown at once, while the extraction follows as a refinement.
  thumbnail = CWICImageLoader::RequestThumbnail(path_, CWICImageLoader::kThumbnailLimit, 0);
  if (thumbnail.bitmap.isNull()) thumbnail = CWICImageLoader::RequestThumbnail(path_, CWICImageLoader::kThumbnailLimit, 2);
  // Only a thumbnail without bit 0 of its flags is put in the memo, stamped with the file as it
  // was opened.
  if (memo_ && !thumbnail.bitmap.isNull() && (thumbnail.flags & 1) == 0) memo_->Put(path_, opened_, thumbnail.bitmap);
  return thumbnail;
}

void CAsyncCreateFitView::Run() {
  if (width_ == 0 || height_ == 0 || !IsActive()) return;
  if (!rotated_ && HasThumbnails(path_) && FileUnchanged()) {
    if (!skip_extract_) {
      const CWICImageLoader::Thumbnail largest = LargestThumbnail();
      if (FromThumbnail(largest.bitmap)) {
        // Refinement follows when the thumbnail had bit 0 of its flags set, or when the fit size
        // exceeds the largest size the cache keeps.
        needs_refinement_ =
            (largest.flags & 1) != 0 || std::max(width_, height_) > CWICImageLoader::kThumbnailLimit;
        return;
      }
    }
    const CWICImageLoader::Thumbnail exact = CWICImageLoader::RequestThumbnail(path_, std::max(width_, height_), 1);
    // The cache keeps nothing above its largest size; an enlarged thumbnail is no refinement.
    const bool covers = UINT(exact.bitmap.width()) >= width_ || UINT(exact.bitmap.height()) >= height_;
    if ((exact.flags & 1) == 0 && covers && FromThumbnail(exact.bitmap)) return;
  }
  if (!IsActive()) return;
  QImage bitmap;
  if (loader_ && loader_->RenderToDeviceBitmap(width_, height_, bitmap, options_)) result_ = std::move(bitmap);
  // A decoded frame is final, so refinement is cleared even when rendering fails and result_ stays
  // null.
  needs_refinement_ = false;
}

void CAsyncCreateFitView::OnComplete() {
  // SendMessageW waits for the window's handler, which takes the result through the task pointer
  // in wParam. A destroyed window gets nothing.
  if (IsWindow(target_)) SendMessageW(target_, WM_FIT_VIEW_READY, reinterpret_cast<WPARAM>(this), 0);
}
