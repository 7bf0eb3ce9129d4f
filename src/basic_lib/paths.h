#pragma once
// Where the program's files live on Linux. Folders are returned with a trailing "/".
#include <QString>

namespace paths {

// Folder of the running executable (the program folder: lang/, resources/, companion modules).
QString ProgramFolder();
// Tests and tools that are not in the program folder point it at one.
void SetProgramFolderForTesting(const QString& folder);

// $XDG_CONFIG_HOME (default ~/.config), the stand-in for the roaming application-data folder.
QString RoamingAppData();
// RoamingAppData() + "Vistra/".
QString UserDataFolder();
// $XDG_RUNTIME_DIR/vistra/ (fallback /tmp/vistra-$UID/), created with mode 0700 on first use.
QString RuntimeFolder();

// Appends a "/" unless the text already ends with one.
QString WithTrailingSlash(const QString& folder);
// The last path component of a path ("a/b.jpg" -> "b.jpg").
QString FileName(const QString& path);
// The extension of the last path component from its last "." on, dot included; empty if none.
QString Extension(const QString& path);
// The folder part of a path with a trailing "/" ("a/b.jpg" -> "a/"); empty for a bare name.
QString Folder(const QString& path);
// true when a file or a folder exists at path.
bool Exists(const QString& path);
// true when a regular file exists at path.
bool FileExists(const QString& path);

}  // namespace paths
