#pragma once
// The work of one folder scan, free of threads and windows so that each step can be tested alone:
// list the folder's pictures, sort them in the shell's logical order, and prefer a file manager's
// order when it shows the opened file.
#include <QString>

#include <atomic>
#include <deque>
#include <set>

struct FolderScanResult {
  // Every directory entry met by the listing ("." and ".." included), compared code unit by code
  // unit, so a view-order name that is a folder is never taken for a picture.
  std::set<QString> directories;
  // Picture file names, without folder, in browsing order.
  std::deque<QString> names;
  // Position of the opened file in names, -1 when it is not there.
  int index = -1;
};

namespace folder_scan {

// Lists folder (an empty folder means the working folder). Regular files (symbolic links followed)
// whose name has a picture extension go to names, in listing order; folders go to directories.
// Anything else (sockets, pipes, devices, dangling links) is left out, since opening it could block or
// fail. Names whose bytes are not valid UTF-8 are left out too: no path we could hand on would open
// them. An unreadable or missing folder lists nothing. Stops early once stop becomes non-zero.
void ListFolder(const QString& folder, const std::atomic<int>& stop, FolderScanResult& result);

// Logical order ("Img1" < "img2" < "img10", case ignored); names equal under it are ordered by code
// unit, so the order never depends on the order of the listing.
void SortLogical(std::deque<QString>& names);

// Position of name in names: the first exact match, else the first match ignoring case (a folder on
// a case-insensitive file system may be reached under another spelling); -1 when neither exists.
int FindName(const std::deque<QString>& names, const QString& name);

// Fills result.index for the opened file current. When view_names (a file manager's order) holds the
// opened file among its pictures, those pictures become the browsing order; otherwise the sorted
// listing stays and current is looked up in it.
void MergeViewOrder(const std::deque<QString>& view_names, const QString& current, FolderScanResult& result);

// True when the name has a picture extension (format code not 0).
bool IsImageName(const QString& name);

}  // namespace folder_scan
