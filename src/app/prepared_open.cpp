#include "app/prepared_open.h"

#include "basic_lib/startup_trace.h"
#include "image/image_format.h"
#include "main_window/miravuedlg.h"
#include "imaging/bitmap_source.h"
#include "view_render/pre_render_key_frame.h"
#include "view_render/thumbnail_memo.h"

#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int kMinWindowWidth = 700;
constexpr int kMinWindowHeight = 500;
constexpr int kTitleStripHeight = 31;
constexpr int kToolbarHeight = 62;

}  // namespace

CPreparedOpen::~CPreparedOpen() {
  if (worker_.joinable()) worker_.join();
}

QSize CPreparedOpen::ExpectedViewBound(QSize work_area, bool toolbar_at_bottom, int view_margin) {
  int width = work_area.width() - 2 * (work_area.width() / 6);
  int height = work_area.height() - 2 * (work_area.height() / 10);
  if (width < kMinWindowWidth || height < kMinWindowHeight) {
    width = work_area.width();
    height = work_area.height();
  }
  height -= kTitleStripHeight + kToolbarHeight;
  if (!toolbar_at_bottom) {
    width -= 2 * view_margin;
    height -= view_margin;
  }
  return QSize(std::max(width, 1), std::max(height, 1));
}

QString CPreparedOpen::FirstPictureOf(const QString& folder) {
  // The window's own choice, so that the picture prepared is the one it opens.
  const QString first = CMiravueDlg::FirstPictureOf(folder);
  return first == folder || QFileInfo(first).isDir() ? QString() : first;
}

void CPreparedOpen::Start(const QString& path, QSize bound) {
  if (worker_.joinable()) worker_.join();
  loader_.reset();
  reduced_ = QImage();
  path_ = path;
  picture_ = path;
  path_is_folder_ = !path.isEmpty() && QFileInfo(path).isDir();
  if (path.isEmpty()) return;
  worker_ = std::thread(&CPreparedOpen::Run, this, path, bound);
}

void CPreparedOpen::Run(QString path, QSize bound) {
  startup_trace::Mark("prepared decode begins");
  if (path_is_folder_) {
    // Listing a large folder takes a while: done here, not before the window.
    path = FirstPictureOf(path);
    std::lock_guard<std::mutex> guard(lock_);
    picture_ = path;
  }
  if (path.isEmpty()) return;
  // Taken before reading, so that a change during the decode shows as a different file later.
  const CThumbnailMemo::FileStamp stamp = CThumbnailMemo::StampOf(path);
  if (stamp.modified_ms < 0) return;
  WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
  QImage reduced;
  if (loader) {
    const SIZE size = loader->GetSize();
    const long long pixels = (long long)size.cx * size.cy;
    // Small pictures get their fit frame on the spot anyway; the memo serves the formats the
    // system cache keeps thumbnails of, and an animation starts from its own first frame.
    if (pixels > CPreRenderKeyFrame::kSyncPixelLimit && !loader->IsAnimated() &&
        IsWritableFormat(GetImageFormat(path)) && !bound.isEmpty()) {
      QSize fitted = QSize(size.cx, size.cy).scaled(bound, Qt::KeepAspectRatio);
      // The memo holds thumbnails of the cache's largest size, and what is found there later (for
      // a larger window) is taken as one: never less than that.
      const int limit = int(CWICImageLoader::kThumbnailLimit);
      if (std::max(fitted.width(), fitted.height()) < limit)
        fitted = QSize(size.cx, size.cy).scaled(QSize(limit, limit), Qt::KeepAspectRatio);
      const UINT width = UINT(std::clamp(fitted.width(), 1, int(size.cx)));
      const UINT height = UINT(std::clamp(fitted.height(), 1, int(size.cy)));
      const imaging::BitmapSourcePtr source = loader->GetReducedBitmap(width, height, true);
      if (source && FAILED(imaging::RenderSource(source.get(), &reduced))) reduced = QImage();
      // The memo's own form, made here rather than on the user-interface thread waiting for it.
      reduced = CThumbnailMemo::WithoutNeedlessAlpha(reduced);
    }
  }
  startup_trace::Mark("prepared decode done");
  std::lock_guard<std::mutex> guard(lock_);
  loader_ = std::move(loader);
  reduced_ = std::move(reduced);
  stamp_modified_ms_ = stamp.modified_ms;
  stamp_size_ = stamp.size;
}

WICImageLoaderPtr CPreparedOpen::Take(const QString& path, CThumbnailMemo* memo) {
  if (!worker_.joinable() || (path != path_ && !path_is_folder_)) return nullptr;
  startup_trace::Mark("view waits for the prepared decode");
  worker_.join();
  std::lock_guard<std::mutex> guard(lock_);
  if (path != picture_) {
    // Something else than the folder's first picture was opened: the preparation is of no use.
    loader_.reset();
    reduced_ = QImage();
    return nullptr;
  }
  if (memo && !reduced_.isNull()) {
    CThumbnailMemo::FileStamp stamp;
    stamp.modified_ms = stamp_modified_ms_;
    stamp.size = stamp_size_;
    memo->Put(path, stamp, reduced_);
  }
  reduced_ = QImage();
  return std::move(loader_);
}
