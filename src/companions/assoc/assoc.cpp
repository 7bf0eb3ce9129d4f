// Entry points of Assoc.so, the viewer's companion that makes it the desktop's default image
// viewer: a "vistra.desktop" entry in the user's applications folder and the user's defaults in
// mimeapps.list, where xdg-mime and the desktops look them up. No exception leaves an entry point.
#include "assoc_types.h"
#include "basic_lib/file_ops.h"
#include "mimeapps_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <utility>
#include <vector>

namespace {

// The viewer lies beside this module.
QString ProgramPath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ProgramPath), &info) == 0 || !info.dli_fname) return {};
  const QFileInfo module(QFile::decodeName(info.dli_fname));
  return module.absoluteDir().absoluteFilePath(QStringLiteral("vistra"));
}

// Writes the desktop entry unless it already says the same.
bool InstallDesktopEntry() {
  const QString program = ProgramPath();
  if (program.isEmpty()) return false;
  const QByteArray text = assoc::DesktopEntryText(program).toUtf8();
  const QString path = assoc::DesktopEntryPath();
  QFile current(path);
  if (current.open(QIODevice::ReadOnly) && current.readAll() == text) return true;
  current.close();
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  return file_ops::ReplaceContents(path, text);
}

template <typename Edit>
bool EditMimeApps(Edit&& edit) {
  const QString path = assoc::MimeAppsListPath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Other programs of ours (another viewer, the settings dialog) edit the list too: one at a time,
  // each reading what the one before wrote.
  const file_ops::CFileLock lock(file_ops::ResolvedTarget(path));
  if (!lock.IsLocked()) return false;
  CMimeAppsList list;
  if (!list.Load(path)) return false;  // never replace a list we could not read
  std::forward<Edit>(edit)(list);
  if (!list.changed()) return true;
  return list.Save(path);
}

const QString kDesktopId = QString::fromLatin1(assoc::kDesktopId);

// One "ext:flag" item of the choice string; false for anything else.
bool ParseChoice(const QString& item, QString* ext, bool* on) {
  const int colon = item.indexOf(QLatin1Char(':'));
  if (colon <= 0 || colon != item.lastIndexOf(QLatin1Char(':'))) return false;
  const QString name = item.left(colon);
  const QString flag = item.mid(colon + 1);
  if (flag != QLatin1String("0") && flag != QLatin1String("1")) return false;
  if (name.size() > 16) return false;
  for (const QChar c : name)
    if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
      return false;
  *ext = name.toLower();
  *on = flag == QLatin1String("1");
  return true;
}

// A choice string is short (a few dozen types); anything longer than this is not ours.
constexpr int kMaxChoiceLength = 1 << 16;

}  // namespace

extern "C" {

// Makes the viewer the default for every type of the list the user has not unticked.
__attribute__((visibility("default"))) void SetDefaultImageViewer(int /*reserved*/) {
  try {
    if (!InstallDesktopEntry()) return;
    const QStringList unticked = assoc::UntickedTypes();
    EditMimeApps([&](CMimeAppsList& list) {
      for (const QString& ext : assoc::AssociationTypes()) {
        if (unticked.contains(ext)) continue;
        for (const QString& mime : assoc::MimeTypesFor(ext)) list.SetDefault(mime, kDesktopId);
      }
    });
  } catch (...) {
  }
}

// Withdraws the viewer from every default it holds; other applications' entries stay.
__attribute__((visibility("default"))) void UnInstall(int /*root*/) {
  try {
    const bool edited = EditMimeApps([](CMimeAppsList& list) {
      QStringList mimes;
      for (const QString& line : list.lines()) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.mid(eq + 1).contains(kDesktopId)) mimes << line.left(eq).trimmed();
      }
      for (const QString& mime : mimes) list.RemoveDefault(mime, kDesktopId);
    });
    // Without our defaults nothing refers to the entry any more.
    if (edited) QFile::remove(assoc::DesktopEntryPath());
  } catch (...) {
  }
}

// Non-zero when the entry is installed and every type the user has not unticked opens with it.
__attribute__((visibility("default"))) int IsAssociationOK() {
  try {
    if (!QFileInfo::exists(assoc::DesktopEntryPath())) return 0;
    CMimeAppsList list;
    if (!list.Load(assoc::MimeAppsListPath())) return 0;
    const QStringList unticked = assoc::UntickedTypes();
    for (const QString& ext : assoc::AssociationTypes()) {
      if (unticked.contains(ext)) continue;
      for (const QString& mime : assoc::MimeTypesFor(ext)) {
        const QStringList ids = list.Defaults(mime);
        if (ids.isEmpty() || ids.first() != kDesktopId) return 0;
      }
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

// Applies "|ext:flag||ext:flag|...": flag 1 makes the viewer the default for ext's MIME types,
// 0 withdraws it (only where the default is ours). Malformed items are skipped.
__attribute__((visibility("default"))) void SetAssociation(const char16_t* choices) {
  try {
    if (!choices) return;
    int length = 0;
    while (length < kMaxChoiceLength && choices[length]) ++length;
    if (length == kMaxChoiceLength) return;
    const QString text = QString::fromUtf16(choices, length);
    std::vector<std::pair<QString, bool>> items;
    for (const QString& item : text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
      QString ext;
      bool on = false;
      if (ParseChoice(item, &ext, &on)) items.emplace_back(ext, on);
    }
    if (items.empty()) return;
    bool any_on = false;
    for (const auto& [ext, on] : items) any_on = any_on || (on && !assoc::MimeTypesFor(ext).isEmpty());
    if (any_on && !InstallDesktopEntry()) return;
    EditMimeApps([&](CMimeAppsList& list) {
      for (const auto& [ext, on] : items) {
        for (const QString& mime : assoc::MimeTypesFor(ext)) {
          if (on)
            list.SetDefault(mime, kDesktopId);
          else
            list.RemoveDefault(mime, kDesktopId);
        }
      }
    });
  } catch (...) {
  }
}

}  // extern "C"
