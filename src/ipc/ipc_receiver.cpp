#include "ipc/ipc_receiver.h"

#include "basic_lib/local_ipc.h"
#include "basic_lib/message_window.h"

CIPCReceiver::CIPCReceiver(HWND main_window) : CIPCReceiver(main_window, QString::fromLatin1(kTitle)) {}

CIPCReceiver::CIPCReceiver(HWND main_window, const QString& title) : main_window_(main_window), title_(title) {}

CIPCReceiver::~CIPCReceiver() { Close(); }

bool CIPCReceiver::Open() {
  if (IsOpen()) return true;
  if (!Create(title_)) return false;
  // A block from another process arrives on this thread and travels on as a send to our own window,
  // exactly as an in-process sender's would.
  remote_ = std::make_unique<local_ipc::CLocalWindow>(title_, [this](const local_ipc::Request& request) -> LRESULT {
    if (request.message != WM_COPYDATA || !m_hwnd) return 0;
    QByteArray bytes = request.bytes;
    COPYDATASTRUCT block;
    block.dwData = static_cast<std::uintptr_t>(request.dwData);
    block.cbData = static_cast<DWORD>(bytes.size());
    block.lpData = bytes.isEmpty() ? nullptr : bytes.data();
    return SendMessageW(m_hwnd, WM_COPYDATA, static_cast<WPARAM>(request.wParam), reinterpret_cast<LPARAM>(&block));
  });
  return true;
}

void CIPCReceiver::Close() {
  remote_.reset();
  DestroyMessageWindow();
}

bool CIPCReceiver::IsReachable() const { return remote_ && remote_->IsListening(); }

LRESULT CIPCReceiver::ForwardCopyData(WPARAM wparam, LPARAM lparam) {
  if (!main_window_) return 0;
  return SendMessageW(main_window_, WM_COPYDATA, wparam, lparam);
}

LRESULT CIPCReceiver::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) return ForwardCopyData(wparam, lparam);
  return DefWindowProcW(m_hwnd, message, wparam, lparam);
}

CIPCAlwaysReceiver::CIPCAlwaysReceiver(HWND main_window)
    : CIPCReceiver(main_window, QString::fromLatin1(kTitle)) {}

LRESULT CIPCAlwaysReceiver::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) return ForwardCopyData(0, lparam);
  return DefWindowProcW(m_hwnd, message, wparam, lparam);
}
