#pragma once
// Named windows that other processes can find and send data blocks to: the stand-in for WM_COPYDATA
// between processes, FindWindowW and the enumeration of top-level windows by class with their titles.
//
// Every window is a QLocalServer socket in paths::RuntimeFolder() (mode 0700). Its file name is
//   <kind>@<name>@<pid>@<serial>
// where kind is "w" for a named window (found by name) and "m" for a main window (enumerated by class
// name), name is the window name or class name with every byte outside [A-Za-z0-9._-] written as %XX
// (long names keep a prefix and a hash), pid the owning process and serial a per-process counter, so
// that several processes may own windows of the same name, as on Windows.
//
// One connection carries request frames and their answers (local_ipc_frame.h). Frames are size-checked:
// a frame whose block exceeds the window's limit, or that is not a frame at all, closes that connection
// and nothing else. A socket whose owner died (connect refused) is removed when it is next looked up.
#include "basic_lib/local_ipc_frame.h"
#include "basic_lib/win_types.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

namespace local_ipc {

constexpr std::size_t kMaxHandOverBlock = 64 * 1024;
constexpr std::size_t kMaxChannelBlock = 1024 * 1024;
constexpr int kNoTimeout = -1;
// How long one main window may take to tell its title during an enumeration.
constexpr int kTitleQueryTimeoutMs = 1000;

// A window of this or another process, as found by FindWindow or EnumerateMainWindows.
struct RemoteWindow {
  QString id;  // socket file name inside the runtime folder; empty = no window
  qint64 pid = 0;
  QString title;
  bool valid() const { return !id.isEmpty(); }
};

// The newest live named window of that name, or an invalid one. Stale sockets met on the way are removed.
RemoteWindow FindWindow(const QString& name);

// The main windows of that class owned by other processes, newest first, each with its current title
// (empty when the window did not answer within title_timeout_ms). Stale sockets are removed.
QList<RemoteWindow> EnumerateMainWindows(const QString& class_name, int title_timeout_ms = kTitleQueryTimeoutMs);

// Sends a message with a data block and waits for the receiver's answer, at most timeout_ms
// (kNoTimeout: as long as the receiver lives). False when the window is gone, dies, refuses the frame or
// the time runs out. A window of the calling thread is called directly, as SendMessageW does.
// Works on threads without an event loop.
bool SendMessageTimeout(const RemoteWindow& target, UINT message, WPARAM wParam, std::uint64_t dwData,
                        const QByteArray& bytes, int timeout_ms, LRESULT* result);

// WM_COPYDATA with {dwData, cbData = bytes.size(), lpData = bytes}; the receiver's answer, or 0 when the
// send failed.
LRESULT SendCopyData(const RemoteWindow& target, WPARAM wParam, std::uint64_t dwData, const QByteArray& bytes,
                     int timeout_ms = kNoTimeout);

// Full path of the window's socket (for diagnostics and tests).
QString SocketPath(const RemoteWindow& window);

// The receiving end: listens while it lives and calls the handler on the thread that created it,
// from that thread's event loop. Create and destroy it on that thread.
class CLocalWindow {
 public:
  using Handler = std::function<LRESULT(const Request&)>;
  using TitleProvider = std::function<QString()>;

  // A named window (message-only window): found by FindWindow(name); its title is its name.
  CLocalWindow(const QString& name, Handler handler, std::size_t max_block = kMaxHandOverBlock);
  // A main window of a class: listed by EnumerateMainWindows(class_name); title is asked on each query.
  CLocalWindow(const QString& class_name, TitleProvider title, Handler handler,
               std::size_t max_block = kMaxHandOverBlock);
  ~CLocalWindow();
  CLocalWindow(const CLocalWindow&) = delete;
  CLocalWindow& operator=(const CLocalWindow&) = delete;

  // False when the socket could not be created (then nobody can find the window).
  bool IsListening() const;
  // This window as others see it.
  RemoteWindow Handle() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace local_ipc
