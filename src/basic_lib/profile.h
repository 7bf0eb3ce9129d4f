#pragma once
// Private-profile INI files with the rules of the Windows functions that the program was written
// against: sections and keys compare case-insensitively, the first matching section and the first
// matching key in it win, names and values are trimmed of spaces and tabs, one pair of enclosing
// quotes (double or single) is removed from a value, lines starting with ";" are comments. Files
// are UTF-8 (a BOM is skipped). Reads never create the file.
//
// Writes read the file again, change the keys and replace the whole file atomically
// (file_ops::CReplaceFile: an exclusive temporary in the same folder, fsync, rename) while holding an exclusive flock on "<file>.lock" beside it,
// so that two processes writing different keys of one file never lose each other's changes.
// Every other line keeps its bytes; the file keeps its permissions; a symbolic link keeps
// pointing at the file it names.
#include <QString>

#include <cstddef>
#include <vector>

namespace profile {

// GetPrivateProfileStringW: copies the value of key in section (or def when the file, section or
// key is missing) into buffer, truncated to size - 1 characters and zero-terminated; returns the
// number of characters copied, not counting the terminating zero. size 0 returns 0. As with the
// system function, trailing spaces of def are dropped. A cut never splits a surrogate pair.
// A null section or key is not supported (the program never enumerates).
std::size_t GetString(const QString& section, const QString& key, const QString& def, char16_t* buffer,
                      std::size_t size, const QString& file);

// Convenience over GetString with a buffer of size characters (the same truncation rule).
QString GetString(const QString& section, const QString& key, const QString& def, std::size_t size,
                  const QString& file);

// WritePrivateProfileStringW with a non-null section, key and value: sets the key (adding the
// section and key at the end if missing, keeping every other line as it was). Returns false and
// leaves the file as it was when the folder is missing, the file is read-only or not a regular
// file, or it cannot be replaced; also for text that would change the file's structure (a line
// break anywhere, "]" in the section, "=" in the key, an empty key or one starting with ";" or "[").
bool WriteString(const QString& section, const QString& key, const QString& value, const QString& file);

struct Entry {
  QString section;
  QString key;
  QString value;
};

// Many WriteString calls with one lock, one read and one replace of the file: the file ends as it
// would after writing the entries one by one, in order. An entry WriteString would refuse is
// skipped and the others are written. False when anything was not written; first_refused then
// receives the index of the first entry that was not (0 when the file itself could not be written).
bool WriteStrings(const std::vector<Entry>& entries, const QString& file, std::size_t* first_refused = nullptr);

}  // namespace profile
