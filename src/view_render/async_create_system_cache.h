#pragma once
// One background extraction of a file's largest thumbnail into the shared thumbnail cache, where the
// fit view (and file managers) find it later.
#include "basic_lib/win_types.h"
#include "view_render/async_task.h"

#include <QString>

#include <memory>

class CThumbnailMemo;

class CAsyncCreateSystemCache : public CAsyncTask {
 public:
  // memo (may be null) keeps the extracted thumbnail in memory too.
  explicit CAsyncCreateSystemCache(const QString& path, std::shared_ptr<CThumbnailMemo> memo = nullptr);

  // Pool thread. A cancelled task or a file gone meanwhile extracts nothing.
  void Run() override;
  // UI thread: tells the notify window, if one was given and still exists.
  void OnComplete() override;

  const QString& GetPath() const { return path_; }

  // UI thread, before OnComplete: who hears of the finished extraction.
  void SetNotifyWindow(HWND window) { notify_window_ = window; }
  HWND GetTargetWindow() const { return notify_window_; }
  // UI thread: OnComplete has run, so a window set from now on would never hear anything.
  bool IsCompleted() const { return completed_; }

 private:
  HWND notify_window_ = 0;
  const QString path_;
  const std::shared_ptr<CThumbnailMemo> memo_;
  bool completed_ = false;
};
