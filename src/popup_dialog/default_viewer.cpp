/*
 * Carries out the default-viewer decisions: config fields are set and saved, the companion module
 * is called, and each change is announced to the tray program. CStartDefaultViewerCheck asks the
 * module on a worker thread while holding a named mutex. It then hands the answer back to the
 * starting thread through a queued call on its context object. The destructor joins the worker and
 * stores any result not yet delivered.
 */
#include "popup_dialog/default_viewer.h"

#include "app/app_config.h"
#include "basic_lib/message_window.h"
#include "basic_lib/named_mutex.h"
#include "basic_lib/paths.h"
#include "basic_lib/profile.h"
#include "image/image_format.h"
#include "ipc/ipc_message_mgr.h"
#include "popup_dialog/assoc_module.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>

#include <mutex>

namespace default_viewer {
namespace {

std::mutex g_sender_lock;
AssociationSender g_sender;

void SendAssociation(const QString& text, int flag) {
  AssociationSender sender;
  {
    std::lock_guard<std::mutex> lock(g_sender_lock);
    // The sender is copied under the lock and called outside it, so a test replacing it meanwhile
    // neither blocks nor races the call.
    sender = g_sender;
  }
  if (sender) {
    sender(text, flag);
    return;
  }
  // Nobody listening is normal (no tray program): the notice is simply lost.
  CIPCMessageMgr::Instance().Send(CIPCMessageMgr::MakeAssociationMessage(text, flag));
}

QStringList MimeTypesFor(const QString& ext) {
  static const QMimeDatabase db;
  QStringList result;
  // A dummy name carrying the extension lets the database match by file-name pattern. Several
  // patterns can give the same type, so names are de-duplicated, and the catch-all default type is
  // left out.
  for (const QMimeType& type : db.mimeTypesForFileName(QStringLiteral("a.") + ext))
    if (type.isValid() && !type.isDefault() && !result.contains(type.name())) result << type.name();
  return result;
}

// `xdg-mime query default mime`, or empty on any failure.
QString QueryDefault(const QString& mime) {
  QProcess process;
  process.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mime});
  // Bounded waits keep a stuck xdg-mime from hanging the caller: 5 s to start and 10 s to finish,
  // after which it is killed.
  if (!process.waitForStarted(5000)) return {};
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(1000);
    return {};
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

}  // namespace

QString UserAssocFile() { return paths::UserDataFolder() + QStringLiteral("user_assoc.ini"); }

void SetAssociationSenderForTesting(AssociationSender sender) {
  std::lock_guard<std::mutex> lock(g_sender_lock);
  g_sender = std::move(sender);
}

bool IsDefaultFor(const QString& ext) {
  const QString lower = ext.toLower();
  if (lower.isEmpty() || lower.contains(QLatin1Char('/'))) return false;
  const QStringList mimes = MimeTypesFor(lower);
  if (mimes.isEmpty()) return false;
  for (const QString& mime : mimes)
    if (QueryDefault(mime) != QLatin1String(kDesktopId)) return false;
  return true;
}

void SetDefaultViewer(CAppConfig& config, int flag) {
  config.user_set_default_viewer = flag;
  config.Save();
  if (flag)
    CAssocModule::SetDefaultImageViewer();
  else
    CAssocModule::UnInstall();
  SendAssociation(QStringLiteral("open"), flag);
}

void OnDefaultViewerPrompt(CAppConfig& config, int result, bool notip) {
  if (notip) config.default_viewer_start_tip = 0;
  if (result != 1) return;
  QFile::remove(UserAssocFile());
  config.set_default_viewer = 1;
  config.Save();
  SetDefaultViewer(config, 1);
}

void CFileAssociationChoices::RecordTypeChoice(const QString& ext, bool ticked) {
  const QString lower = ext.toLower();
  if (lower.isEmpty()) return;
  QStringList group;
  // Any extension the format table reports as JPEG expands to all four JPEG names, so they are
  // always switched together.
  if (GetImageFormat(QStringLiteral("a.") + lower) == IMAGE_FORMAT_JPEG)
    group = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jfif"), QStringLiteral("jpe")};
  else
    group = {lower};
  QDir().mkpath(paths::UserDataFolder());
  for (const QString& one : group) {
    // A later toggle of the same name overwrites the earlier one, so only the last state per
    // extension is applied.
    pending_[one.toStdU16String()] = ticked ? 1 : 0;
    profile::WriteString(QStringLiteral("app"), one, ticked ? QStringLiteral("1") : QStringLiteral("x"),
                         UserAssocFile());
  }
  // The tray program hears the lowercased extension once, not each member of the group.
  SendAssociation(lower, ticked ? 1 : 0);
}

QString FormatTypeChoices(const CFileAssociationChoices::PendingMap& pending) {
  QString text;
  for (const auto& [ext, flag] : pending)
    text += QStringLiteral("|%1:%2|").arg(QString::fromStdU16String(ext)).arg(flag);
  return text;
}

void CFileAssociationChoices::ApplyTypeChoices() {
  if (pending_.empty()) return;
  // For example, {jpeg:1, png:0} becomes "|jpeg:1||png:0|". The map is cleared after the call even
  // when the module was missing.
  CAssocModule::SetAssociation(FormatTypeChoices(pending_));
  pending_.clear();
}

}  // namespace default_viewer

std::unique_ptr<CStartDefaultViewerCheck> CStartDefaultViewerCheck::Start(HWND main_window, CAppConfig& config) {
  std::unique_ptr<CNamedMutex> mutex = CNamedMutex::Create(QString::fromLatin1(default_viewer::kMutexName));
  // Wait(0) does not block: while another holder has the mutex, the check is skipped altogether.
  if (!mutex || !mutex->Wait(0)) return nullptr;

  std::unique_ptr<CStartDefaultViewerCheck> check(new CStartDefaultViewerCheck);
  check->main_window_ = main_window;
  check->config_ = &config;
  check->context_ = std::make_unique<QObject>();
  CStartDefaultViewerCheck* self = check.get();
  // The mutex goes with the worker and is released once the module has answered, so that an
  // installer or a second viewer cannot change the associations while we look at them.
  check->worker_ = std::thread([self, held = std::move(mutex)]() mutable {
    self->result_ = CAssocModule::IsAssociationOK();
    self->finished_ = true;
    held.reset();
    // The configuration belongs to the UI thread, so the result is stored there. The context
    // (and with it this event) lives until the worker has been joined.
    QMetaObject::invokeMethod(self->context_.get(), [self] { self->Deliver(true); }, Qt::QueuedConnection);
  });
  return check;
}

void CStartDefaultViewerCheck::Deliver(bool prompt) {
  if (delivered_) return;
  delivered_ = true;
  // delivered_ makes this run once, since both the queued call and the destructor can reach it.
  config_->set_default_viewer = result_;
  if (prompt && result_ == 0 && config_->default_viewer_start_tip)
    PostMessageW(main_window_, default_viewer::kPromptMessage, 0, 0);
}

void CStartDefaultViewerCheck::Join() {
  if (worker_.joinable()) worker_.join();
}

CStartDefaultViewerCheck::~CStartDefaultViewerCheck() {
  Join();
  // The result is stored only once the worker has set result_, and no prompt is posted from here.
  if (finished_) Deliver(false);
  // The context goes last, which discards a queued delivery that would otherwise reach a destroyed
  // check.
  context_.reset();
}
