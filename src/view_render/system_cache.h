#pragma once
// The shared desktop thumbnail cache as a source of fit-size pictures. It warms the cache for the
// neighbours of the current file (one extraction at a time, only after the first picture since
// start-up is fully shown), and looks up a fit-size bitmap of the current file: the turned preview
// right after a rotation, else the thumbnail kept in memory.
//
// Bookkeeping on the user-interface thread; extractions on pool threads.
#include "basic_lib/win_types.h"
#include "browse/folder_list_observers.h"
#include "view_render/async_task_queue.h"

#include <QImage>
#include <QString>

#include <deque>
#include <memory>
#include <set>
#include <vector>

class CAsyncCreateSystemCache;
class CCurrentImage;
class CThumbnailMemo;

// Sent (wParam 0, lParam 0) to the window given to NotifyWhenDone once the thumbnail of the current
// file has been extracted.
constexpr UINT WM_SYSTEM_CACHE_READY = WM_APP + 0x1F8;

class CSystemCache : public CAsyncTaskQueue, public IPrefetcher {
 public:
  enum Direction { kNone = 0, kForward = 1, kBackward = 2 };

  // One per process, made on first use; looks the current file up in CCurrentImage::Instance().
  static CSystemCache& Instance();

  // holder: whose current file Lookup and NotifyWhenDone mean (null: CCurrentImage::Instance()).
  // follower (may be null) hears of every position after the cache: the decoded neighbours of the
  // one per process are CNeighbourCache::Instance().
  explicit CSystemCache(CCurrentImage* holder = nullptr, IPrefetcher* follower = nullptr);
  ~CSystemCache() override;

  // 1 while "preload_enable" is on and the cache was started, else 0 (tasks wait as pending).
  int GetMaxRunning() const override;
  // The task's file name joins the names handled in this folder.
  void OnTaskStart(const std::shared_ptr<CAsyncTask>& task) override;

  // Drops the pending extractions and queues the neighbours of current_index for the direction.
  // An empty folder is refused with E_FAIL (nothing queued).
  void Prefetch(const QString& folder, int current_index, const std::deque<QString>& names) override;
  HRESULT PrefetchChecked(const QString& folder, int current_index, const std::deque<QString>& names);

  // Set by the next-image (kForward) and previous-image (kBackward) commands.
  void SetDirection(int direction) { direction_ = direction; }
  int GetDirection() const { return direction_; }

  // Once: sets the started flag and schedules the pending extractions.
  void Start();
  bool IsStarted() const { return started_ != 0; }

  // A width x height bitmap of the current file into *bitmap (left null when there is none).
  // True when it is good enough to be the final fit frame; a low-quality one comes with false.
  // Only what is in memory counts: a thumbnail on disk costs a PNG decode, which is the fit
  // task's work on the pool (it keeps what it read in Memo() for the next look-up).
  bool Lookup(int width, int height, QImage* bitmap) const;

  // The thumbnails kept in memory; shared with the tasks that fill it.
  const std::shared_ptr<CThumbnailMemo>& Memo() const { return memo_; }

  // When an extraction of the current file is running: it will send WM_SYSTEM_CACHE_READY to
  // window when done, and true is returned.
  bool NotifyWhenDone(HWND window);

  // The prefetch offsets of a direction, in the order the tasks are queued.
  static std::vector<int> OffsetsFor(int direction);

  const std::set<QString>& HandledNames() const { return handled_; }
  const QString& Folder() const { return folder_; }

 private:
  CCurrentImage& Holder() const;

  CCurrentImage* holder_;
  IPrefetcher* follower_;
  int direction_ = kNone;
  std::set<QString> handled_;
  QString folder_;
  int started_ = 0;
  // The extraction started last (at most one runs), for NotifyWhenDone.
  std::weak_ptr<CAsyncCreateSystemCache> running_;
  // The thumbnails extracted last, so that a warm lookup need not decode them from disk.
  std::shared_ptr<CThumbnailMemo> memo_;
};
