#include "main_window/convert_format.h"

#include "app/language.h"
#include "basic_lib/paths.h"

namespace convert_format {

namespace {

struct Target {
  const char* key;        // the extension, and the language key after "CONVERT_"
  const char* fallback;   // caption when the language file has none
  const char* group[4];   // the extensions that already are this format
};

const Target kTargets[] = {
    {"jpg", "JPEG (*.jpg)", {".jpg", ".jpeg", ".jfif", ".jpe"}},
    {"png", "PNG (*.png)", {".png"}},
    {"tiff", "TIFF (*.tiff)", {".tiff", ".tif"}},
    {"bmp", "BMP (*.bmp)", {".bmp", ".dib"}},
};

QString LowerExtension(const QString& path) { return paths::Extension(path).toLower(); }

}  // namespace

bool IsRefused(const QString& path) { return LowerExtension(path) == QLatin1String(".gif"); }

QStringList TargetEntries(const QString& path) {
  QStringList entries;
  if (IsRefused(path)) return entries;
  const QString ext = LowerExtension(path);
  for (const Target& t : kTargets) {
    bool same = false;
    for (const char* member : t.group)
      if (member && ext == QLatin1String(member)) same = true;
    if (same) continue;
    QString caption = GetLanguageString(QStringLiteral("MAIN_WINDOW"), QStringLiteral("CONVERT_") + QString::fromLatin1(t.key).toUpper());
    // A caption that would not lead back to its own extension is not used: the extension is read
    // from the chosen text.
    if (TargetExtension(caption) != QLatin1Char('.') + QString::fromLatin1(t.key)) caption = QString::fromLatin1(t.fallback);
    entries << caption;
  }
  return entries;
}

QString TargetExtension(const QString& entry) {
  const qsizetype dot = entry.indexOf(QLatin1Char('.'));
  if (dot < 0) return QString();
  const qsizetype close = entry.indexOf(QLatin1Char(')'), dot);
  if (close < 0) return QString();
  return entry.mid(dot, close - dot);
}

QString ReplaceExtension(const QString& path, const QString& extension) {
  const QString old = paths::Extension(path);
  return path.left(path.size() - old.size()) + extension;
}

}  // namespace convert_format
