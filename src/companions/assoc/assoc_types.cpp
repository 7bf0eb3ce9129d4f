/*
 * Decides which image types the viewer offers to associate, maps each extension to MIME types
 * through Qt's shared MIME database, and builds the per-user XDG paths and the desktop entry text.
 * AllMimeTypes and DesktopEntryMimeTypes walk the extension lists in order through MimeTypesFor
 * and keep only the first copy of each MIME type. Every path goes through BaseFolder, which reads
 * an XDG variable or falls back under the home folder. DesktopEntryText quotes the program with
 * ExecArgument and lists DesktopEntryMimeTypes. UntickedTypes reads the viewer's own choice file
 * line by line.
 */
#include "assoc_types.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>

namespace assoc {
namespace {

// Relative or empty values are ignored, as the XDG rules require; with XDG_CONFIG_HOME="cfg" the
// base is home + "/.config". cleanPath drops doubled and trailing separators, so the suffixes the
// callers append always join with a single "/".
QString BaseFolder(const char* variable, const char* fallback) {
  QString base = qEnvironmentVariable(variable);
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QLatin1String(fallback);
  return QDir::cleanPath(base);
}

// Desktop entry strings escape backslashes and line breaks; Exec arguments are quoted when they
// hold characters the format reserves.
QString ExecArgument(const QString& program) {
  // The whole program is quoted as soon as any one of these characters appears anywhere in it.
  static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
  bool quote = false;
  for (const QChar c : program) quote = quote || reserved.contains(c);
  QString text = program;
  if (quote) {
    // Inside the double quotes, backslash, quote, backtick and dollar each take a backslash in
    // front, backslash first so the added ones are not escaped again.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""))
        .replace(QLatin1Char('`'), QLatin1String("\\`"))
        .replace(QLatin1Char('$'), QLatin1String("\\$"));
    text = QLatin1Char('"') + text + QLatin1Char('"');
  }
  // "%" starts field codes such as the %F appended by DesktopEntryText, so a literal one is
  // doubled.
  text.replace(QLatin1Char('%'), QLatin1String("%%"));
  // The second escaping is the desktop entry string level, applied to the already quoted text:
  // program a\b c becomes "a\\b c" in quotes, then "a\\\\b c" in the file, four backslashes for
  // the one.
  return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
}

}  // namespace

const QStringList& AssociationTypes() {
  static const QStringList types = {
      QStringLiteral("jpg"), QStringLiteral("gif"), QStringLiteral("png"), QStringLiteral("bmp"),
      QStringLiteral("tiff"), QStringLiteral("ico"), QStringLiteral("webp"), QStringLiteral("tga"),
      QStringLiteral("psd"), QStringLiteral("jp2"), QStringLiteral("pcx"), QStringLiteral("raw"),
      QStringLiteral("g3"), QStringLiteral("dds"), QStringLiteral("cut"), QStringLiteral("xbm"),
      QStringLiteral("xpm"), QStringLiteral("wmf"), QStringLiteral("pfm"), QStringLiteral("pcd"),
      QStringLiteral("j2k"), QStringLiteral("hdr"), QStringLiteral("sgi"), QStringLiteral("exr")};
  return types;
}

// The fake name "a." plus the lowercased extension lets the database match its filename globs;
// "PNG" and "png" give the same answer. The default type is skipped, so an unknown extension
// yields an empty list.
QStringList MimeTypesFor(const QString& ext) {
  if (ext.isEmpty()) return {};
  static const QMimeDatabase db;
  QStringList result;
  for (const QMimeType& type : db.mimeTypesForFileName(QStringLiteral("a.") + ext.toLower())) {
    if (type.isValid() && !type.isDefault() && !result.contains(type.name())) result << type.name();
  }
  return result;
}

// Order follows AssociationTypes; a MIME type shared by two extensions appears once, at its first
// position.
QStringList AllMimeTypes() {
  QStringList all;
  for (const QString& ext : AssociationTypes())
    for (const QString& mime : MimeTypesFor(ext))
      if (!all.contains(mime)) all << mime;
  return all;
}

const QStringList& DesktopOnlyTypes() {
  static const QStringList types = {
      QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("avif"), QStringLiteral("avifs"),
      QStringLiteral("jxl"),  QStringLiteral("apng"), QStringLiteral("cr2"),  QStringLiteral("cr3"),
      QStringLiteral("nef"),  QStringLiteral("arw"),  QStringLiteral("dng"),  QStringLiteral("raf"),
      QStringLiteral("orf"),  QStringLiteral("rw2")};
  return types;
}

// Desktop-only MIME types are appended after every association type's, skipping any already
// listed.
QStringList DesktopEntryMimeTypes() {
  QStringList all = AllMimeTypes();
  for (const QString& ext : DesktopOnlyTypes())
    for (const QString& mime : MimeTypesFor(ext))
      if (!all.contains(mime)) all << mime;
  return all;
}

QString MimeAppsListPath() { return BaseFolder("XDG_CONFIG_HOME", "/.config") + QStringLiteral("/mimeapps.list"); }

QString DesktopEntryPath() {
  return BaseFolder("XDG_DATA_HOME", "/.local/share") + QStringLiteral("/applications/") + QLatin1String(kDesktopId);
}

QString UserChoicesPath() {
  return BaseFolder("XDG_CONFIG_HOME", "/.config") + QStringLiteral("/Vistra/user_assoc.ini");
}

// A missing or unreadable file means nothing is unticked.
QStringList UntickedTypes() {
  QFile file(UserChoicesPath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList unticked;
  bool in_app = false;
  bool seen_app = false;
  // The first "app" section wins, keys compare without regard to case, as the viewer writes it.
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // seen_app stays true after the first "[app]" header, so with headers [app], [x], [APP] the
      // flag in_app is true, false, false.
      const bool is_app = line.compare(QLatin1String("[app]"), Qt::CaseInsensitive) == 0;
      in_app = is_app && !seen_app;
      seen_app = seen_app || is_app;
      continue;
    }
    const int eq = line.indexOf(QLatin1Char('='));
    // Lines with no "=" or with an empty key (comments, blank lines, "=x") are skipped, as is
    // everything outside the first "app" section.
    if (!in_app || eq <= 0) continue;
    const QString key = line.left(eq).trimmed().toLower();
    const QString value = line.mid(eq + 1).trimmed();
    // Only the exact value "x" counts; each key is kept once, lowercased.
    if (value == QLatin1String("x") && !unticked.contains(key)) unticked << key;
  }
  return unticked;
}

// The text ends with a newline and carries Type, Name, Exec, TryExec, Terminal, Categories and
// MimeType keys.
QString DesktopEntryText(const QString& program) {
  QString text = QStringLiteral(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Vistra\n"
      "GenericName=Image Viewer\n"
      "Comment=View pictures\n");
  // %F lets a file manager pass several files in one launch.
  text += QStringLiteral("Exec=") + ExecArgument(program) + QStringLiteral(" %F\n");
  text += QStringLiteral("TryExec=") + program + QLatin1Char('\n');
  text += QStringLiteral("Terminal=false\nCategories=Graphics;Viewer;\n");
  // The list ends with ";" as the format requires; with no MIME types the line reads "MimeType=;".
  text += QStringLiteral("MimeType=") + DesktopEntryMimeTypes().join(QLatin1Char(';')) + QStringLiteral(";\n");
  return text;
}

}  // namespace assoc
