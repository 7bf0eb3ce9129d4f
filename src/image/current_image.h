#pragma once
// The one owner of the file being viewed: its path, its loader, the task queue of its pre-render
// work and a preview that keeps a turned picture on screen until the view has re-rendered.
// Every write of the picture goes through here: the queue is waited for first, the picture is
// encoded into an exclusively created temporary file beside the target (file_ops::CReplaceFile),
// and one rename replaces the target, so a failed write never touches the file on disk.
//
// UI thread only, except SaveResized (any thread while the UI thread runs its event loop). Nothing
// here keeps the UI thread waiting for an encoder or a desktop tool: the re-encode of a rotation
// and the wallpaper run on threads of their own and report back through the event loop.
#include "basic_lib/shell.h"
#include "basic_lib/win_types.h"
#include "image/image_metadata.h"
#include "image/wic_image_loader.h"
#include "imaging/wic.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CAsyncTaskQueue;
class QObject;

// Posted to the window given to SaveResized: wParam = success, lParam = 1 when the current file
// was overwritten (the receiver reopens it).
constexpr UINT WM_RESIZE_SAVE_DONE = WM_APP + 0x205;
// Posted to the window given to SetAsWallpaper once the desktop was asked: wParam = the
// shell::WallpaperMethod that worked (None on failure).
constexpr UINT WM_WALLPAPER_DONE = WM_APP + 0x207;

// Told what is open, for the window title and the information views.
class ICurrentImageObserver {
 public:
  virtual ~ICurrentImageObserver() = default;
  // After Open: a missing or unreadable file comes with empty metadata and a size of 0 x 0.
  virtual void OnCurrentImageOpened(const QString& path, const ImageMetadata& metadata, SIZE size) = 0;
  // After a rotation, and again when its automatic save has replaced the file: the new upright
  // size. The loader may have been replaced: the view lays out again from GetLoader().
  virtual void OnCurrentImageSizeChanged(SIZE size) = 0;
};

class CCurrentImage {
 public:
  // Created on first use. The shutdown calls Close() while the application object still exists,
  // since the queue's window belongs to it.
  static CCurrentImage& Instance();

  CCurrentImage();
  // Waits for the queue's running tasks, a print job still drawing, the wallpaper and the
  // automatic saves (a turn the user made is not lost at exit).
  ~CCurrentImage();
  CCurrentImage(const CCurrentImage&) = delete;
  CCurrentImage& operator=(const CCurrentImage&) = delete;

  void SetObserver(ICurrentImageObserver* observer) { observer_ = observer; }

  // The picture encoder used by every write (tests inject failures here).
  using EncodeFunction = std::function<bool(const CWICImageLoader& loader, const QString& path, int quality)>;
  void SetEncoder(EncodeFunction encode);

  // Shows a failure to the user; the default is a warning box over the active window. Tests
  // capture the text instead.
  using MessageHook = std::function<void(const QString& text)>;
  static void SetMessageHook(MessageHook hook);

  // A loader made before the holder was asked for it: the picture named at start-up is opened and
  // decoded while the window is still being built. Open asks the source first; a null answer
  // makes Open read the file itself. The source answers each path at most once.
  using PreparedLoaderSource = std::function<WICImageLoaderPtr(const QString& path)>;
  static void SetPreparedLoaderSource(PreparedLoaderSource source);

  void Open(const QString& path);
  void Close();

  // The bitmap on screen just before a rotation; kept when wider than the one held.
  void CapturePreview(const QImage& displayed);
  bool CopyToClipboard();
  // False (and the "SAVE_ERROR" text shown) when the file could not be written.
  bool SaveAs(const QString& target, int quality);
  // The current picture scaled to width x height into target with the configured JPEG quality.
  // Posts WM_RESIZE_SAVE_DONE to notify_window when it is not 0. Does not show failures: the
  // receiver of the message does.
  bool SaveResized(const QString& target, UINT width, UINT height, bool* was_current, HWND notify_window = 0);
  // The loader is replaced by a turned copy at once (tasks still running keep the old one). With
  // "rotate_auto_save" the file follows on the save thread: the JPEG orientation tag in place, else
  // a re-encode that replaces the file and the loader when done. A later turn supersedes a save
  // not yet committed, so the file ends as the last turn left it.
  void Rotate(bool clockwise);
  // Blocks until the automatic saves queued so far are written and committed.
  void WaitForSaves();
  bool IsSaving() const;
  // False when nothing could be handed to the printer (no picture, cancelled dialog).
  bool Print();
  // Waits for a print job still drawing its page.
  void WaitForPrint();
  // Writes the wallpaper copy and hands it to the desktop on a thread of its own, then posts
  // WM_WALLPAPER_DONE to notify_window (when not 0). False when nothing was started (no picture,
  // or the previous request is still running).
  bool SetAsWallpaper(HWND notify_window = 0);
  // Waits for a wallpaper request still running; the method of the last one finished.
  shell::WallpaperMethod WaitForWallpaper();
  void WaitForTasks();

  // The queue of the current picture's pre-render tasks, made on first use.
  CAsyncTaskQueue& GetTaskQueue();
  QString GetPath() const;
  WICImageLoaderPtr GetLoader() const;
  bool HasPreview() const { return preview_flag_ != 0; }
  const imaging::BitmapSourcePtr& GetPreview() const { return preview_; }

  // The per-user temporary folder that holds the print and wallpaper copies.
  static QString TempFolder();

 private:
  struct RotateSave;
  bool SaveLoader(const WICImageLoaderPtr& loader, const QString& path, const QString& target, int quality);
  void QueueRotateSave(const WICImageLoaderPtr& loader, const QString& path, int format);
  void RunSaves();
  // UI thread: commits the saves the save thread has finished, in order.
  void FinishSaves();
  void FinishSave(RotateSave& save);
  bool Encode(const CWICImageLoader& loader, const QString& path, int quality);
  bool IsCurrentFile(const QString& path, const QString& target) const;
  void ReportSize(const WICImageLoaderPtr& loader);
  static void ShowSaveError();

  // Guards path_ and loader_, which SaveResized reads from its worker.
  mutable std::mutex lock_;
  QString path_;
  WICImageLoaderPtr loader_;
  std::unique_ptr<CAsyncTaskQueue> queue_;
  int preview_flag_ = 0;
  imaging::BitmapSourcePtr preview_;

  ICurrentImageObserver* observer_ = nullptr;
  EncodeFunction encode_;
  // Lives on the creating thread; SaveResized waits for the queue through it.
  std::unique_ptr<QObject> owner_context_;
  std::thread print_thread_;

  // The automatic saves: queued on the UI thread, run one at a time on save_thread_, committed on
  // the UI thread. Guarded by save_lock_.
  mutable std::mutex save_lock_;
  std::condition_variable save_idle_;
  std::condition_variable save_wake_;
  std::deque<std::shared_ptr<RotateSave>> saves_waiting_;
  std::deque<std::shared_ptr<RotateSave>> saves_done_;
  bool save_running_ = false;
  bool save_stop_ = false;
  // The newest save queued; an older one is not committed.
  std::uint64_t save_generation_ = 0;
  // Made on the UI thread before the save thread starts; the save thread posts to it.
  HWND save_window_ = 0;
  std::thread save_thread_;

  std::thread wallpaper_thread_;
  std::atomic<bool> wallpaper_busy_{false};
  std::atomic<int> wallpaper_method_{0};
};
