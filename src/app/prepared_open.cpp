#include "app/prepared_open.h"

#include "image/image_format.h"
#include "imaging/bitmap_source.h"
#include "view_render/pre_render_key_frame.h"
#include "view_render/thumbnail_memo.h"

#include <QImage>

#include <algorithm>

namespace {

constexpr int kMinWindowWidth = 700;
constexpr int kMinWindowHeight = 500;
constexpr int kTitleStripHeight = 31;

}  // namespace

CPreparedOpen::~CPreparedOpen() {
  if (worker_.joinable()) worker_.join();
}

QSize CPreparedOpen::ExpectedViewBound(QSize work_area) {
  int width = work_area.width() - 2 * (work_area.width() / 6);
  int height = work_area.height() - 2 * (work_area.height() / 10);
  if (width < kMinWindowWidth || height < kMinWindowHeight) {
    width = work_area.width();
    height = work_area.height();
  }
  return QSize(std::max(width, 1), std::max(height - kTitleStripHeight, 1));
}

void CPreparedOpen::Start(const QString& path, QSize bound, std::shared_ptr<CThumbnailMemo> memo) {
  if (worker_.joinable()) worker_.join();
  loader_.reset();
  path_ = path;
  if (path.isEmpty()) return;
  worker_ = std::thread(&CPreparedOpen::Run, this, path, bound, std::move(memo));
}

void CPreparedOpen::Run(QString path, QSize bound, std::shared_ptr<CThumbnailMemo> memo) {
  const CThumbnailMemo::FileStamp stamp = CThumbnailMemo::StampOf(path);
  if (stamp.modified_ms < 0) return;
  WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
  if (loader) {
    const SIZE size = loader->GetSize();
    const long long pixels = (long long)size.cx * size.cy;
    // Small pictures get their fit frame on the spot anyway; the memo serves the formats the
    // system cache keeps thumbnails of, and an animation starts from its own first frame.
    if (memo && pixels > CPreRenderKeyFrame::kSyncPixelLimit && !loader->IsAnimated() &&
        IsWritableFormat(GetImageFormat(path)) && bound.isValid()) {
      const QSize fitted = QSize(size.cx, size.cy).scaled(bound, Qt::KeepAspectRatio);
      const UINT width = UINT(std::clamp(fitted.width(), 1, int(size.cx)));
      const UINT height = UINT(std::clamp(fitted.height(), 1, int(size.cy)));
      const imaging::BitmapSourcePtr reduced = loader->GetReducedBitmap(width, height, true);
      QImage picture;
      if (reduced && SUCCEEDED(imaging::RenderSource(reduced.get(), &picture)) && !picture.isNull())
        memo->Put(path, stamp, picture);
    }
  }
  std::lock_guard<std::mutex> guard(lock_);
  loader_ = std::move(loader);
}

WICImageLoaderPtr CPreparedOpen::Take(const QString& path) {
  if (!worker_.joinable() || path != path_) return nullptr;
  worker_.join();
  std::lock_guard<std::mutex> guard(lock_);
  return std::move(loader_);
}
