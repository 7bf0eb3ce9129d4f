#pragma once
// The user's mimeapps.list: only the entries of "[Default Applications]" that we are asked to
// change are touched; every other line (other sections, other types, comments) keeps its text.
#include <QString>
#include <QStringList>

class CMimeAppsList {
 public:
  static constexpr const char* kDefaultSection = "[Default Applications]";

  // A missing file is an empty list; false only when an existing file cannot be read.
  bool Load(const QString& path);
  // Replaces the file in one rename (file_ops::CReplaceFile), so a reader never sees half a list.
  // Keeps a symbolic link pointing at the file it names. Callers that edit the list hold
  // file_ops::CFileLock on it from Load to Save.
  bool Save(const QString& path) const;

  // The same from and to the file's bytes (UTF-8).
  void SetText(const QByteArray& bytes);
  QByteArray Text() const;

  // Desktop ids named for mime in "[Default Applications]" (first matching line), in order.
  QStringList Defaults(const QString& mime) const;
  // Puts desktop_id first for mime; the ids named before stay behind it as fallbacks.
  void SetDefault(const QString& mime, const QString& desktop_id);
  // Takes desktop_id out of mime's list; drops the line when nothing is left.
  void RemoveDefault(const QString& mime, const QString& desktop_id);

  bool changed() const { return changed_; }
  const QStringList& lines() const { return lines_; }

 private:
  // Index of mime's line in the default section, or -1; section_end receives the index after the
  // section's last entry line (-1 without a section).
  int FindEntry(const QString& mime, int* section_end) const;
  // Every line of mime in the default section, in file order. A hand-edited list may repeat a key,
  // and readers differ on which copy wins, so our edits treat all of them.
  QList<int> FindEntries(const QString& mime) const;

  QStringList lines_;
  bool final_newline_ = true;
  bool changed_ = false;
};
