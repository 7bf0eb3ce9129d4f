#include "app/language.h"

#include "basic_lib/paths.h"
#include "basic_lib/profile.h"

#include <mutex>

namespace {

constexpr std::size_t kFileNameCapacity = 32;
constexpr std::size_t kShortBuffer = 256;
constexpr std::size_t kLongBuffer = 4096;
// A value this long may have been cut by the short buffer: read again with the long one.
constexpr qsizetype kRereadLength = 249;

std::mutex g_lock;
QString g_current_file = QStringLiteral("en.ini");

}  // namespace

QString LanguageFolder() { return paths::ProgramFolder() + QStringLiteral("lang/"); }

QString CurrentLanguageFile() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_current_file;
}

bool SetCurrentLanguageFile(const QString& file_name) {
  if (std::size_t(file_name.size()) >= kFileNameCapacity) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  g_current_file = file_name;
  return true;
}

QString GetLanguageString(const QString& section, const QString& key) {
  // The folder is not cached: tests (and tools) may move the program folder.
  const QString file = LanguageFolder() + CurrentLanguageFile();
  const QString missing = QStringLiteral("\n");
  const QString value = profile::GetString(section, key, missing, kShortBuffer, file);
  if (value == missing) return QString();
  if (value.size() < kRereadLength) return value;
  return profile::GetString(section, key, missing, kLongBuffer, file);
}

QString GetLanguageString(const QString& section, int key) { return GetLanguageString(section, QString::number(key)); }
