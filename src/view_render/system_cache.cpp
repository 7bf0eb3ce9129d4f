#include "view_render/system_cache.h"

#include "app/app_config.h"
#include "browse/current_folder_image.h"
#include "image/current_image.h"
#include "image/image_format.h"
#include "image/wic_image_loader.h"
#include "imaging/bitmap_source.h"
#include "view_render/async_create_system_cache.h"
#include "view_render/neighbour_cache.h"
#include "view_render/thumbnail_memo.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// The holder's path may come from a command line ("a//b/../c.jpg") while ours are built from the
// folder list, so both are compared in one spelling.
QString Canonical(const QString& path) {
  if (path.isEmpty()) return path;
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString FileNameOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace

CSystemCache& CSystemCache::Instance() {
  static CSystemCache instance(nullptr, &CNeighbourCache::Instance());
  return instance;
}

CSystemCache::CSystemCache(CCurrentImage* holder, IPrefetcher* follower)
    : holder_(holder), follower_(follower), memo_(std::make_shared<CThumbnailMemo>()) {}

CSystemCache::~CSystemCache() = default;

CCurrentImage& CSystemCache::Holder() const { return holder_ ? *holder_ : CCurrentImage::Instance(); }

int CSystemCache::GetMaxRunning() const {
  return CAppConfig::Instance().preload_enable != 0 && started_ != 0 ? 1 : 0;
}

void CSystemCache::OnTaskStart(const std::shared_ptr<CAsyncTask>& task) {
  auto extraction = std::dynamic_pointer_cast<CAsyncCreateSystemCache>(task);
  if (!extraction) return;
  handled_.insert(FileNameOf(extraction->GetPath()));
  running_ = extraction;
}

std::vector<int> CSystemCache::OffsetsFor(int direction) {
  switch (direction) {
    case kForward: return {1, 2, 3};
    case kBackward: return {-1, -2, -3};
    default: return {1, -1, 2, 3};
  }
}

void CSystemCache::Prefetch(const QString& folder, int current_index, const std::deque<QString>& names) {
  // The folder list has no use for the refusal; nothing is queued then.
  try {
    PrefetchChecked(folder, current_index, names);
  } catch (...) {
    // Out of memory while queueing: the neighbours are simply not warmed.
  }
  if (follower_) follower_->Prefetch(folder, current_index, names);
}

HRESULT CSystemCache::PrefetchChecked(const QString& folder, int current_index, const std::deque<QString>& names) {
  // Only the neighbours of the latest position are worth extracting. A running extraction goes on
  // (its Run ignores the cleared flag).
  CancelAll();
  if (folder.isEmpty()) return E_FAIL;

  if (folder != folder_) {
    direction_ = kNone;
    handled_.clear();
    folder_ = folder;
  }

  const long long count = static_cast<long long>(names.size());
  for (int offset : OffsetsFor(direction_)) {
    const long long index = static_cast<long long>(current_index) + offset;
    if (index < 0 || index >= count) continue;
    const QString& name = names[static_cast<size_t>(index)];
    if (!IsWritableFormat(GetImageFormat(name))) continue;
    if (handled_.count(name) != 0) continue;
    const QString path = CCurrentFolderImage::JoinPath(folder, name);
    // The listing may be older than the folder: a file deleted since then is not queued.
    if (!QFileInfo(path).isFile()) continue;
    AddTask(std::make_shared<CAsyncCreateSystemCache>(path, memo_));
  }
  return S_OK;
}

void CSystemCache::Start() {
  if (started_ != 0) return;
  started_ = 1;
  Schedule();
}

bool CSystemCache::Lookup(int width, int height, QImage* bitmap) const {
  if (!bitmap) return false;
  *bitmap = QImage();
  if (width <= 0 || height <= 0) return false;
  try {
    const CCurrentImage& holder = Holder();
    if (holder.HasPreview()) {
      // Right after a turn the cached thumbnails may still show the old orientation: only the
      // turned copy of the displayed picture counts.
      const imaging::BitmapSourcePtr& preview = holder.GetPreview();
      UINT preview_width = 0, preview_height = 0;
      if (!preview || FAILED(preview->GetSize(&preview_width, &preview_height))) return false;
      CWICImageLoader::RenderOptions options = CWICImageLoader::RenderOptions::FromConfig();
      // The preview was captured from the screen, enhancement included; a second pass would show.
      options.enhance_mode = 0;
      // The turned fit frame of a still picture is opaque: scaled as it is, without the copies of
      // the full display path (none at all when it has the size asked).
      QImage pixels;
      if (SUCCEEDED(imaging::RenderSource(preview.get(), &pixels)) && !pixels.isNull() && !pixels.hasAlphaChannel()) {
        QImage rendered;
        if (!CWICImageLoader::OpaqueToDeviceBitmap(pixels, UINT(width), UINT(height), rendered, options)) return false;
        *bitmap = std::move(rendered);
        return preview_width >= UINT(width);
      }
      CWICImageLoader loader(preview, nullptr);
      QImage rendered;
      if (!loader.RenderToDeviceBitmap(UINT(width), UINT(height), rendered, options)) return false;
      *bitmap = rendered;
      return preview_width >= UINT(width);
    }

    const QString path = holder.GetPath();
    if (!IsWritableFormat(GetImageFormat(path))) return false;
    const WICImageLoaderPtr loader = holder.GetLoader();
    const UINT transform = loader ? loader->GetTransform() : 0;
    // Kept thumbnails are of the largest size, full quality.
    const QImage thumbnail = memo_->Get(path);
    if (thumbnail.isNull()) return false;

    // Thumbnails are made colour-managed; with the embedded profile ignored on screen, the
    // thumbnail is turned back into it so that it matches the full decode.
    const CWICImageLoader::RenderOptions options = CWICImageLoader::RenderOptions::FromConfig();
    imaging::ColorContextPtr color_context;
    if (options.ignore_embedded_icc && loader) color_context = loader->GetColorContext();
    QImage rendered;
    if (!CWICImageLoader::ThumbnailToDeviceBitmap(thumbnail, UINT(width), UINT(height), rendered, transform,
                                                  color_context, options))
      return false;
    *bitmap = rendered;
    // An enlarged thumbnail would stay blurred at the fit ratio for good: it is only a placeholder.
    return thumbnail.width() >= width || thumbnail.height() >= height;
  } catch (...) {
    *bitmap = QImage();
    return false;
  }
}

bool CSystemCache::NotifyWhenDone(HWND window) {
  const std::shared_ptr<CAsyncCreateSystemCache> task = running_.lock();
  // A task whose OnComplete has run would never send the notice.
  if (!task || task->IsCompleted()) return false;
  const QString current = Holder().GetPath();
  if (current.isEmpty() || Canonical(task->GetPath()) != Canonical(current)) return false;
  task->SetNotifyWindow(window);
  return true;
}
