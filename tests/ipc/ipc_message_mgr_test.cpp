// The manager's messages to the tray program, the quit request, the exit notice and the hand-over
// receivers, with the peer program standing in for the tray program and for other viewers.
#include "basic_lib/message_window.h"
#include "common/test_env.h"
#include "ipc/channel.h"
#include "ipc/ipc_message_mgr.h"
#include "ipc/ipc_receiver.h"
#include "peer_process.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The peer is started with this name in "serve" mode, so it holds the server end of the same
// channel the manager connects to as client.
const QString kChannel = QString::fromLatin1(CIPCMessageMgr::kChannelName);

// Only the bytes after the 16-byte header are copied, so each case can compare the payload layout
// alone.
QByteArray Payload(const IPC::Message& m) { return QByteArray(m.payload(), static_cast<qsizetype>(m.payload_size())); }

// Little-endian, as the payload fields travel: 0x0641 becomes the bytes 41 06 00 00.
QByteArray Le32(std::uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

// Every maker must address routing id 1 with priority 2. The type and the exact payload bytes
// depend on which message is made.
TEST(IPCMessageMgr, MessagesCarryTheirPayloadsToRoutingOne) {
  struct Case {
    const char* what;
    IPC::Message message;
    std::uint32_t type;
    QByteArray payload;
  };
  // "JPEG" must arrive as "jpeg". "Png" has length 3, so one zero byte pads it to 4 and the flag
  // stays 4-aligned.
  const Case cases[] = {
      {"quick index", CIPCMessageMgr::MakeFlagMessage(kIPCQuickIndex, 1), 1, Le32(1)},
      {"hot key", CIPCMessageMgr::MakeFlagMessage(kIPCHotKey, 0x0641), 3, Le32(0x0641)},
      {"lock screen off", CIPCMessageMgr::MakeFlagMessage(kIPCLockScreen, 0), 5, Le32(0)},
      {"lock screen time", CIPCMessageMgr::MakeFlagMessage(kIPCLockScreenTime, 15), 6, Le32(15)},
      // The extension in lower case, padded to 4 bytes, then the flag.
      {"association", CIPCMessageMgr::MakeAssociationMessage(QStringLiteral("JPEG"), 1), 4,
       Le32(4) + "jpeg" + Le32(1)},
      {"association, odd length", CIPCMessageMgr::MakeAssociationMessage(QStringLiteral("Png"), 0), 4,
       Le32(3) + QByteArray("png\0", 4) + Le32(0)},
      {"default viewer", CIPCMessageMgr::MakeAssociationMessage(QStringLiteral("open"), 1), 4,
       Le32(4) + "open" + Le32(1)},
  };
  for (const Case& c : cases) {
    // Tags each failure with the case's name, since all cases share the same expectations.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.message.routing_id(), 1);
    EXPECT_EQ(c.message.type(), c.type);
    EXPECT_EQ(c.message.priority(), 2u);
    EXPECT_EQ(Payload(c.message), c.payload);
  }
}

// A manager that was never connected has no channel, so Send reports failure whether or not the
// second argument is given.
TEST(IPCMessageMgr, SendWithoutConnectFails) {
  CIPCMessageMgr mgr;
  EXPECT_FALSE(mgr.Send(CIPCMessageMgr::MakeFlagMessage(kIPCLockScreen, 1)));
  EXPECT_FALSE(mgr.Send(CIPCMessageMgr::MakeFlagMessage(kIPCLockScreen, 1), true));
}

// The main window's part: routing 2, closes the window on a type 2 message.
class CQuitListener : public IChannelListener2 {
 public:
  // Stands in for the main window's listener. It counts every message the manager hands to routing
  // kViewerRoutingId.
  explicit CQuitListener(HWND main_window) : main_window_(main_window) {}
  void OnMessageReceived(const IPC::Message& m) override {
    ++received;
    // SendMessageW runs the window's handler before returning, so the window is already gone once
    // this returns.
    if (m.type() == kIPCExit) SendMessageW(main_window_, WM_CLOSE, 0, 0);
  }
  std::int32_t GetRoutingId() override { return CIPCMessageMgr::kViewerRoutingId; }
  void OnChannelError(bool) override {}
  int received = 0;

 private:
  HWND main_window_;
};

// Start returns only after the peer prints "ready", so the server end exists before a test
// connects. TearDown closes and destroys the singleton before stopping the peer, so each test gets
// a fresh manager.
class IPCMessageMgrWithTray : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tray_.Start({QStringLiteral("serve"), kChannel})); }
  void TearDown() override {
    CIPCMessageMgr::Instance().Close();
    CIPCMessageMgr::DestroyInstance();
    tray_.Stop();
  }
  CPeerProcess tray_;
};

TEST_F(IPCMessageMgrWithTray, SettingsReachTheTrayProgram) {
  CIPCMessageMgr& mgr = CIPCMessageMgr::Instance();
  mgr.Connect();
  EXPECT_TRUE(mgr.Send(CIPCMessageMgr::MakeFlagMessage(kIPCLockScreen, 1)));
  EXPECT_TRUE(mgr.Send(CIPCMessageMgr::MakeAssociationMessage(QStringLiteral("gif"), 1)));
  // A flag message is 16 header bytes plus a 4-byte int, 20 in all. "gif" is 16 + 4 (length) + 4
  // ("gif" padded) + 4 (flag) = 28.
  EXPECT_TRUE(tray_.WaitLine(QStringLiteral("got type=5 routing=1 size=20")));
  EXPECT_TRUE(tray_.WaitLine(QStringLiteral("got type=4 routing=1 size=28")));
}

TEST_F(IPCMessageMgrWithTray, QuitRequestClosesTheMainWindowOnlyWithRoutingTwo) {
  // Its handler destroys the window on WM_CLOSE, so IsWindow turning false shows that the quit
  // request took effect.
  HWND main_window = CreateMessageWindow(QStringLiteral("stand-in"), QStringLiteral("main"), nullptr);
  ASSERT_NE(main_window, 0u);
  SetWindowHandler(main_window, [main_window](UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message == WM_CLOSE) DestroyWindow(main_window);
    return 0;
  });
  CQuitListener listener(main_window);
  CIPCMessageMgr& mgr = CIPCMessageMgr::Instance();
  mgr.Connect();
  mgr.AddListener(&listener);

  // Type 2 is sent to routing 1, not the listener's routing, so the deliver-now path must not
  // reach the listener.
  tray_.Command(QStringLiteral("send 2 1 now"));
  // The prefix matches both "sent 0" and "sent 1", so this only waits until the peer has finished
  // sending.
  ASSERT_TRUE(tray_.WaitLine(QStringLiteral("sent")));
  // Runs the event loop so that a wrongly routed message would have had time to arrive.
  test_env::PumpFor(200ms);
  EXPECT_EQ(listener.received, 0);
  EXPECT_TRUE(IsWindow(main_window));

  tray_.Command(QStringLiteral("send 2 2"));
  // The queued send needs the event loop running to reach the listener.
  EXPECT_TRUE(test_env::PumpUntil([&] { return !IsWindow(main_window); }, 10000ms));
  EXPECT_EQ(listener.received, 1);
  // The listener lives on this stack frame, while the manager is destroyed only in TearDown.
  mgr.RemoveListener(&listener);
}

// When a peer owns a window of the main-window class, no notice may be sent. Alone, exactly one
// notice arrives. It is type 2 with an empty payload, hence size 16.
TEST_F(IPCMessageMgrWithTray, ExitNoticeOnlyFromTheLastViewer) {
  struct Case {
    const char* what;
    bool other_viewer;
    bool notice;
  };
  for (const Case c : {Case{"another viewer runs", true, false}, Case{"the last viewer", false, true}}) {
    SCOPED_TRACE(c.what);
    // Counts must reflect only this case's lines.
    tray_.ClearLines();
    // Declared inside the loop, so the other viewer is stopped before the next case begins.
    CPeerProcess other;
    if (c.other_viewer) {
      ASSERT_TRUE(other.Start({QStringLiteral("main-window"), QString::fromLatin1(CIPCMessageMgr::kMainWindowClass)}));
    }
    EXPECT_EQ(CIPCMessageMgr::Instance().SendExitNoticeIfLast(), c.notice);
    const QString notice = QStringLiteral("got type=2 routing=1 size=16");
    if (c.notice) {
      EXPECT_TRUE(tray_.WaitLine(notice));
    }
    // Waits longer, so that a duplicate notice or a late one would be counted.
    test_env::PumpFor(300ms);  // nothing (more) arrives
    EXPECT_EQ(tray_.Count(notice), c.notice ? 1 : 0);
    // Each case starts from a newly created manager.
    CIPCMessageMgr::DestroyInstance();
  }
}

// ---------------------------------------------------------------------------------------------------

struct CStandInMainWindow {
  // Records the wParam, tag and bytes of each WM_COPYDATA it receives. It answers 42, so a test
  // can see whether the receiver passes the main window's result back to the sender. Every other
  // message gets 0.
  CStandInMainWindow() {
    hwnd = CreateMessageWindow(QStringLiteral("stand-in"), QStringLiteral("main"),
                               [this](UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
                                 if (message != WM_COPYDATA) return 0;
                                 const auto* block = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
                                 wparams.push_back(wparam);
                                 tags.push_back(block->dwData);
                                 texts.push_back(QByteArray(static_cast<const char*>(block->lpData),
                                                            static_cast<qsizetype>(block->cbData)));
                                 return 42;
                               });
  }
  ~CStandInMainWindow() { DestroyWindow(hwnd); }
  HWND hwnd = 0;
  std::vector<WPARAM> wparams;
  std::vector<std::uintptr_t> tags;
  std::vector<QByteArray> texts;
};

// The peer's send-raw-to always sends with wParam 5. The single-window receiver passes that 5 on
// unchanged, while the always-on receiver passes 0.
TEST(IPCReceiver, ForwardsBlocksToTheMainWindow) {
  struct Case {
    const char* what;
    bool always;
    WPARAM forwarded_wparam;  // of a send with wParam 5
  };
  for (const Case& c : {Case{"single-window receiver", false, 5}, Case{"always-on receiver", true, 0}}) {
    SCOPED_TRACE(c.what);
    CStandInMainWindow main_window;
    std::unique_ptr<CIPCReceiver> receiver = c.always ? std::make_unique<CIPCAlwaysReceiver>(main_window.hwnd)
                                                      : std::make_unique<CIPCReceiver>(main_window.hwnd);
    ASSERT_TRUE(receiver->Open());
    ASSERT_TRUE(receiver->IsReachable());
    const QString title = c.always ? QString::fromLatin1(CIPCAlwaysReceiver::kTitle)
                                   : QString::fromLatin1(CIPCReceiver::kTitle);
    // The peer looks the receiver up by this same title, so the window must be findable under it.
    EXPECT_EQ(FindMessageWindow(FCMessageWindow::ClassName(), title), receiver->m_hwnd);

    char text[] = "in-process";
    COPYDATASTRUCT block;
    block.dwData = 0x22678201;
    // sizeof counts the terminating zero, 11 bytes in all. The peer's text comes from toUtf8 and
    // has no terminator.
    block.cbData = sizeof text;
    block.lpData = text;
    EXPECT_EQ(SendMessageW(receiver->m_hwnd, WM_COPYDATA, 5, reinterpret_cast<LPARAM>(&block)), 42);

    CPeerProcess peer;
    ASSERT_TRUE(peer.Start({QStringLiteral("main-window"), QStringLiteral("not-a-viewer")}));
    // 577208833 is 0x22678201 written in decimal, because the peer parses the tag with
    // toULongLong.
    peer.Command(QStringLiteral("send-raw-to %1 577208833 from-another-process").arg(title));
    // The main window's 42 must also travel back across processes.
    EXPECT_TRUE(peer.WaitLine(QStringLiteral("answer 42")));

    ASSERT_EQ(main_window.wparams.size(), 2u);
    EXPECT_EQ(main_window.wparams[0], c.forwarded_wparam);
    EXPECT_EQ(main_window.wparams[1], c.forwarded_wparam);
    EXPECT_EQ(main_window.tags[1], 0x22678201u);
    EXPECT_EQ(main_window.texts[0], QByteArray(text, sizeof text));
    EXPECT_EQ(main_window.texts[1], QByteArray("from-another-process"));

    // Switched off: other processes no longer find it.
    receiver->Close();
    peer.ClearLines();
    peer.Command(QStringLiteral("send-raw-to %1 577208833 late").arg(title));
    // The peer prints -1 only when FindWindow no longer finds the title.
    EXPECT_TRUE(peer.WaitLine(QStringLiteral("answer -1")));
    EXPECT_EQ(main_window.wparams.size(), 2u);
  }
}

// With no main window to forward to, the receiver answers 0.
TEST(IPCReceiver, WithoutAMainWindowTheBlockIsRefused) {
  CIPCAlwaysReceiver receiver;
  ASSERT_TRUE(receiver.Open());
  COPYDATASTRUCT block;
  EXPECT_EQ(SendMessageW(receiver.m_hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&block)), 0);
}

}  // namespace
