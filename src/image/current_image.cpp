#include "image/current_image.h"

#include "basic_lib/startup_trace.h"

#include "app/app_config.h"
#include "app/language.h"
#include "app/log/my_log.h"
#include "basic_lib/file_ops.h"
#include "basic_lib/message_window.h"
#include "basic_lib/paths.h"
#include "basic_lib/printing.h"
#include "basic_lib/system_info.h"
#include "image/image_encoder.h"
#include "image/image_format.h"
#include "imaging/factory.h"
#include "view_render/async_task_queue.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QPrinter>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <condition_variable>

namespace {

constexpr int kRotateQuality = 95;
constexpr int kCopyQuality = 90;
// To the holder's own window: the save thread finished a save.
constexpr UINT kSavesDoneMessage = WM_APP + 1;

std::mutex g_hook_lock;
CCurrentImage::MessageHook g_message_hook;
CCurrentImage::PreparedLoaderSource g_prepared_source;

void ShowWarningBox(const QString& text) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  QWidget* parent = QApplication::activeWindow();
  QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
  box.exec();
}

SIZE UprightSize(const WICImageLoaderPtr& loader) { return loader ? loader->GetSize() : SIZE{0, 0}; }

}  // namespace

// One automatic save of a turn: what the UI thread copied when it was queued, and what the save
// thread made of it.
struct CCurrentImage::RotateSave {
  WICImageLoaderPtr loader;  // a copy of its own, turned as the user left it
  QString path;
  int orientation = 0;
  bool jpeg = false;
  std::uint64_t generation = 0;
  EncodeFunction encode;
  // Results, read on the UI thread after the save thread handed the save over.
  bool tagged = false;
  bool encoded = false;
  // The temporary beside the file that the encode wrote; committed or dropped on the UI thread.
  std::unique_ptr<file_ops::CReplaceFile> write;
};

CCurrentImage& CCurrentImage::Instance() {
  static CCurrentImage instance;
  return instance;
}

CCurrentImage::CCurrentImage() : encode_(image_encoder::Save), owner_context_(std::make_unique<QObject>()) {}

CCurrentImage::~CCurrentImage() {
  // Whoever watched is gone by now; the saves below still finish.
  observer_ = nullptr;
  WaitForPrint();
  WaitForWallpaper();
  WaitForSaves();
  {
    std::lock_guard<std::mutex> guard(save_lock_);
    save_stop_ = true;
  }
  save_wake_.notify_all();
  if (save_thread_.joinable()) save_thread_.join();
  if (save_window_) DestroyWindow(save_window_);
  queue_.reset();
}

void CCurrentImage::SetEncoder(EncodeFunction encode) { encode_ = encode ? std::move(encode) : image_encoder::Save; }

void CCurrentImage::SetPreparedLoaderSource(PreparedLoaderSource source) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_prepared_source = std::move(source);
}

void CCurrentImage::SetMessageHook(MessageHook hook) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_message_hook = std::move(hook);
}

void CCurrentImage::ShowSaveError() {
  const QString text = GetLanguageString(QStringLiteral("FILE"), QStringLiteral("SAVE_ERROR"));
  MessageHook hook;
  {
    std::lock_guard<std::mutex> guard(g_hook_lock);
    hook = g_message_hook;
  }
  if (hook) {
    hook(text);
  } else {
    ShowWarningBox(text);
  }
}

QString CCurrentImage::TempFolder() {
  const QString folder = paths::UserDataFolder() + QStringLiteral("temp/");
  QDir().mkpath(folder);
  return folder;
}

CAsyncTaskQueue& CCurrentImage::GetTaskQueue() {
  if (!queue_) queue_ = std::make_unique<CAsyncTaskQueue>();
  return *queue_;
}

QString CCurrentImage::GetPath() const {
  std::lock_guard<std::mutex> guard(lock_);
  return path_;
}

WICImageLoaderPtr CCurrentImage::GetLoader() const {
  std::lock_guard<std::mutex> guard(lock_);
  return loader_;
}

void CCurrentImage::Open(const QString& path) {
  if (queue_) queue_->CancelAll();
  {
    std::lock_guard<std::mutex> guard(lock_);
    path_ = path;
    loader_.reset();
  }
  preview_flag_ = 0;
  preview_.reset();
  PreparedLoaderSource prepared;
  {
    std::lock_guard<std::mutex> guard(g_hook_lock);
    prepared = g_prepared_source;
  }
  WICImageLoaderPtr loader = prepared ? prepared(path) : nullptr;
  if (!loader && paths::FileExists(path)) loader = CWICImageLoader::OpenImageFile(path);
  startup_trace::Mark("picture loader in hand");
  {
    std::lock_guard<std::mutex> guard(lock_);
    loader_ = loader;
  }
  if (observer_) observer_->OnCurrentImageOpened(path, loader ? loader->GetMetadata() : ImageMetadata(), UprightSize(loader));
  startup_trace::Mark("picture opened (window told)");
}

void CCurrentImage::Close() {
  if (queue_) queue_->CancelAll();
  preview_flag_ = 0;
  preview_.reset();
  {
    std::lock_guard<std::mutex> guard(lock_);
    loader_.reset();
  }
  // Deleting a queue waits for its running task: such a queue is kept (the next Open uses it) and
  // its cancelled task ends on its own.
  if (queue_ && queue_->GetRunningCount() == 0) queue_.reset();
}

void CCurrentImage::CapturePreview(const QImage& displayed) {
  preview_flag_ = 1;
  if (displayed.isNull()) return;
  UINT held_width = 0, held_height = 0;
  if (preview_ && FAILED(preview_->GetSize(&held_width, &held_height))) held_width = 0;
  if (preview_ && held_width >= UINT(displayed.width())) return;
  // The displayed bitmap is premultiplied BGRA over the canvas; its alpha byte carries nothing.
  const QImage pixels = displayed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  imaging::BitmapPtr bitmap;
  if (SUCCEEDED(imaging::ImagingFactory::Instance().CreateBitmapFromMemory(
          UINT(pixels.width()), UINT(pixels.height()), imaging::PixelFormat::BGR32, UINT(pixels.bytesPerLine()),
          UINT(pixels.sizeInBytes()), pixels.constBits(), &bitmap))) {
    preview_ = bitmap;
  }
}

void CCurrentImage::WaitForTasks() {
  if (QThread::currentThread() != owner_context_->thread()) {
    // The queue and its window belong to the UI thread; a worker asks that thread to wait.
    QMetaObject::invokeMethod(owner_context_.get(), [this] { WaitForTasks(); }, Qt::BlockingQueuedConnection);
    return;
  }
  GetTaskQueue().WaitAll();
}

bool CCurrentImage::CopyToClipboard() {
  const WICImageLoaderPtr loader = GetLoader();
  WaitForTasks();
  return loader && loader->CopyToClipboard(GetPath());
}

bool CCurrentImage::Encode(const CWICImageLoader& loader, const QString& path, int quality) {
  return encode_ && encode_(loader, path, quality);
}

bool CCurrentImage::IsCurrentFile(const QString& path, const QString& target) const {
  if (path.isEmpty() || target.isEmpty()) return false;
  if (path == target) return true;
  // The same file under another spelling (a link, "..", a relative path) is still the current file.
  const QString a = QFileInfo(path).canonicalFilePath();
  return !a.isEmpty() && a == QFileInfo(target).canonicalFilePath();
}

bool CCurrentImage::SaveLoader(const WICImageLoaderPtr& loader, const QString& current_path, const QString& target,
                               int quality) {
  const bool is_current = IsCurrentFile(current_path, target);
  // What a failed encode left in the temporary goes with it; the target is never touched then.
  file_ops::CReplaceFile file(target);
  bool ok = file.IsOpen() && Encode(*loader, file.TempPath(), quality);
  if (ok) {
    // A rename does not need the file released, but the reopen below must read the new file.
    if (is_current) loader->Close();
    ok = file.Commit();
    if (is_current) loader->Load(current_path);
  }
  if (!ok) VLOG() << "Save failed:" << target;
  return ok;
}

bool CCurrentImage::SaveAs(const QString& target, int quality) {
  if (!GetLoader()) return false;
  // A turn still being saved reads the file by name: it is written first. The user asked to wait.
  if (IsCurrentFile(GetPath(), target)) WaitForSaves();
  const WICImageLoaderPtr loader = GetLoader();
  if (!loader) return false;
  WaitForTasks();
  const bool ok = SaveLoader(loader, GetPath(), target, quality);
  if (!ok) ShowSaveError();
  return ok;
}

bool CCurrentImage::SaveResized(const QString& target, UINT width, UINT height, bool* was_current, HWND notify_window) {
  bool current = false;
  bool ok = false;
  std::unique_lock<std::mutex> guard(lock_);
  const QString path = path_;
  const WICImageLoaderPtr loader = loader_;
  guard.unlock();
  if (loader && width > 0 && height > 0) {
    // The UI thread closes, reloads and turns its loader in place (a save over the open file, a
    // rotation), so a worker never reads it: a copy of what the scaling needs is made there, with
    // the wait for the tasks and the JPEG quality, which belong to that thread too. The copy comes
    // back under a lock of ours, since Qt's own hand-over is invisible to the thread sanitizer.
    struct Handover {
      std::mutex lock;
      std::condition_variable finished_cv;
      bool finished = false;
      int quality = 0;
      WICImageLoaderPtr picture;
    };
    // Ends the wait when the last copy of the call goes, whether it ran or was dropped with its receiver.
    struct Finisher {
      std::shared_ptr<Handover> handover;
      ~Finisher() {
        {
          std::lock_guard<std::mutex> finish(handover->lock);
          handover->finished = true;
        }
        handover->finished_cv.notify_all();
      }
    };
    const auto handover = std::make_shared<Handover>();
    {
      const auto finisher = std::make_shared<Finisher>();
      finisher->handover = handover;
      auto prepare = [this, loader, path, target, finisher] {
        WICImageLoaderPtr source = loader;
        if (IsCurrentFile(path, target)) {
          // A turn still being saved would be renamed over the resized file afterwards and undo it:
          // it is written first, and the file then holds the turn the user sees.
          WaitForSaves();
          source = GetLoader();
        }
        WaitForTasks();
        WICImageLoaderPtr picture;
        if (source && source->GetSource()) {
          // No decoder behind it: it shares the decoded frame, which readers only read.
          picture = std::make_shared<CWICImageLoader>(source->GetSource(), source->GetColorContext());
          picture->GetMetadata() = source->GetMetadata();
        }
        std::lock_guard<std::mutex> hand(finisher->handover->lock);
        finisher->handover->quality = CAppConfig::Instance().save_jpeg_quality;
        finisher->handover->picture = std::move(picture);
      };
      if (QThread::currentThread() == owner_context_->thread()) {
        prepare();
      } else {
        QMetaObject::invokeMethod(owner_context_.get(), std::move(prepare), Qt::QueuedConnection);
      }
    }
    std::unique_lock<std::mutex> wait(handover->lock);
    handover->finished_cv.wait(wait, [&] { return handover->finished; });
    const int quality = handover->quality;
    const WICImageLoaderPtr picture = std::move(handover->picture);
    wait.unlock();
    imaging::BitmapSourcePtr scaled = picture ? picture->GetScaledBitmap(width, height) : nullptr;
    UINT scaled_w = 0, scaled_h = 0;
    if (scaled && (FAILED(scaled->GetSize(&scaled_w, &scaled_h)) || scaled_w != width || scaled_h != height)) {
      // The loader hands back the unscaled picture when scaling fails (a size beyond the memory
      // budget): saving that would report a resize that did not happen.
      VLOG() << "resize to " << width << "x" << height << " failed, nothing saved";
      scaled.reset();
    }
    if (scaled) {
      current = IsCurrentFile(path, target);
      // No decoder behind it: no metadata blocks are copied and the pixels are already upright.
      const auto resized = std::make_shared<CWICImageLoader>(scaled, picture->GetColorContext());
      // The current picture's loader is not touched here: the replace is a rename, and the
      // receiver of the notice reopens the file on its own thread.
      ok = SaveLoader(resized, QString(), target, quality);
    }
  }
  if (was_current) *was_current = current;
  if (notify_window) PostMessageW(notify_window, WM_RESIZE_SAVE_DONE, WPARAM(ok ? 1 : 0), LPARAM(current ? 1 : 0));
  return ok;
}

void CCurrentImage::ReportSize(const WICImageLoaderPtr& loader) {
  if (observer_) observer_->OnCurrentImageSizeChanged(UprightSize(loader));
}

void CCurrentImage::Rotate(bool clockwise) {
  const WICImageLoaderPtr loader = GetLoader();
  if (!loader) return;
  if (preview_) {
    imaging::ImagingFactory& factory = imaging::ImagingFactory::Instance();
    imaging::BitmapSourcePtr turned;
    imaging::BitmapPtr kept;
    const UINT transform = clockwise ? imaging::WICBitmapTransformRotate90 : imaging::WICBitmapTransformRotate270;
    if (SUCCEEDED(factory.CreateBitmapFlipRotator(preview_, transform, &turned)) &&
        SUCCEEDED(factory.CreateBitmapFromSource(turned, &kept))) {
      preview_ = kept;
    } else {
      // A preview that no longer matches the picture must not be painted.
      preview_.reset();
    }
  }
  // Pool tasks may be reading the loader: it is replaced, never changed under them.
  const WICImageLoaderPtr turned = loader->Turned(clockwise);
  if (!turned) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    loader_ = turned;
  }
  const QString path = GetPath();
  const int format = GetImageFormat(path);
  if (CAppConfig::Instance().rotate_auto_save && IsWritableFormat(format)) QueueRotateSave(turned, path, format);
  ReportSize(turned);
}

void CCurrentImage::QueueRotateSave(const WICImageLoaderPtr& loader, const QString& path, int format) {
  auto save = std::make_shared<RotateSave>();
  // A copy of its own: a save-as of the current file reloads the holder's loader in place.
  save->loader = loader->Copy();
  if (!save->loader) return;
  save->path = path;
  save->orientation = loader->GetMetadata().orientation;
  save->jpeg = system_info::IsWindows8OrLater() && format == IMAGE_FORMAT_JPEG;
  save->encode = encode_;
  {
    std::lock_guard<std::mutex> guard(save_lock_);
    save->generation = ++save_generation_;
    saves_waiting_.push_back(save);
    if (!save_thread_.joinable()) {
      // Finished saves are announced through a window of this thread, as pool tasks do theirs.
      if (!save_window_) {
        save_window_ = CreateMessageWindow(QStringLiteral("vistra_rotate_save"), QString(),
                                           [this](UINT message, WPARAM, LPARAM) -> LRESULT {
                                             if (message == kSavesDoneMessage) FinishSaves();
                                             return 0;
                                           });
      }
      save_thread_ = std::thread([this] { RunSaves(); });
    }
  }
  save_wake_.notify_one();
}

void CCurrentImage::RunSaves() {
  std::unique_lock<std::mutex> guard(save_lock_);
  for (;;) {
    save_wake_.wait(guard, [this] { return save_stop_ || !saves_waiting_.empty(); });
    if (saves_waiting_.empty()) return;
    const std::shared_ptr<RotateSave> save = saves_waiting_.front();
    saves_waiting_.pop_front();
    // A later turn of the same file was queued already: that one writes what the user sees.
    const bool superseded = save->generation != save_generation_;
    save_running_ = true;
    guard.unlock();
    try {
      if (!superseded) {
        save->tagged = save->jpeg && image_encoder::WriteOrientationTag(save->path, save->orientation);
        if (!save->tagged) {
          // Beside the file, so the commit is one rename; the file itself stays as it is until then.
          save->write = std::make_unique<file_ops::CReplaceFile>(save->path);
          save->encoded = save->write->IsOpen() && save->encode &&
                          save->encode(*save->loader, save->write->TempPath(), kRotateQuality);
        }
      }
    } catch (...) {
      save->encoded = false;
    }
    save->loader.reset();
    guard.lock();
    save_running_ = false;
    saves_done_.push_back(save);
    save_idle_.notify_all();
    guard.unlock();
    PostMessageW(save_window_, kSavesDoneMessage, 0, 0);
    guard.lock();
  }
}

bool CCurrentImage::IsSaving() const {
  std::lock_guard<std::mutex> guard(save_lock_);
  return save_running_ || !saves_waiting_.empty() || !saves_done_.empty();
}

void CCurrentImage::WaitForSaves() {
  {
    std::unique_lock<std::mutex> guard(save_lock_);
    save_idle_.wait(guard, [this] { return !save_running_ && saves_waiting_.empty(); });
  }
  FinishSaves();
}

void CCurrentImage::FinishSaves() {
  for (;;) {
    std::shared_ptr<RotateSave> save;
    {
      std::lock_guard<std::mutex> guard(save_lock_);
      if (saves_done_.empty()) return;
      save = saves_done_.front();
      saves_done_.pop_front();
    }
    FinishSave(*save);
  }
}

void CCurrentImage::FinishSave(RotateSave& save) {
  std::uint64_t newest = 0;
  {
    std::lock_guard<std::mutex> guard(save_lock_);
    newest = save_generation_;
  }
  const bool written = save.tagged || save.encoded;
  if (save.generation != newest || !written) {
    // What an older or failed encode left beside the file is litter; the file itself is untouched.
    if (save.write) save.write->Discard();
    if (save.generation == newest) {
      VLOG() << "Save failed:" << save.path;
      ShowSaveError();
    }
    return;
  }
  if (save.tagged) return;  // the pixels are as they were: the loader still reads them right
  const bool current = IsCurrentFile(GetPath(), save.path);
  // The old loader reads the file by name and would turn the new pixels a second time: work
  // queued for it stops where it can.
  if (current && queue_) queue_->CancelAll();
  if (!save.write || !save.write->Commit()) {
    VLOG() << "Save failed:" << save.path;
    ShowSaveError();
    return;
  }
  if (!current) return;
  WICImageLoaderPtr reloaded = CWICImageLoader::OpenImageFile(GetPath());
  {
    std::lock_guard<std::mutex> guard(lock_);
    loader_ = reloaded;
  }
  ReportSize(reloaded);
}

bool CCurrentImage::Print() {
  const WICImageLoaderPtr loader = GetLoader();
  const QString path = GetPath();
  if (!loader || !paths::FileExists(path)) return false;
  QString print_path = path;
  if (!IsWritableFormat(GetImageFormat(path))) {
    print_path = TempFolder() + QStringLiteral("tempprint.jpg");
    if (!SaveAs(print_path, kCopyQuality)) return false;
  }
  std::unique_ptr<QPrinter> printer = printing::AskPrinter(QApplication::activeWindow());
  if (!printer) return false;
  WaitForPrint();
  // The dialog needs the UI thread; decoding and drawing the page do not.
  print_thread_ = std::thread([print_path, printer = std::move(printer)]() mutable {
    if (!printing::PrintImageFile(print_path, *printer)) VLOG() << "Print failed:" << print_path;
  });
  return true;
}

void CCurrentImage::WaitForPrint() {
  if (print_thread_.joinable()) print_thread_.join();
}

bool CCurrentImage::SetAsWallpaper(HWND notify_window) {
  const WICImageLoaderPtr loader = GetLoader();
  if (!loader) return false;
  if (wallpaper_busy_.load()) {
    VLOG() << "SetWallpaper failed,result:busy";
    return false;
  }
  if (wallpaper_thread_.joinable()) wallpaper_thread_.join();  // finished: it cleared the flag
  // The copy keeps what the user sees even if the holder moves on meanwhile.
  const WICImageLoaderPtr copy = loader->Copy();
  if (!copy) return false;
  const QString wallpaper = TempFolder() + QStringLiteral("wallpaper.jpg");
  wallpaper_busy_.store(true);
  // The encode and the desktop's tools (each allowed seconds) run off the UI thread.
  wallpaper_thread_ = std::thread([this, copy, wallpaper, notify_window, encode = encode_] {
    shell::WallpaperMethod method = shell::WallpaperMethod::None;
    const imaging::BitmapSourcePtr upright = copy->GetUprightBitmap(false);
    if (!upright) {
      VLOG() << "SetWallpaper failed,result:no picture";
    } else if (!encode || !encode(CWICImageLoader(upright, copy->GetColorContext()), wallpaper, kCopyQuality)) {
      VLOG() << "SetWallpaper failed,result:save " << wallpaper;
    } else {
      method = shell::SetWallpaper(wallpaper, [](const QString& line) { VLOG() << line; });
    }
    wallpaper_method_.store(int(method));
    wallpaper_busy_.store(false);
    if (notify_window) PostMessageW(notify_window, WM_WALLPAPER_DONE, WPARAM(method), 0);
  });
  return true;
}

shell::WallpaperMethod CCurrentImage::WaitForWallpaper() {
  if (wallpaper_thread_.joinable()) wallpaper_thread_.join();
  return shell::WallpaperMethod(wallpaper_method_.load());
}
