#pragma once
// The resource archive "res.zip" of the program's "resources/" folder: the window layouts and the
// pictures packed with them. The archive is read and checked whole, once; a damaged one counts as
// missing, so that no window is built from half a file.
#include <QByteArray>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace ui_toolkit {

// One archive's entries, read into memory.
class CResArchive {
 public:
  // Reads every entry of the zip file at path and checks its CRC. false (and an empty archive)
  // when the file is missing, not a zip, truncated, fails a check, or is larger than the limits.
  bool Load(const QString& path);
  // The same from bytes already in memory.
  bool LoadFromData(const QByteArray& zip);

  bool IsEmpty() const { return entries_.isEmpty(); }
  bool Contains(const QString& name) const { return entries_.contains(name); }
  // The entry's bytes; false when there is no such entry.
  bool Read(const QString& name, QByteArray* out) const;
  QStringList Names() const { return entries_.keys(); }

  // Limits against damaged or hostile archives.
  static constexpr qint64 kMaxArchiveSize = 64LL << 20;
  static constexpr qint64 kMaxEntrySize = 16LL << 20;
  static constexpr int kMaxEntries = 4096;

 private:
  QHash<QString, QByteArray> entries_;
};

// Points the toolkit at its resources: folder (with or without a trailing "/") holding "res.zip"
// and the skin pictures. The archive is loaded at once. false when the folder or the archive is
// missing or the archive is damaged; the toolkit then has no layouts.
bool SetResourceFolder(const QString& folder);
// The folder given last, with a trailing "/"; empty before the first call.
QString ResourceFolder();
// The default place: the program folder + "resources/".
QString DefaultResourceFolder();
// An entry of the current archive. Before SetResourceFolder was called the default folder is
// loaded on first use.
bool ReadResource(const QString& name, QByteArray* out);

// A picture by file name: the archive's entry, else the file in the resource folder. For a
// device pixel ratio above 1 the "@2x" variant ("name@2x.png") is taken when there is one, and
// the returned pixmap carries its ratio. A null pixmap when neither exists.
QPixmap LoadPicture(const QString& file, qreal device_pixel_ratio);

}  // namespace ui_toolkit
