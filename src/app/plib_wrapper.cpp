#include "app/plib_wrapper.h"

#include "app/log/my_log.h"
#include "basic_lib/named_mutex.h"
#include "basic_lib/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>

namespace {

std::mutex g_instance_lock;
std::unique_ptr<CPLibWrapper> g_instance;

constexpr const char* kTrayMutex = "Global\\VtTray-95745a12eeaa410d";
constexpr const char* kTrayUpgradeMutex = "VtTrayUpgradePrivilegeName-d7a77ee6517af62d";
constexpr const char* kTrayProgram = "VistraTray";

}  // namespace

CPLibWrapper& CPLibWrapper::Instance() {
  std::lock_guard<std::mutex> guard(g_instance_lock);
  if (!g_instance) g_instance = std::make_unique<CPLibWrapper>(paths::ProgramFolder());
  return *g_instance;
}

void CPLibWrapper::DestroyInstance() {
  std::lock_guard<std::mutex> guard(g_instance_lock);
  g_instance.reset();
}

CPLibWrapper::CPLibWrapper(const QString& program_folder) {
  const QString path = paths::WithTrailingSlash(program_folder) + QLatin1String(kModuleName);
  if (!paths::FileExists(path)) return;
  auto library = std::make_unique<QLibrary>(path);
  if (!library->load()) return;
  using Create = IPLibWrapper* (*)();
  const auto create = reinterpret_cast<Create>(library->resolve("CreatePLibWrapper"));
  IPLibWrapper* wrapper = create ? create() : nullptr;
  if (!wrapper) return;
  wrapper->Init(0, u"vistra", 0);
  wrapper_ = wrapper;
  library_ = std::move(library);
}

CPLibWrapper::~CPLibWrapper() {
  if (wrapper_) wrapper_->Release();
  wrapper_ = nullptr;
  // The library stays mapped: code of it may still run on threads of its own.
}

int CPLibWrapper::GetQuickIndex() { return wrapper_ ? wrapper_->GetQuickIndex() : 0; }

int CPLibWrapper::SetQuickIndex(int enabled) { return wrapper_ ? wrapper_->SetQuickIndex(enabled) : 0; }

bool CPLibWrapper::SendStatUrl(const QString& category, const QString& event) {
  return SendStatUrl(category, event, paths::ProgramFolder());
}

bool CPLibWrapper::SendStatUrl(const QString& category, const QString& event, const QString& program_folder) {
  if (category.isEmpty() || event.isEmpty()) return false;
  const QString folder = QDir::cleanPath(program_folder);
  const QString parent = QFileInfo(folder).absolutePath();
  // A missing library only means that nobody collects the events.
  for (const QString& candidate : {folder, parent}) {
    const QString path = paths::WithTrailingSlash(candidate) + QLatin1String(kModuleName);
    if (!paths::FileExists(path)) continue;
    QLibrary library(path);
    if (!library.load()) continue;
    using Send = int (*)(const char16_t*, const char16_t*);
    const auto send = reinterpret_cast<Send>(library.resolve("SendStatUrl"));
    if (!send) return false;
    return send(reinterpret_cast<const char16_t*>(category.utf16()),
                reinterpret_cast<const char16_t*>(event.utf16())) != 0;
  }
  return false;
}

bool LaunchTray(const QString& arguments) { return LaunchTray(arguments, paths::ProgramFolder()); }

bool LaunchTray(const QString& arguments, const QString& program_folder) {
  if (CNamedMutex::Exists(QString::fromLatin1(kTrayMutex)) ||
      CNamedMutex::Exists(QString::fromLatin1(kTrayUpgradeMutex)))
    return false;
  const QString program = paths::WithTrailingSlash(program_folder) + QLatin1String(kTrayProgram);
  if (!QFileInfo(program).isExecutable()) return false;
  const QStringList parts = QProcess::splitCommand(arguments + QStringLiteral(" --from=main"));
  const bool started = QProcess::startDetached(program, parts, paths::WithTrailingSlash(program_folder));
  if (!started) VLOG() << "cannot start " << program;
  return started;
}
