#pragma once
// A hidden message-only window owned by an object: messages to it reach the object's WindowProc on the
// thread that created it.
#include "basic_lib/message_window.h"

#include <QString>

class FCMessageWindow {
 public:
  FCMessageWindow() = default;
  // Detaches the object from the window first, so no message can reach a half-destroyed object.
  virtual ~FCMessageWindow();

  FCMessageWindow(const FCMessageWindow&) = delete;
  FCMessageWindow& operator=(const FCMessageWindow&) = delete;

  // Destroys the current window, if any, and creates a new one of ClassName() with the given name (a
  // null name for an anonymous window). Returns whether a window exists.
  bool Create(const QString& window_name = QString());
  // Detaches and destroys the window; the handle becomes 0.
  void DestroyMessageWindow();

  HWND m_hwnd = 0;

  // "vizevov_msgwnd_<module instance handle>".
  static QString ClassName();

  // Runs on the creating thread; the base answers like DefWindowProcW.
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
};
