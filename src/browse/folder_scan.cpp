#include "browse/folder_scan.h"

#include "basic_lib/strings.h"
#include "image/image_format.h"

#include <QFile>
#include <QHash>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace folder_scan {
namespace {

enum class EntryKind { kOther, kFile, kDirectory };

EntryKind KindOf(int dir_fd, const dirent* entry) {
  switch (entry->d_type) {
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_REG:
      return EntryKind::kFile;
    case DT_LNK:
    case DT_UNKNOWN: {
      // Links count as what they point at, as the shell treats them.
      struct stat st {};
      if (::fstatat(dir_fd, entry->d_name, &st, 0) != 0) return EntryKind::kOther;
      if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
      if (S_ISREG(st.st_mode)) return EntryKind::kFile;
      return EntryKind::kOther;
    }
    default:
      return EntryKind::kOther;
  }
}

bool HasHighBytes(const char* name) {
  for (const char* p = name; *p; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return true;
  return false;
}

// A folder holds few distinct extensions; the format table need not be searched once per file.
class ExtensionFilter {
 public:
  bool Accepts(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    const QString ext = name.mid(dot);
    auto it = m_known.constFind(ext);
    if (it != m_known.constEnd()) return *it;
    const bool accepted = IsImageName(name);
    m_known.insert(ext, accepted);
    return accepted;
  }

 private:
  QHash<QString, bool> m_known;
};

}  // namespace

bool IsImageName(const QString& name) { return GetImageFormat(name) != IMAGE_FORMAT_NONE; }

void ListFolder(const QString& folder, const std::atomic<int>& stop, FolderScanResult& result) {
  const QByteArray native = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
  DIR* dir = ::opendir(native.constData());
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  ExtensionFilter filter;
  while (stop.load(std::memory_order_relaxed) == 0) {
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const QString name = QFile::decodeName(entry->d_name);
    if (HasHighBytes(entry->d_name) && QFile::encodeName(name) != QByteArray(entry->d_name)) continue;
    if (entry->d_type == DT_REG) {
      // The common case needs no stat call.
      if (filter.Accepts(name)) result.names.push_back(name);
      continue;
    }
    const EntryKind kind = KindOf(dir_fd, entry);
    if (kind == EntryKind::kDirectory)
      result.directories.insert(name);
    else if (kind == EntryKind::kFile && filter.Accepts(name))
      result.names.push_back(name);
  }
  ::closedir(dir);
}

void SortLogical(std::deque<QString>& names) {
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int logical = strings::CompareLogical(a, b);
    if (logical != 0) return logical < 0;
    return a < b;
  });
}

int FindName(const std::deque<QString>& names, const QString& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  for (size_t i = 0; i < names.size(); ++i)
    if (strings::CompareNoCase(names[i], name) == 0) return static_cast<int>(i);
  return -1;
}

void MergeViewOrder(const std::deque<QString>& view_names, const QString& current, FolderScanResult& result) {
  std::deque<QString> merged;
  for (const QString& name : view_names) {
    if (result.directories.count(name) == 0 && IsImageName(name)) merged.push_back(name);
  }
  const int in_view = FindName(merged, current);
  if (in_view >= 0) {
    result.names.swap(merged);
    result.index = in_view;
    return;
  }
  result.index = FindName(result.names, current);
}

}  // namespace folder_scan
