/*
 * Finds the companion association module and calls its four entry points, each through
 * WithEntryPoint: load from the path Path() builds, resolve by name, call once, unload. The folder
 * used for that path is shared state behind a mutex, so tests can redirect it while calls run on
 * other threads.
 */
#include "popup_dialog/assoc_module.h"

#include "basic_lib/paths.h"

#include <QLibrary>

#include <mutex>

namespace {

std::mutex g_folder_lock;
QString g_folder_override;

// Loads the module, resolves name and hands the function to call; false when either is missing.
template <typename Fn, typename Call>
bool WithEntryPoint(const char* name, Call&& call) {
  // Each call loads the module afresh and unloads it before returning, whether or not the name
  // resolved.
  QLibrary module(CAssocModule::Path());
  if (!module.load()) return false;
  const auto fn = reinterpret_cast<Fn>(module.resolve(name));
  if (fn) call(fn);
  module.unload();
  return fn != nullptr;
}

}  // namespace

QString CAssocModule::Path() {
  QString folder;
  {
    std::lock_guard<std::mutex> lock(g_folder_lock);
    folder = g_folder_override;
  }
  // An empty override, the default or one reset by SetFolderForTesting, falls back to the program
  // folder.
  if (folder.isEmpty()) folder = paths::ProgramFolder();
  return paths::WithTrailingSlash(folder) + QLatin1String(kFileName);
}

void CAssocModule::SetFolderForTesting(const QString& folder) {
  std::lock_guard<std::mutex> lock(g_folder_lock);
  g_folder_override = folder;
}

bool CAssocModule::SetDefaultImageViewer() {
  return WithEntryPoint<void (*)(std::int32_t)>("SetDefaultImageViewer", [](auto fn) { fn(0); });
}

bool CAssocModule::UnInstall() {
  return WithEntryPoint<void (*)(std::int32_t)>("UnInstall", [](auto fn) { fn(kCurrentUserRoot); });
}

bool CAssocModule::SetAssociation(const QString& choices) {
  // QString's buffer is zero-terminated UTF-16.
  return WithEntryPoint<void (*)(const char16_t*)>(
      "SetAssociation", [&](auto fn) { fn(reinterpret_cast<const char16_t*>(choices.utf16())); });
}

int CAssocModule::IsAssociationOK() {
  int result = 1;
  WithEntryPoint<std::int32_t (*)()>("IsAssociationOK", [&](auto fn) { result = fn(); });
  return result;
}
