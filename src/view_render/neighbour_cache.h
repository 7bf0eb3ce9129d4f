#pragma once
// The fit frames of the pictures next to the current one in its folder, made in the background at
// the current view size, so that stepping to a neighbour shows it at once.
//
// Work starts only once the current picture has its final fit frame, and only while
// "preload_enable" is on: the first frame of a picture never shares the cores with a neighbour.
// One decode runs at a time, at most kMaxQueued wait; a step drops the waiting ones and marks the
// running one stale unless it is still wanted, so that a held key never builds a backlog. Frames
// are kept for one layout (view size, pixel ratio, display options) and one folder: another one
// drops them all. A kept frame is handed out only while its file looks as it did when the decode
// started (same size and modification time).
//
// Bookkeeping on the user-interface thread; decodes on pool threads.
#include "basic_lib/win_types.h"
#include "browse/folder_list_observers.h"
#include "image/wic_image_loader.h"
#include "view_render/async_task_queue.h"
#include "view_render/thumbnail_memo.h"

#include <QImage>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

class CAsyncCreateNeighbourFrame;

// Sent (0, 0) to the window given to NotifyWhenDone once the decode it waits for has ended.
constexpr UINT WM_NEIGHBOUR_FRAME_READY = WM_APP + 0x1FB;

class CNeighbourCache : public CAsyncTaskQueue, public IPrefetcher {
 public:
  // The three neighbours and the picture just left (stepping back shows it at once).
  static constexpr size_t kMaxFrames = 4;
  static constexpr qint64 kMaxBytes = qint64(160) << 20;
  // Decodes waiting at most: one per wanted neighbour.
  static constexpr size_t kMaxQueued = 3;
  // Larger pictures are left to the view: their decode would hold a core for long.
  static constexpr long long kMaxPixels = 120'000'000;

  // What a fit frame depends on besides the file.
  struct Layout {
    int view_width = 0;  // device pixels
    int view_height = 0;
    float fit_cap = 1.0f;  // the fit ratio's upper limit (100 % in device pixels)
    CWICImageLoader::RenderOptions options;

    bool IsEmpty() const { return view_width <= 0 || view_height <= 0; }
    bool operator==(const Layout& other) const;
  };

  static CNeighbourCache& Instance();

  CNeighbourCache();
  ~CNeighbourCache() override;

  // 1 while "preload_enable" is on and the cache is enabled, else 0.
  int GetMaxRunning() const override;
  void OnTaskStart(const std::shared_ptr<CAsyncTask>& task) override;

  // The folder list's position: another folder drops every frame; the wanted neighbours become
  // those of current_index; work for anything else stops.
  void Prefetch(const QString& folder, int current_index, const std::deque<QString>& names) override;
  // The current picture (path) has its final fit frame at layout: its neighbours may be decoded.
  void OnCurrentReady(const QString& path, const Layout& layout);
  // The frame kept for path when it was made for layout at fit_size, in the orientation transform
  // (the loader's), and the file is unchanged; else null. The frame leaves the cache either way.
  // Another layout drops every frame first.
  QImage Take(const QString& path, const Layout& layout, SIZE fit_size, UINT transform);
  // When the decode of path for layout is running: WM_NEIGHBOUR_FRAME_READY goes to window when it
  // ends (then Take), and true is returned.
  bool NotifyWhenDone(const QString& path, const Layout& layout, HWND window);
  // The final fit frame of the picture being left, made from the file as it was at stamp.
  // transform: the orientation the frame shows the picture in (a turned view is not the file's).
  void Keep(const QString& path, const CThumbnailMemo::FileStamp& stamp, const Layout& layout, UINT transform,
            const QImage& frame);
  // Drops every frame and every decode (the settings changed, or memory is short).
  void Clear();

  // For good (at shutdown): drops everything and waits for a running decode.
  void Stop();
  // Off: nothing is decoded or kept.
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return enabled_; }

  // The neighbour offsets for the direction of the last step (+1 forward, -1 backward, 0 none),
  // in the order they are decoded.
  static std::vector<int> OffsetsFor(int direction);

  size_t FrameCount() const { return frames_.size(); }
  qint64 FrameBytes() const;
  bool HasFrame(const QString& path) const;
  // The frame kept for path (shared, not taken); null when none.
  QImage Peek(const QString& path) const;
  // The paths wanted now, in decode order.
  const std::vector<QString>& Wanted() const { return wanted_; }
  int Direction() const { return direction_; }
  // Decodes that delivered a frame, since construction.
  int DecodedCount() const { return decoded_; }

 private:
  friend class CAsyncCreateNeighbourFrame;

  struct Frame {
    QString path;
    CThumbnailMemo::FileStamp stamp;
    SIZE fit_size{};
    UINT transform = 0;
    QImage bitmap;
  };

  // UI thread, from the task's OnComplete.
  void OnDecoded(CAsyncCreateNeighbourFrame& task);
  void DropAll();
  void SetLayout(const Layout& layout);
  void Put(Frame frame);
  void QueueWanted();
  bool IsWanted(const QString& path) const;
  std::shared_ptr<CAsyncCreateNeighbourFrame> Running() const;

  bool enabled_ = true;
  QString folder_;
  int last_index_ = -1;
  int last_count_ = 0;
  int direction_ = 0;
  QString current_;
  QString ready_;  // the current picture once its final fit frame is shown
  std::vector<QString> wanted_;
  Layout layout_;
  // Bumped whenever kept frames become useless; a decode of an older one is thrown away.
  unsigned generation_ = 0;
  std::deque<Frame> frames_;  // oldest first
  std::weak_ptr<CAsyncCreateNeighbourFrame> running_;
  std::vector<QString> queued_;  // paths of the waiting decodes
  // Files that could not be made into a frame, as they were then: not tried again unless changed.
  std::deque<std::pair<QString, CThumbnailMemo::FileStamp>> failed_;
  int decoded_ = 0;
};

// One neighbour's fit frame: opens the file, lays it out for the layout and renders it as the
// display path does.
class CAsyncCreateNeighbourFrame : public CAsyncTask {
 public:
  CAsyncCreateNeighbourFrame(CNeighbourCache& cache, const QString& path, const CNeighbourCache::Layout& layout,
                             unsigned generation);

  void Run() override;
  void OnComplete() override;
  // A step may still want this decode: only the cache decides (MarkStale).
  void Cancel() override {}
  void MarkStale() { stale_.store(true, std::memory_order_relaxed); }
  bool IsStale() const { return stale_.load(std::memory_order_relaxed); }

  const QString& GetPath() const { return path_; }
  unsigned Generation() const { return generation_; }
  const CNeighbourCache::Layout& GetLayout() const { return layout_; }
  void SetNotifyWindow(HWND window) { notify_window_ = window; }
  HWND NotifyTarget() const { return notify_window_; }
  bool IsCompleted() const { return completed_; }

  // After Run: the frame (null when none could be made) and what it was made from.
  QImage TakeResult() { return std::move(result_); }
  SIZE FitSize() const { return fit_size_; }
  UINT Transform() const { return transform_; }
  const CThumbnailMemo::FileStamp& Stamp() const { return stamp_; }

 private:
  CNeighbourCache& cache_;
  const QString path_;
  const CNeighbourCache::Layout layout_;
  const unsigned generation_;
  std::atomic<bool> stale_{false};
  HWND notify_window_ = 0;
  bool completed_ = false;
  QImage result_;
  SIZE fit_size_{};
  UINT transform_ = 0;
  CThumbnailMemo::FileStamp stamp_;
};
