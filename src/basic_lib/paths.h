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
// Where sockets and lock files live: $XDG_RUNTIME_DIR/vistra/, else /tmp/vistra-$UID/, created
// with mode 0700. A folder is used only when it is a real folder (not a link), owned by this user,
// with no rights for the group or others, and short enough for socket names; $XDG_RUNTIME_DIR
// itself must be ours and closed to others' writes. When neither passes, a fresh private folder
// for this process alone (logged), or an empty string when not even that can be made.
QString RuntimeFolder();
// Tests put the shared fallback (/tmp/vistra-$UID/) elsewhere; empty restores it.
void SetSharedRuntimeFolderForTesting(const QString& folder);
// The longest runtime folder used: a socket path (at most 107 bytes) is the folder and a name of
// up to 63 bytes.
constexpr qsizetype kMaxRuntimeFolderLength = 44;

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
