#include "view_render/async_create_system_cache.h"

#include "basic_lib/message_window.h"
#include "image/wic_image_loader.h"
#include "view_render/system_cache.h"
#include "view_render/thumbnail_memo.h"

CAsyncCreateSystemCache::CAsyncCreateSystemCache(const QString& path, std::shared_ptr<CThumbnailMemo> memo)
    : path_(path), memo_(std::move(memo)) {}

void CAsyncCreateSystemCache::Run() {
  // Deleted since it was queued: nothing to decode. (A cleared active flag is ignored: a running
  // extraction is worth finishing, its file may be the next one shown.)
  const CThumbnailMemo::FileStamp stamp = CThumbnailMemo::StampOf(path_);
  if (stamp.modified_ms < 0) return;
  try {
    const CWICImageLoader::Thumbnail thumbnail =
        CWICImageLoader::RequestThumbnail(path_, CWICImageLoader::kThumbnailLimit, 2);
    if (memo_) memo_->Put(path_, stamp, thumbnail.bitmap);
  } catch (...) {
    // A failed extraction only means a slower first display of that file.
  }
}

void CAsyncCreateSystemCache::OnComplete() {
  completed_ = true;
  if (notify_window_ && IsWindow(notify_window_)) SendMessageW(notify_window_, WM_SYSTEM_CACHE_READY, 0, 0);
}
