#pragma once
// A picture about to be opened is opened and decoded at the size the window will show it on a
// worker, while the process does something else: the picture of the command line while the window
// and its skins are still being built, a handed-over picture while the request travels on to the
// window. The current-image holder takes the opened loader when it is asked for that path, and the
// reduced picture waits in the system cache's memory as the fit frame's source, so the layout
// finds it at once instead of starting a decode (and a thumbnail extraction) only then.
#include "image/wic_image_loader.h"

#include <QSize>
#include <QString>

#include <memory>
#include <mutex>
#include <thread>

class CThumbnailMemo;

class CPreparedOpen {
 public:
  CPreparedOpen() = default;
  ~CPreparedOpen();  // waits for the worker
  CPreparedOpen(const CPreparedOpen&) = delete;
  CPreparedOpen& operator=(const CPreparedOpen&) = delete;

  // Starts the worker for path with the picture reduced to fit within bound (never enlarged).
  // memo receives the reduced picture; it may be null (then only the loader is prepared). A
  // preparation nobody took is dropped first.
  void Start(const QString& path, QSize bound, std::shared_ptr<CThumbnailMemo> memo);
  // The prepared loader when path is the one being prepared (waiting for the worker), once; null
  // otherwise.
  WICImageLoaderPtr Take(const QString& path);
  // Whether a preparation is waiting to be taken.
  bool IsPending() const { return worker_.joinable(); }

  // The largest view the main window opens with on a work area of that size: the default placement
  // (the work area less a sixth on the left and right and a tenth at the top and bottom), or the
  // whole work area when that would be smaller than the window's minimum; less the title strip.
  static QSize ExpectedViewBound(QSize work_area);

 private:
  void Run(QString path, QSize bound, std::shared_ptr<CThumbnailMemo> memo);

  std::mutex lock_;
  std::thread worker_;
  QString path_;
  WICImageLoaderPtr loader_;
};
