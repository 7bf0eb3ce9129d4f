#pragma once
// Private-profile INI files with the rules of the Windows functions that the program was written
// against: sections and keys compare case-insensitively, the first matching section and the first
// matching key in it win, names and values are trimmed of spaces and tabs, one pair of enclosing
// quotes (double or single) is removed from a value, lines starting with ";" are comments. Files
// are UTF-8 (a BOM is skipped). Reads never create the file.
//
// Writes read the file again, change one key and replace the whole file atomically (temporary file
// + rename) while holding an exclusive lock on a companion lock file, so that two processes
// writing different keys of one file never lose each other's changes.
#include <QString>

#include <cstddef>

namespace profile {

// GetPrivateProfileStringW: copies the value of key in section (or def when the file, section or
// key is missing) into buffer, truncated to size - 1 characters and zero-terminated; returns the
// number of characters copied, not counting the terminating zero. size 0 returns 0.
// A null section or key is not supported (the program never enumerates).
std::size_t GetString(const QString& section, const QString& key, const QString& def, char16_t* buffer,
                      std::size_t size, const QString& file);

// Convenience over GetString with a buffer of size characters (the same truncation rule).
QString GetString(const QString& section, const QString& key, const QString& def, std::size_t size,
                  const QString& file);

// WritePrivateProfileStringW with a non-null section, key and value: sets the key (adding the
// section and key at the end if missing, keeping every other line as it was). Returns false and
// leaves the file as it was when the folder is missing or the file cannot be replaced.
bool WriteString(const QString& section, const QString& key, const QString& value, const QString& file);

}  // namespace profile
