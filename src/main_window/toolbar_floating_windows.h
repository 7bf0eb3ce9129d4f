#pragma once
// The windows the toolbar opens beside its buttons: the image information window and the
// one-click enhancement pop-up.
#include "basic_lib/win_types.h"
#include "wnd_main_toolbar/wnd_main_toolbar.h"

#include <memory>

// main_window receives the information window's close command.
std::unique_ptr<wnd_main_toolbar::IToolbarFloatingWindows> MakeToolbarFloatingWindows(HWND main_window);
