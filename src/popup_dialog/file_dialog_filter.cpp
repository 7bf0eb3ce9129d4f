/*
 * Parses the language files' pipe-separated filter text into entries of a description and its
 * patterns, and builds everything else on that parse. ToQtNameFilters turns each entry into Qt's
 * "description (patterns)" form. FilterExtension picks an entry's first plain extension, which
 * CompleteSaveAsPath appends to a typed save-as name whose format is not writable.
 * ProposedSaveAsName probes the file system for a free numbered ".jpg" name beside the current
 * picture.
 */
#include "popup_dialog/file_dialog_filter.h"

#include "app/language.h"
#include "basic_lib/paths.h"
#include "image/image_format.h"

#include <QFileInfo>

namespace file_dialog {

std::vector<FilterEntry> ParseFilter(const QString& text) {
  std::vector<FilterEntry> entries;
  const QStringList parts = text.split(QLatin1Char('|'));
  // Reads the parts two at a time, a description and then its patterns; an odd last part without a
  // partner is never read. "A|*.a||" splits into "A", "*.a", "", "": the second pair is empty and
  // ends the loop.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    if (description.isEmpty() && parts[i + 1].trimmed().isEmpty()) break;  // the closing "||"
    FilterEntry entry{description, {}};
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString trimmed = pattern.trimmed();
      if (!trimmed.isEmpty()) entry.patterns << trimmed;
    }
    if (!entry.patterns.isEmpty()) entries.push_back(std::move(entry));
  }
  return entries;
}

QStringList ToQtNameFilters(const QString& text, bool both_cases) {
  QStringList filters;
  for (const FilterEntry& entry : ParseFilter(text)) {
    QStringList patterns;
    for (const QString& pattern : entry.patterns) {
      patterns << pattern;
      const QString upper = pattern.toUpper();
      // The upper-case twin is added only when it differs, so "*.JPG" or "*.123" is not listed
      // twice; "*.jpg" gives "*.jpg *.JPG".
      if (both_cases && pattern.startsWith(QLatin1String("*.")) && upper != pattern) patterns << upper;
    }
    // Qt reads the patterns from the last parentheses: a description must not end in its own.
    QString description = entry.description;
    // "Pictures (all)" becomes "Pictures [all] (*.jpg ...)", so only the appended parentheses hold
    // patterns.
    description.replace(QLatin1Char('('), QLatin1Char('[')).replace(QLatin1Char(')'), QLatin1Char(']'));
    filters << description + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

QString FilterExtension(const QString& text, int index) {
  const std::vector<FilterEntry> entries = ParseFilter(text);
  if (index < 0 || std::size_t(index) >= entries.size()) return {};
  for (const QString& pattern : entries[std::size_t(index)].patterns) {
    if (!pattern.startsWith(QLatin1String("*."))) continue;
    const QString ext = pattern.mid(2);
    // Patterns with wildcards in the extension, such as "*.*" or "*.jp?", are skipped: "*.tiff"
    // yields "tiff".
    if (!ext.isEmpty() && !ext.contains(QLatin1Char('*')) && !ext.contains(QLatin1Char('?'))) return ext;
  }
  return {};
}

QString OpenFilter() { return GetLanguageString(QStringLiteral("FILE"), QStringLiteral("SUPPORT_FILE")); }

QString ProposedSaveAsName(const QString& current_path) {
  const QString ext = paths::Extension(current_path);
  const QString stem = current_path.left(current_path.size() - ext.size());
  QString name;
  // Stops at the first name for which neither a file nor a dangling link exists; when all are
  // taken, the loop ends with name still holding n = 99.
  for (int n = 1; n < 100; ++n) {
    name = stem + QStringLiteral("(%1).jpg").arg(n);
    const QFileInfo info(name);
    if (!info.exists() && !info.isSymLink()) break;
  }
  return name;
}

QString CompleteSaveAsPath(const QString& chosen, const QString& filter_text, int filter_index) {
  // An empty choice, or a name already in a writable format, comes back unchanged.
  if (chosen.isEmpty() || IsWritableFormat(GetImageFormat(chosen))) return chosen;
  const QString ext = FilterExtension(filter_text, filter_index);
  if (ext.isEmpty()) return chosen;
  // "photo." becomes "photo.png", not "photo..png".
  QString base = chosen;
  while (base.endsWith(QLatin1Char('.'))) base.chop(1);
  // A name made only of dots, or one ending in a folder separator, gets no extension and is
  // returned as chosen.
  if (base.isEmpty() || base.endsWith(QLatin1Char('/'))) return chosen;
  return base + QLatin1Char('.') + ext;
}

}  // namespace file_dialog
