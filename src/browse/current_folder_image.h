#pragma once
// The pictures of the folder of the shown file, in browsing order, for next and previous.
//
// Opening a file never waits for the listing: the list starts with the opened file alone, a thread of
// its own lists and sorts the folder, and the result is handed over on the user-interface thread
// inside a synchronous send to the list's hidden window. Stopping a scan destroys that window first,
// so the scan's final send returns at once and waiting for the thread cannot dead-lock.
//
// Every member function runs on the user-interface thread.
#include "browse/folder_list_observers.h"
#include "view_render/fc_message_window.h"

#include <QString>

#include <atomic>
#include <deque>
#include <thread>

struct FolderScanResult;

// Sent by the scan thread to the list's hidden window; wParam points to the FolderScanResult.
constexpr UINT WM_FOLDER_SCAN_DONE = WM_APP + 0x32;
// Posted (or, for a step within the listed folder, sent) to the notify window when the list changed.
constexpr UINT WM_FOLDER_IMAGES_COLLECTED = WM_APP + 0x1F9;

class CCurrentFolderImage : public FCMessageWindow {
 public:
  // Any of the collaborators may be null. view_order is called on the scan thread.
  CCurrentFolderImage(ITitlePosition* title, IPrefetcher* prefetcher, IFolderViewOrder* view_order = nullptr);
  // Stops a running scan and waits for it.
  ~CCurrentFolderImage() override;

  // The view shows path now (after every load attempt, successful or not). A file listed in the
  // current folder just moves the position; anything else starts a new scan.
  void SetCurrentFile(HWND notify_window, const QString& path);
  // The full path offset places from the current file, or empty when the step is not possible.
  // The position follows only when the view later calls SetCurrentFile with that path.
  QString GetPathByOffset(int offset) const;
  // False with fewer than two files, while a scan runs, or at either end when looping is off.
  bool CanMove(int offset) const;
  // Drops a deleted file from the list; returns the full path to show next, empty when none is left.
  QString RemoveFile(const QString& path);
  void Clear();
  // Ends a running scan (its result is discarded) and waits for its thread.
  void StopScan();

  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  bool IsScanning() const { return m_scan_thread.joinable(); }
  int CurrentIndex() const { return m_current_index; }
  int Count() const { return static_cast<int>(m_names.size()); }
  const QString& Folder() const { return m_folder; }
  const std::deque<QString>& Names() const { return m_names; }
  HWND NotifyWindow() const { return m_notify_window; }

  // The folder of path without a trailing "/" ("/" itself stays), and the path of name in folder.
  static QString FolderOf(const QString& path);
  static QString JoinPath(const QString& folder, const QString& name);

 private:
  void StartScan(const QString& folder, const QString& name);
  void FinishScan(FolderScanResult* result);
  void AnnouncePosition();
  bool LoopOn() const;

  ITitlePosition* m_title;
  IPrefetcher* m_prefetcher;
  IFolderViewOrder* m_view_order;

  HWND m_notify_window = 0;
  QString m_folder;
  std::deque<QString> m_names;
  int m_current_index = -1;
  std::thread m_scan_thread;
  std::atomic<int> m_stop{0};
};
