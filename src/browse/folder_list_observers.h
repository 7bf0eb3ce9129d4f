#pragma once
// What the folder list tells others, and where a file manager's view order could come from. The
// window-title model, the system cache and a view-order source implement these; the list only holds
// pointers to them and never owns them.
#include <QString>

#include <atomic>
#include <deque>

// The title shows "index + 1 / count".
class ITitlePosition {
 public:
  virtual ~ITitlePosition() = default;
  virtual void SetPosition(int index, int count) = 0;
};

// Warms the thumbnail cache around the current file. Called on the user-interface thread.
class IPrefetcher {
 public:
  virtual ~IPrefetcher() = default;
  virtual void Prefetch(const QString& folder, int current_index, const std::deque<QString>& names) = 0;
};

// The order in which an open file-manager window shows a folder. Called on the scan thread, so an
// implementation must be safe to call from there. Returns the window's item names (files and
// folders, relative to the folder) in display order, or nothing when no window shows the folder.
// It should give up early once stop becomes non-zero.
class IFolderViewOrder {
 public:
  virtual ~IFolderViewOrder() = default;
  virtual std::deque<QString> ItemsInViewOrder(const QString& folder, const std::atomic<int>& stop) = 0;
};
