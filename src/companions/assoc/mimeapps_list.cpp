/*
 * Edits the user's mimeapps.list as a list of raw lines, so only the entries being changed lose
 * their original text. SetText splits the bytes and remembers whether the file ended with a
 * newline; Text rejoins them the same way. FindEntry and FindEntries scan only the first "[Default
 * Applications]" section; SetDefault and RemoveDefault rewrite, merge or drop the matching lines
 * there and set changed_. Load and SetText reset changed_, so it reports edits made since the last
 * read.
 */
#include "mimeapps_list.h"

#include "basic_lib/file_ops.h"

#include <QFile>

namespace {

// Leading spaces are ignored; any line that then starts with "[" ends the current section.
bool IsSectionHeader(const QString& line) { return line.trimmed().startsWith(QLatin1Char('[')); }

// "mime=value" with the key compared as the file format does: exact, spaces around "=" allowed.
bool KeyOf(const QString& line, QString* key, QString* value) {
  const int eq = line.indexOf(QLatin1Char('='));
  // No "=" or "=" in the first column means no entry.
  if (eq <= 0) return false;
  *key = line.left(eq).trimmed();
  *value = line.mid(eq + 1).trimmed();
  return true;
}

QStringList SplitIds(const QString& value) {
  QStringList ids;
  // "a.desktop;;b.desktop ;" gives a.desktop and b.desktop: empty and blank parts are dropped.
  for (const QString& part : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString id = part.trimmed();
    if (!id.isEmpty()) ids << id;
  }
  return ids;
}

// Always ends with ";", so ids a and b become "a;b;".
QString JoinIds(const QStringList& ids) { return ids.join(QLatin1Char(';')) + QLatin1Char(';'); }

}  // namespace

bool CMimeAppsList::Load(const QString& path) {
  // Cleared first, so a failed read leaves an empty list rather than an earlier file's lines.
  SetText({});
  QFile file(path);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) return false;
  SetText(file.readAll());
  return true;
}

void CMimeAppsList::SetText(const QByteArray& bytes) {
  lines_.clear();
  final_newline_ = true;
  changed_ = false;
  const QString text = QString::fromUtf8(bytes);
  // "a\nb\n" splits to "a", "b", "" and the last empty piece is removed; "a\nb" keeps both lines
  // and final_newline_ false, so Text restores either form.
  if (text.isEmpty()) return;
  final_newline_ = text.endsWith(QLatin1Char('\n'));
  lines_ = text.split(QLatin1Char('\n'));
  if (final_newline_) lines_.removeLast();
}

QByteArray CMimeAppsList::Text() const {
  QString text = lines_.join(QLatin1Char('\n'));
  // An empty list gives empty bytes even though final_newline_ is true.
  if (final_newline_ && !lines_.isEmpty()) text += QLatin1Char('\n');
  return text.toUtf8();
}

bool CMimeAppsList::Save(const QString& path) const { return file_ops::ReplaceContents(path, Text()); }

int CMimeAppsList::FindEntry(const QString& mime, int* section_end) const {
  *section_end = -1;
  bool inside = false;
  int found = -1;
  for (int i = 0; i < lines_.size(); ++i) {
    const QString& line = lines_[i];
    if (IsSectionHeader(line)) {
      // The first header after the default section ends the scan, so a later "[Default
      // Applications]" is never searched.
      if (inside) return found;  // only the first default section counts
      inside = line.trimmed() == QLatin1String(kDefaultSection);
      if (inside) *section_end = i + 1;
      continue;
    }
    if (!inside) continue;
    // section_end follows the last non-blank line, so a new entry goes before blank lines that
    // separate the next section; with only a header it points right after the header.
    if (!line.trimmed().isEmpty()) *section_end = i + 1;
    QString key, value;
    // Only the first matching key is reported.
    if (found < 0 && KeyOf(line, &key, &value) && key == mime) found = i;
  }
  return found;
}

QList<int> CMimeAppsList::FindEntries(const QString& mime) const {
  QList<int> found;
  bool inside = false;
  for (int i = 0; i < lines_.size(); ++i) {
    const QString& line = lines_[i];
    if (IsSectionHeader(line)) {
      // Stops at the first header after the default section, matching FindEntry's scope.
      if (inside) break;
      inside = line.trimmed() == QLatin1String(kDefaultSection);
      continue;
    }
    QString key, value;
    if (inside && KeyOf(line, &key, &value) && key == mime) found << i;
  }
  return found;
}

QStringList CMimeAppsList::Defaults(const QString& mime) const {
  int end = -1;
  const int at = FindEntry(mime, &end);
  if (at < 0) return {};
  QString key, value;
  // at came from a line where KeyOf succeeded, so value is filled.
  KeyOf(lines_[at], &key, &value);
  return SplitIds(value);
}

void CMimeAppsList::SetDefault(const QString& mime, const QString& desktop_id) {
  int end = -1;
  const int at = FindEntry(mime, &end);
  const QList<int> all = FindEntries(mime);
  QStringList ids;
  // Ids from every duplicate line are merged in file order, each kept once: "a;b;" then "b;c;"
  // give a, b, c.
  for (int i : all) {
    QString key, value;
    KeyOf(lines_[i], &key, &value);
    for (const QString& id : SplitIds(value))
      if (!ids.contains(id)) ids << id;
  }
  // Nothing changes when a single line already names desktop_id first, so changed_ stays false.
  if (all.size() <= 1 && !ids.isEmpty() && ids.first() == desktop_id) return;
  ids.removeAll(desktop_id);
  ids.prepend(desktop_id);
  const QString line = mime + QLatin1Char('=') + JoinIds(ids);
  if (at >= 0) {
    // One line for the type: its later copies are folded into the first.
    for (int k = int(all.size()) - 1; k >= 1; --k) lines_.removeAt(all[k]);
    lines_[at] = line;
  } else if (end >= 0) {
    lines_.insert(end, line);
  } else {
    // With no default section, one is appended, after a blank separator line unless the file
    // already ends with one.
    if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty()) lines_ << QString();
    lines_ << QLatin1String(kDefaultSection) << line;
  }
  changed_ = true;
}

void CMimeAppsList::RemoveDefault(const QString& mime, const QString& desktop_id) {
  const QList<int> all = FindEntries(mime);
  // Walks backwards so that removing a line does not shift the indices still to visit.
  for (int k = int(all.size()) - 1; k >= 0; --k) {
    const int at = all[k];
    QString key, value;
    KeyOf(lines_[at], &key, &value);
    QStringList ids = SplitIds(value);
    // Lines that do not name desktop_id are left as written.
    if (!ids.removeAll(desktop_id)) continue;
    if (ids.isEmpty())
      lines_.removeAt(at);
    else
      lines_[at] = mime + QLatin1Char('=') + JoinIds(ids);
    changed_ = true;
  }
}
