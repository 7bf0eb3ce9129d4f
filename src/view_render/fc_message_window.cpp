#include "view_render/fc_message_window.h"

FCMessageWindow::~FCMessageWindow() { DestroyMessageWindow(); }

QString FCMessageWindow::ClassName() {
  return QStringLiteral("vizevov_msgwnd_%1").arg(ModuleInstanceHandle());
}

bool FCMessageWindow::Create(const QString& window_name) {
  DestroyMessageWindow();
  m_hwnd = CreateMessageWindow(ClassName(), window_name,
                               [this](UINT message, WPARAM wparam, LPARAM lparam) {
                                 return WindowProc(message, wparam, lparam);
                               });
  return m_hwnd != 0;
}

void FCMessageWindow::DestroyMessageWindow() {
  if (!m_hwnd) return;
  SetWindowHandler(m_hwnd, nullptr);
  DestroyWindow(m_hwnd);
  m_hwnd = 0;
}

LRESULT FCMessageWindow::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(m_hwnd, message, wparam, lparam);
}
