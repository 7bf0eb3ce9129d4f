#pragma once
// The freedesktop Trash: moving a file there with its ".trashinfo", so that a file manager can
// restore it. Files on the home file system go to $XDG_DATA_HOME/Trash; files on another mount go
// to that mount's own trash ($topdir/.Trash/$uid when an administrator set it up soundly, else
// $topdir/.Trash-$uid), since a trash must never copy a file across file systems.
#include <QString>

namespace trash {

// Moves the file (or folder) at path into the trash. Returns the trashed item's new path, or an
// empty string when nothing was moved (the item then stays where it was). The ".trashinfo" is
// written first, created exclusively, and removed again when the move fails.
QString MoveToTrash(const QString& path);

// The home trash folder: $XDG_DATA_HOME (default ~/.local/share) + "/Trash".
QString HomeTrash();

// The ".trashinfo" text for an item that was at absolute_path, deleted at the given local time
// ("YYYY-MM-DDThh:mm:ss"); the path is written percent-encoded, "/" kept.
QByteArray TrashInfo(const QString& absolute_path, const QString& deletion_date);

}  // namespace trash
