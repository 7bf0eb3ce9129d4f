#include "view_render/async_create_system_cache.h"

#include "basic_lib/message_window.h"
#include "image/wic_image_loader.h"
#include "view_render/system_cache.h"

#include <QFileInfo>

CAsyncCreateSystemCache::CAsyncCreateSystemCache(const QString& path) : path_(path) {}

void CAsyncCreateSystemCache::Run() {
  // Dropped while waiting its turn, or deleted since it was queued: nothing worth decoding.
  if (!IsActive() || !QFileInfo(path_).isFile()) return;
  try {
    // The cache keeps the thumbnail; we only wanted it made.
    CWICImageLoader::RequestThumbnail(path_, CWICImageLoader::kThumbnailLimit, 2);
  } catch (...) {
    // A failed extraction only means a slower first display of that file.
  }
}

void CAsyncCreateSystemCache::OnComplete() {
  completed_ = true;
  if (notify_window_ && IsWindow(notify_window_)) SendMessageW(notify_window_, WM_SYSTEM_CACHE_READY, 0, 0);
}
