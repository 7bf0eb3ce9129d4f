#include "view_render/neighbour_cache.h"

#include "app/app_config.h"
#include "basic_lib/message_window.h"
#include "browse/current_folder_image.h"
#include "view_render/view_render.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// The holder's path may come from a command line while ours are built from the folder list: both
// are compared in one spelling.
QString Canonical(const QString& path) {
  if (path.isEmpty()) return path;
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

bool CNeighbourCache::Layout::operator==(const Layout& other) const {
  return view_width == other.view_width && view_height == other.view_height && fit_cap == other.fit_cap &&
         options.ignore_embedded_icc == other.options.ignore_embedded_icc &&
         options.canvas_back_color == other.options.canvas_back_color &&
         options.enhance_mode == other.options.enhance_mode;
}

CNeighbourCache& CNeighbourCache::Instance() {
  static CNeighbourCache& instance = []() -> CNeighbourCache& {
    static CNeighbourCache cache;
    // The application object waits for the pool when it goes: a decode still running then would
    // wait for its completion message forever.
    qAddPostRoutine([] { CNeighbourCache::Instance().Stop(); });
    return cache;
  }();
  return instance;
}

void CNeighbourCache::Stop() {
  SetEnabled(false);
  WaitAll();
}

CNeighbourCache::CNeighbourCache() = default;

CNeighbourCache::~CNeighbourCache() {
  // A running decode must not report to a cache being destroyed: the base waits for it without
  // delivering its completion.
  WaitAll();
}

int CNeighbourCache::GetMaxRunning() const { return enabled_ && CAppConfig::Instance().preload_enable != 0 ? 1 : 0; }

void CNeighbourCache::OnTaskStart(const std::shared_ptr<CAsyncTask>& task) {
  auto decode = std::dynamic_pointer_cast<CAsyncCreateNeighbourFrame>(task);
  if (!decode) return;
  running_ = decode;
  const auto it = std::find(queued_.begin(), queued_.end(), decode->GetPath());
  if (it != queued_.end()) queued_.erase(it);
}

std::vector<int> CNeighbourCache::OffsetsFor(int direction) {
  if (direction > 0) return {1, 2, -1};
  if (direction < 0) return {-1, -2, 1};
  return {1, -1};
}

std::shared_ptr<CAsyncCreateNeighbourFrame> CNeighbourCache::Running() const {
  std::shared_ptr<CAsyncCreateNeighbourFrame> task = running_.lock();
  if (task && task->IsCompleted()) return nullptr;
  return task;
}

bool CNeighbourCache::IsWanted(const QString& path) const {
  return std::find(wanted_.begin(), wanted_.end(), path) != wanted_.end();
}

bool CNeighbourCache::HasFrame(const QString& path) const {
  const QString canonical = Canonical(path);
  return std::any_of(frames_.begin(), frames_.end(), [&](const Frame& f) { return f.path == canonical; });
}

QImage CNeighbourCache::Peek(const QString& path) const {
  const QString canonical = Canonical(path);
  for (const Frame& f : frames_)
    if (f.path == canonical) return f.bitmap;
  return QImage();
}

qint64 CNeighbourCache::FrameBytes() const {
  qint64 bytes = 0;
  for (const Frame& f : frames_) bytes += f.bitmap.sizeInBytes();
  return bytes;
}

void CNeighbourCache::Prefetch(const QString& folder, int current_index, const std::deque<QString>& names) {
  try {
    if (folder != folder_) {
      DropAll();
      folder_ = folder;
      last_index_ = -1;
      direction_ = 0;
    }
    const int count = int(std::min<size_t>(names.size(), size_t(1) << 30));
    // The direction of travel from the last two positions; a jump has none. With looping, the step
    // from the last picture to the first is a step forward.
    if (last_index_ >= 0 && count == last_count_ && count > 2 && current_index != last_index_) {
      if (current_index == last_index_ + 1 || (last_index_ == count - 1 && current_index == 0))
        direction_ = 1;
      else if (current_index == last_index_ - 1 || (last_index_ == 0 && current_index == count - 1))
        direction_ = -1;
      else
        direction_ = 0;
    }
    last_index_ = current_index;
    last_count_ = count;

    wanted_.clear();
    current_.clear();
    if (current_index >= 0 && current_index < count) {
      current_ = Canonical(CCurrentFolderImage::JoinPath(folder, names[size_t(current_index)]));
      for (int offset : OffsetsFor(direction_)) {
        const long long index = (long long)current_index + offset;
        if (index < 0 || index >= count) continue;
        const QString path = Canonical(CCurrentFolderImage::JoinPath(folder, names[size_t(index)]));
        if (path != current_ && !IsWanted(path)) wanted_.push_back(path);
      }
    }

    // Only the neighbours of the latest position are worth decoding.
    CancelAll();
    queued_.clear();
    if (const auto running = Running()) {
      const bool awaited = running->NotifyTarget() != 0;
      if (!awaited && running->GetPath() != current_ && !IsWanted(running->GetPath())) running->MarkStale();
    }
    frames_.erase(std::remove_if(frames_.begin(), frames_.end(),
                                 [&](const Frame& f) { return f.path != current_ && !IsWanted(f.path); }),
                  frames_.end());
    if (!ready_.isEmpty() && ready_ == current_) QueueWanted();
  } catch (...) {
    // Out of memory while bookkeeping: nothing is decoded ahead.
    DropAll();
  }
}

void CNeighbourCache::OnCurrentReady(const QString& path, const Layout& layout) {
  if (!enabled_ || layout.IsEmpty() || path.isEmpty()) return;
  SetLayout(layout);
  ready_ = Canonical(path);
  if (ready_ == current_) QueueWanted();
}

QImage CNeighbourCache::Take(const QString& path, const Layout& layout, SIZE fit_size, UINT transform) {
  // A new layout of a picture: until it has its final frame, nothing more is decoded.
  ready_.clear();
  if (!enabled_ || layout.IsEmpty() || path.isEmpty()) return QImage();
  SetLayout(layout);
  const QString canonical = Canonical(path);
  const auto it = std::find_if(frames_.begin(), frames_.end(), [&](const Frame& f) { return f.path == canonical; });
  if (it == frames_.end()) return QImage();
  Frame frame = std::move(*it);
  frames_.erase(it);
  if (frame.fit_size != fit_size || frame.transform != transform) return QImage();
  // Deleted or replaced since the decode started: the view opens what is there now.
  const CThumbnailMemo::FileStamp now = CThumbnailMemo::StampOf(canonical);
  if (now.modified_ms < 0 || !(now == frame.stamp)) return QImage();
  return std::move(frame.bitmap);
}

bool CNeighbourCache::NotifyWhenDone(const QString& path, const Layout& layout, HWND window) {
  if (!enabled_ || !window || layout.IsEmpty() || !(layout == layout_)) return false;
  const auto running = Running();
  if (!running || running->IsStale() || running->Generation() != generation_) return false;
  if (running->GetPath() != Canonical(path)) return false;
  running->SetNotifyWindow(window);
  return true;
}

void CNeighbourCache::Keep(const QString& path, const CThumbnailMemo::FileStamp& stamp, const Layout& layout,
                           UINT transform, const QImage& frame) {
  if (!enabled_ || frame.isNull() || path.isEmpty() || stamp.modified_ms < 0) return;
  if (layout.IsEmpty() || !(layout == layout_)) return;
  try {
    Put({Canonical(path), stamp, SIZE{frame.width(), frame.height()}, transform, frame});
  } catch (...) {
  }
}

void CNeighbourCache::Clear() { DropAll(); }

void CNeighbourCache::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!enabled_) DropAll();
}

void CNeighbourCache::DropAll() {
  frames_.clear();
  ++generation_;
  CancelAll();
  queued_.clear();
  failed_.clear();
  // ready_ stays: the current picture's frame is final whatever became of the kept ones (a small
  // picture is final before the folder it lies in is even listed).
  if (const auto running = Running()) running->MarkStale();
}

void CNeighbourCache::SetLayout(const Layout& layout) {
  if (layout == layout_) return;
  DropAll();
  layout_ = layout;
}

void CNeighbourCache::Put(Frame frame) {
  if (frame.bitmap.isNull() || frame.bitmap.sizeInBytes() > kMaxBytes) return;
  frames_.erase(std::remove_if(frames_.begin(), frames_.end(), [&](const Frame& f) { return f.path == frame.path; }),
                frames_.end());
  frames_.push_back(std::move(frame));
  while (frames_.size() > kMaxFrames || FrameBytes() > kMaxBytes) {
    // The oldest frame nobody wants goes first, else the oldest; never the one just kept.
    auto victim = std::find_if(frames_.begin(), frames_.end() - 1,
                               [&](const Frame& f) { return f.path != current_ && !IsWanted(f.path); });
    if (victim == frames_.end() - 1) victim = frames_.begin();
    frames_.erase(victim);
  }
}

void CNeighbourCache::QueueWanted() {
  if (GetMaxRunning() == 0 || layout_.IsEmpty()) return;
  const auto running = Running();
  for (const QString& path : wanted_) {
    if (queued_.size() >= kMaxQueued) break;
    if (HasFrame(path)) continue;
    if (running && running->GetPath() == path && !running->IsStale() && running->Generation() == generation_) continue;
    if (std::find(queued_.begin(), queued_.end(), path) != queued_.end()) continue;
    // The listing may be older than the folder.
    if (!QFileInfo(path).isFile()) continue;
    const bool failed = std::any_of(failed_.begin(), failed_.end(), [&](const auto& f) {
      return f.first == path && f.second == CThumbnailMemo::StampOf(path);
    });
    if (failed) continue;
    queued_.push_back(path);
    AddTask(std::make_shared<CAsyncCreateNeighbourFrame>(*this, path, layout_, generation_));
  }
}

void CNeighbourCache::OnDecoded(CAsyncCreateNeighbourFrame& task) {
  QImage frame = task.TakeResult();
  const bool awaited = task.NotifyTarget() != 0;
  if (frame.isNull() && !task.IsStale() && task.Generation() == generation_) {
    // Corrupt, too large, or changed meanwhile: tried again only once the file changes.
    try {
      failed_.emplace_back(task.GetPath(), task.Stamp());
      if (failed_.size() > 16) failed_.pop_front();
    } catch (...) {
    }
  }
  if (!frame.isNull() && enabled_ && task.Generation() == generation_ &&
      (awaited || task.GetPath() == current_ || IsWanted(task.GetPath()))) {
    try {
      Put({task.GetPath(), task.Stamp(), task.FitSize(), task.Transform(), std::move(frame)});
      ++decoded_;
    } catch (...) {
    }
  }
  if (awaited && IsWindow(task.NotifyTarget())) SendMessageW(task.NotifyTarget(), WM_NEIGHBOUR_FRAME_READY, 0, 0);
  // A stale decode of a picture wanted again delivered nothing: ask once more.
  if (!ready_.isEmpty() && ready_ == current_) QueueWanted();
}

CAsyncCreateNeighbourFrame::CAsyncCreateNeighbourFrame(CNeighbourCache& cache, const QString& path,
                                                       const CNeighbourCache::Layout& layout, unsigned generation)
    : cache_(cache), path_(path), layout_(layout), generation_(generation) {}

void CAsyncCreateNeighbourFrame::Run() {
  if (IsStale()) return;
  stamp_ = CThumbnailMemo::StampOf(path_);
  if (stamp_.modified_ms < 0) return;
  try {
    const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path_);
    // An animation is played by its own pre-render; a corrupt file shows its error when reached.
    if (!loader || loader->IsAnimated()) return;
    const SIZE size = loader->GetSize();
    if (size.cx <= 0 || size.cy <= 0 || (long long)size.cx * (long long)size.cy > CNeighbourCache::kMaxPixels) return;
    if (IsStale()) return;
    // Laid out exactly as the view will lay it out.
    const float ratio = CViewRender::FitRatioFor(size, layout_.view_width, layout_.view_height, layout_.fit_cap);
    const SIZE fit = CViewRender::ZoomedSizeFor(size, ratio);
    QImage bitmap;
    if (!loader->RenderToDeviceBitmap(UINT(fit.cx), UINT(fit.cy), bitmap, layout_.options) || bitmap.isNull()) return;
    if (IsStale()) return;
    // Replaced while it was decoded: what we made may be half of each.
    if (!(CThumbnailMemo::StampOf(path_) == stamp_)) return;
    fit_size_ = fit;
    transform_ = loader->GetTransform();
    result_ = std::move(bitmap);
  } catch (...) {
    result_ = QImage();
  }
}

void CAsyncCreateNeighbourFrame::OnComplete() {
  completed_ = true;
  cache_.OnDecoded(*this);
}
