#include "browse/current_folder_image.h"

#include "app/app_config.h"
#include "browse/folder_scan.h"

#include <memory>

namespace {

// Everything the thread needs is copied in: it never reads the list's members, which the
// user-interface thread owns.
void ScanFolder(QString folder, QString current, HWND reply_window, const std::atomic<int>* stop,
                IFolderViewOrder* view_order) {
  auto result = std::make_unique<FolderScanResult>();
  try {
    folder_scan::ListFolder(folder, *stop, *result);
    if (stop->load() == 0) folder_scan::SortLogical(result->names);
    std::deque<QString> view_names;
    if (view_order && stop->load() == 0) view_names = view_order->ItemsInViewOrder(folder, *stop);
    if (stop->load() == 0) folder_scan::MergeViewOrder(view_names, current, *result);
  } catch (...) {
    // Out of memory or a failing view-order source: the list keeps the opened file alone.
    result->names.clear();
    result->index = -1;
  }
  // Returns at once when the scan was stopped: the window is gone by then.
  SendMessageW(reply_window, WM_FOLDER_SCAN_DONE, reinterpret_cast<WPARAM>(result.get()), 0);
}

}  // namespace

CCurrentFolderImage::CCurrentFolderImage(ITitlePosition* title, IPrefetcher* prefetcher,
                                         IFolderViewOrder* view_order)
    : m_title(title), m_prefetcher(prefetcher), m_view_order(view_order) {}

CCurrentFolderImage::~CCurrentFolderImage() { StopScan(); }

QString CCurrentFolderImage::FolderOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return QString();
  QString folder = path.left(slash);
  while (folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  if (folder.isEmpty()) return QStringLiteral("/");
  return folder;
}

QString CCurrentFolderImage::JoinPath(const QString& folder, const QString& name) {
  // No length limit: deep folders with long names go far beyond 260 characters.
  if (folder.isEmpty()) return name;
  if (folder.endsWith(QLatin1Char('/'))) return folder + name;
  return folder + QLatin1Char('/') + name;
}

bool CCurrentFolderImage::LoopOn() const { return CAppConfig::Instance().view_folder_loop != 0; }

void CCurrentFolderImage::AnnouncePosition() {
  if (m_title) m_title->SetPosition(m_current_index, Count());
}

void CCurrentFolderImage::SetCurrentFile(HWND notify_window, const QString& path) {
  m_notify_window = notify_window;
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString name = slash < 0 ? path : path.mid(slash + 1);
  const QString folder = FolderOf(path);

  if (IsScanning()) {
    // Even for the same folder: the running scan may not contain this file.
    StopScan();
  } else if (folder == m_folder && !m_names.empty()) {
    // Folders differing only in case are different folders here.
    const int index = folder_scan::FindName(m_names, name);
    if (index >= 0) {
      m_current_index = index;
      AnnouncePosition();
      if (m_prefetcher) m_prefetcher->Prefetch(m_folder, m_current_index, m_names);
      SendMessageW(m_notify_window, WM_FOLDER_IMAGES_COLLECTED, 0, 0);
      return;
    }
  }
  StartScan(folder, name);
}

void CCurrentFolderImage::StartScan(const QString& folder, const QString& name) {
  m_folder = folder;
  m_names.clear();
  m_names.push_back(name);
  m_current_index = 0;
  AnnouncePosition();
  m_stop.store(0);
  bool started = false;
  if (Create()) {
    try {
      m_scan_thread = std::thread(ScanFolder, m_folder, name, m_hwnd, &m_stop, m_view_order);
      started = true;
    } catch (...) {
      // No thread to be had: browse the opened file alone rather than stay "scanning" forever.
    }
  }
  if (started) return;
  DestroyMessageWindow();
  PostMessageW(m_notify_window, WM_FOLDER_IMAGES_COLLECTED, 0, 0);
}

LRESULT CCurrentFolderImage::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_FOLDER_SCAN_DONE) return FCMessageWindow::WindowProc(message, wparam, lparam);
  FinishScan(reinterpret_cast<FolderScanResult*>(wparam));
  return 0;
}

void CCurrentFolderImage::FinishScan(FolderScanResult* result) {
  if (result && result->index != -1) {
    m_current_index = result->index;
    // The scan thread frees our old queue with its result.
    m_names.swap(result->names);
  }
  ReplyMessage(0);
  // After the reply the thread only frees its result and ends.
  if (m_scan_thread.joinable()) m_scan_thread.join();
  DestroyMessageWindow();
  AnnouncePosition();
  PostMessageW(m_notify_window, WM_FOLDER_IMAGES_COLLECTED, 0, 0);
  if (m_prefetcher) m_prefetcher->Prefetch(m_folder, m_current_index, m_names);
}

bool CCurrentFolderImage::CanMove(int offset) const {
  const int count = Count();
  if (count < 2 || IsScanning()) return false;
  if (LoopOn()) return true;
  const long long target = static_cast<long long>(m_current_index) + offset;
  return target >= 0 && target <= count - 1;
}

QString CCurrentFolderImage::GetPathByOffset(int offset) const {
  if (!CanMove(offset)) return QString();
  const long long count = Count();
  long long i = static_cast<long long>(m_current_index) + offset;
  // Wraps only when looping; a step of one from either end lands on the other end.
  i = ((i % count) + count) % count;
  return JoinPath(m_folder, m_names[static_cast<size_t>(i)]);
}

QString CCurrentFolderImage::RemoveFile(const QString& path) {
  if (IsScanning()) {
    StopScan();
    Clear();
  }
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString name = slash < 0 ? path : path.mid(slash + 1);
  const int found = folder_scan::FindName(m_names, name);
  if (found >= 0) {
    m_names.erase(m_names.begin() + found);
    // Removing a file before the current one must not shift the position onto another file.
    if (found < m_current_index) --m_current_index;
  }
  if (m_names.empty()) {
    Clear();
    return QString();
  }
  const int count = Count();
  if (m_current_index > count - 1) m_current_index = count - 1;
  if (m_current_index < 0) m_current_index = 0;
  return JoinPath(m_folder, m_names[static_cast<size_t>(m_current_index)]);
}

void CCurrentFolderImage::Clear() {
  m_notify_window = 0;
  m_folder.clear();
  m_names.clear();
  m_current_index = -1;
}

void CCurrentFolderImage::StopScan() {
  // The window goes first, so the thread's final send fails instead of waiting for us.
  DestroyMessageWindow();
  if (!m_scan_thread.joinable()) return;
  m_stop.store(1);
  m_scan_thread.join();
}
