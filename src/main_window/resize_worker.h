#pragma once
// The resize-and-save worker: one thread of its own that scales the current picture into a file
// and reports with WM_RESIZE_SAVE_DONE to the main window, so the window stays responsive while a
// large picture is encoded. Jobs run one at a time in the order given.
#include "basic_lib/win_types.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class CResizeWorker {
 public:
  explicit CResizeWorker(HWND notify_window);
  // Finishes the jobs given; the UI thread's events are served meanwhile, since a save waits for
  // the picture's tasks on that thread.
  ~CResizeWorker();
  CResizeWorker(const CResizeWorker&) = delete;
  CResizeWorker& operator=(const CResizeWorker&) = delete;

  void Start(const QString& target, UINT width, UINT height);
  bool IsBusy() const;

 private:
  struct Job {
    QString target;
    UINT width;
    UINT height;
  };
  void Run();

  HWND notify_window_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool running_ = false;
  bool stop_ = false;
  std::thread thread_;
};
