/*
 * Finds the conversion module, loads it through QLibrary, resolves its ConvertImg export and calls
 * it with both paths as null-terminated UTF-16. Path decides which file EntryPoint loads, so a new
 * test folder makes the next conversion load from there.
 */
#include "popup_dialog/render_module.h"

#include "basic_lib/paths.h"

#include <QLibrary>

#include <cstdint>

namespace {

using ConvertImgFn = std::int32_t (*)(const char16_t*, const char16_t*, std::int32_t, std::int32_t);

QString g_folder_override;

// Resolved once per folder; a module found missing is looked for again next time (it may be
// installed meanwhile).
ConvertImgFn EntryPoint() {
  static QString loaded_path;
  static ConvertImgFn entry = nullptr;
  const QString path = CRenderModule::Path();
  // The cached entry is reused only while Path is unchanged. A failed load or resolve caches
  // nothing, so the next call tries again.
  if (entry && loaded_path == path) return entry;
  QLibrary module(path);
  if (!module.load()) return nullptr;
  const auto fn = reinterpret_cast<ConvertImgFn>(module.resolve("ConvertImg"));
  if (!fn) {
    // Unloaded when the export is missing. On success the QLibrary object goes out of scope
    // without unloading, so the module stays in memory.
    module.unload();
    return nullptr;
  }
  loaded_path = path;
  entry = fn;
  return entry;
}

}  // namespace

QString CRenderModule::Path() {
  const QString folder = g_folder_override.isEmpty() ? paths::ProgramFolder() : g_folder_override;
  return paths::WithTrailingSlash(folder) + QLatin1String(kFileName);
}

void CRenderModule::SetFolderForTesting(const QString& folder) { g_folder_override = folder; }

bool CRenderModule::ConvertImg(const QString& source, const QString& target, int quality, int orientation) {
  const ConvertImgFn fn = EntryPoint();
  if (!fn) return false;
  // Any nonzero result from the module counts as success.
  return fn(reinterpret_cast<const char16_t*>(source.utf16()), reinterpret_cast<const char16_t*>(target.utf16()),
            std::int32_t(quality), std::int32_t(orientation)) != 0;
}
