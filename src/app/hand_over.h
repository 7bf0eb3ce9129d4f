#pragma once
// How a second start of the viewer hands its request to a running one. The request is a WM_COPYDATA
// block tagged kHandOverTag whose bytes are the text in UTF-16 with its terminating zero; the answer
// is non-zero when the request was taken. (The main window carries the request out.)
#include "app/hand_over_names.h"
#include "basic_lib/local_ipc.h"
#include "basic_lib/win_types.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace hand_over {

constexpr std::uint64_t kHandOverTag = 0x22678201;
// The class every main window is listed under.
constexpr const char* kMainWindowClass = "VistraMainFrameClass-b1f78b3cc4bd764c";

// The text as sent: UTF-16 little-endian code units and a terminating zero unit.
QByteArray EncodeText(const QString& text);

// The text of a received block: the code units up to the first zero unit (or the end of the block,
// whichever comes first; an odd last byte is ignored). Unpaired surrogates, which no file name of
// ours can contain and which would not survive a conversion to a local path, become U+FFFD.
QString DecodeText(const void* data, std::size_t size);

// Sends the block synchronously and returns the receiver's answer (0 when the window is gone).
LRESULT SendHandOver(const local_ipc::RemoteWindow& window, const QString& text);

// Sends text to the always-on receiver of a running instance; 0 when there is none.
LRESULT ForwardToAlwaysReceiver(const QString& text);

// The hidden receivers belong to the application object, above everything that may change the
// single-window setting: the settings page calls UpdateReceivers() after a change, and the
// application object registers what that does. Nothing happens while none is registered.
void SetReceiverUpdate(std::function<void()> update);
void UpdateReceivers();

}  // namespace hand_over
