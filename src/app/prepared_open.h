#pragma once
// A picture about to be opened is opened and decoded at the size the window will show it on a
// worker, while the process does something else: the picture of the command line while the
// framework connects to the display and the window and its skins are built, a handed-over picture
// while the request travels on to the window. The current-image holder takes the opened loader
// when it is asked for that path, and the reduced picture is put into the system cache's memory as
// the fit frame's source, so the layout finds it at once instead of starting a decode (and a
// thumbnail extraction) only then.
#include "image/wic_image_loader.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <mutex>
#include <thread>

class CThumbnailMemo;

class CPreparedOpen {
 public:
  CPreparedOpen() = default;
  ~CPreparedOpen();  // waits for the worker
  CPreparedOpen(const CPreparedOpen&) = delete;
  CPreparedOpen& operator=(const CPreparedOpen&) = delete;

  // Starts the worker for path with the picture reduced to fit within bound (never enlarged); an
  // empty bound prepares the loader only. A folder prepares its first picture in browsing order. A
  // preparation nobody took is dropped first. Needs no application object.
  void Start(const QString& path, QSize bound);
  // When path is the picture being prepared: waits for the worker, puts the reduced picture into
  // memo (when given) and returns the loader, once. Null otherwise (at once, unless a folder's
  // first picture is still being looked for).
  WICImageLoaderPtr Take(const QString& path, CThumbnailMemo* memo);
  // Whether a preparation is waiting to be taken.
  bool IsPending() const { return worker_.joinable(); }
  const QString& Path() const { return path_; }

  // The image view of a main window placed by the default rule on a work area of that size: the
  // work area less a sixth on the left and right and a tenth at the top and bottom (the whole work
  // area when that would be under the window's minimum of 700 x 500), less the title strip and the
  // toolbar band, and less the view margin on the left, right and bottom while the toolbar is at
  // the top.
  static QSize ExpectedViewBound(QSize work_area, bool toolbar_at_bottom, int view_margin);

  // The first picture of folder in browsing order (the logical order of the names of its picture
  // files); empty when it holds none.
  static QString FirstPictureOf(const QString& folder);

 private:
  void Run(QString path, QSize bound);

  std::mutex lock_;
  std::thread worker_;
  QString path_;
  bool path_is_folder_ = false;
  QString picture_;  // the picture prepared (written by the worker for a folder)
  WICImageLoaderPtr loader_;
  QImage reduced_;
  qint64 stamp_modified_ms_ = -1;
  qint64 stamp_size_ = -1;
};
