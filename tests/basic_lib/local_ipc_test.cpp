// Windows of real peer processes: this test program re-runs itself as the peer (the disabled helper test
// below), sharing our runtime folder.
#include "basic_lib/local_ipc.h"

#include "common/test_env.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace local_ipc {
namespace {

constexpr char kModeVar[] = "VISTRA_LOCAL_IPC_PEER";
constexpr char kRuntimeVar[] = "VISTRA_LOCAL_IPC_RUNTIME";
constexpr char kStopVar[] = "VISTRA_LOCAL_IPC_STOP";

const QString kPeerName = QStringLiteral("peer-window");
// Longer than a socket file name may carry: exercises the hashed form.
const QString kChannelName = QStringLiteral("Vistra.Client.MsgClass.VtIPC-be3d8fcf43482b49");
const QString kMainClass = QStringLiteral("VistraTestMainClass-5e2d");

constexpr std::uint64_t kCrashNow = 0xC0FFEE;
constexpr std::uint64_t kAnswerNegative = 0x5EED;

QByteArray Pattern(qsizetype size) {
  QByteArray b(size, '\0');
  for (qsizetype i = 0; i < size; ++i) b[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return b;
}

// What the peer answers: every field folded in, so a lost or mangled field shows.
LRESULT Expected(WPARAM wParam, std::uint64_t dwData, qsizetype size) {
  return static_cast<LRESULT>((std::uint64_t(wParam) << 40) | (dwData << 24) | std::uint64_t(size));
}

void LeaveNoHome() { QDir(test_env::HomeDir()).removeRecursively(); }

LRESULT PeerHandler(const Request& r) {
  if (r.message != WM_COPYDATA) return -1;
  if (r.dwData == kCrashNow) {
    LeaveNoHome();
    std::_Exit(3);  // no destructor runs: the sockets stay behind, as after a crash
  }
  if (r.dwData == kAnswerNegative) return -12345;
  if (r.bytes != Pattern(r.bytes.size())) return -2;
  return Expected(r.wParam, r.dwData, r.bytes.size());
}

// The peer process. Modes: "serve" (event loop until stopped), "hang" (accepts at the socket level but
// never reads), "die" (dies without reading shortly after it is ready).
TEST(LocalIpcPeer, DISABLED_Serve) {
  const QByteArray mode = qgetenv(kModeVar);
  if (mode.isEmpty()) GTEST_SKIP() << "runs only as the peer of another test";
  qputenv("XDG_RUNTIME_DIR", qgetenv(kRuntimeVar));
  const QString stop = qEnvironmentVariable(kStopVar);
  const qint64 pid = QCoreApplication::applicationPid();

  CLocalWindow named(kPeerName, PeerHandler);
  CLocalWindow channel(kChannelName, PeerHandler, kMaxChannelBlock);
  CLocalWindow main_window(kMainClass, [pid] { return QStringLiteral("Peer %1").arg(pid); }, PeerHandler);
  CLocalWindow second(kMainClass, [] { return QStringLiteral("Second"); }, PeerHandler);
  ASSERT_TRUE(named.IsListening() && channel.IsListening() && main_window.IsListening() && second.IsListening());
  std::printf("READY\n");
  std::fflush(stdout);

  using namespace std::chrono_literals;
  if (mode == "die") {
    std::this_thread::sleep_for(300ms);
    LeaveNoHome();
    std::_Exit(3);
  }
  if (mode == "hang") {
    for (int i = 0; i < 3000 && !QFile::exists(stop); ++i) std::this_thread::sleep_for(20ms);
    return;
  }
  QEventLoop loop;
  QTimer poll;
  poll.callOnTimeout([&] {
    if (QFile::exists(stop)) loop.quit();
  });
  poll.start(20);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
}

class LocalIpcPeers : public ::testing::Test {
 protected:
  struct Peer {
    std::unique_ptr<QProcess> process;
    QString stop;
    qint64 pid = 0;
  };

  qint64 StartPeer(const char* mode) {
    Peer peer;
    static int serial = 0;
    peer.stop = test_env::HomeDir() + QStringLiteral("/stop-%1").arg(++serial);
    peer.process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kModeVar, mode);
    env.insert(kRuntimeVar, qEnvironmentVariable("XDG_RUNTIME_DIR"));
    env.insert(kStopVar, peer.stop);
    peer.process->setProcessEnvironment(env);
    peer.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.process->start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=LocalIpcPeer.DISABLED_Serve"),
                         QStringLiteral("--gtest_also_run_disabled_tests")});
    bool ready = false;
    while (!ready && peer.process->waitForReadyRead(30000)) {
      while (peer.process->canReadLine()) {
        if (peer.process->readLine().startsWith("READY")) ready = true;
      }
    }
    peer.pid = peer.process->processId();
    peers_.push_back(std::move(peer));
    return ready ? peers_.back().pid : 0;
  }

  void TearDown() override {
    for (Peer& p : peers_) {
      QFile(p.stop).open(QIODevice::WriteOnly);
      if (!p.process->waitForFinished(20000)) {
        p.process->kill();
        p.process->waitForFinished(5000);
      }
    }
  }

  std::vector<Peer> peers_;
};

TEST_F(LocalIpcPeers, SendsBlocksAndReturnsTheAnswer) {
  ASSERT_NE(StartPeer("serve"), 0);
  const RemoteWindow hand_over = FindWindow(kPeerName);
  const RemoteWindow channel = FindWindow(kChannelName);
  ASSERT_TRUE(hand_over.valid());
  ASSERT_TRUE(channel.valid());
  struct Case {
    const char* name;
    const RemoteWindow* target;
    WPARAM wParam;
    std::uint64_t dwData;
    qsizetype size;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"empty block", &hand_over, 0, 0x22678201, 0, true},
      {"small block", &hand_over, 5, 0x8888, 37, true},
      {"hand-over block at its limit", &hand_over, 1, 0x22678201, qsizetype(kMaxHandOverBlock), true},
      {"hand-over block over its limit", &hand_over, 1, 0x22678201, qsizetype(kMaxHandOverBlock) + 1, false},
      {"channel block at its limit", &channel, 2, 0x8889, qsizetype(kMaxChannelBlock), true},
      {"channel block over its limit", &channel, 2, 0x8889, qsizetype(kMaxChannelBlock) + 1, false},
      {"after refusals the window still serves", &hand_over, 3, 0x8888, 4, true},
  };
  for (const Case& c : cases) {
    LRESULT result = 77;
    const bool sent = SendMessageTimeout(*c.target, WM_COPYDATA, c.wParam, c.dwData, Pattern(c.size), 20000, &result);
    EXPECT_EQ(sent, c.taken) << c.name;
    EXPECT_EQ(result, c.taken ? Expected(c.wParam, c.dwData, c.size) : 0) << c.name;
  }
  EXPECT_EQ(SendCopyData(hand_over, 0, kAnswerNegative, {}), -12345);  // the whole 64-bit answer
  EXPECT_EQ(SendCopyData(RemoteWindow{}, 0, 1, {}), 0);
  EXPECT_EQ(SendCopyData(RemoteWindow{QStringLiteral("../escape"), 1, {}}, 0, 1, {}), 0);
}

TEST_F(LocalIpcPeers, SendsFromAThreadWithoutAnEventLoop) {
  ASSERT_NE(StartPeer("serve"), 0);
  LRESULT result = 0;
  std::thread sender([&] {
    const RemoteWindow w = FindWindow(kPeerName);
    result = SendCopyData(w, 9, 1, Pattern(100), 20000);
  });
  sender.join();
  EXPECT_EQ(result, Expected(9, 1, 100));
}

TEST_F(LocalIpcPeers, FindsByNameAndEnumeratesOtherProcessesMainWindowsWithTitles) {
  const qint64 pid = StartPeer("serve");
  ASSERT_NE(pid, 0);
  // A main window of our own process is not "another process".
  CLocalWindow own(kMainClass, [] { return QStringLiteral("Own"); }, [](const Request&) { return LRESULT(1); });

  const RemoteWindow found = FindWindow(kPeerName);
  EXPECT_TRUE(found.valid());
  EXPECT_EQ(found.pid, pid);
  EXPECT_EQ(found.title, kPeerName);
  EXPECT_FALSE(FindWindow(QStringLiteral("no-such-window")).valid());
  EXPECT_FALSE(FindWindow(kMainClass).valid());  // a class is not a window name

  QStringList titles;
  for (const RemoteWindow& w : EnumerateMainWindows(kMainClass)) {
    EXPECT_EQ(w.pid, pid);
    titles << w.title;
  }
  titles.sort();
  EXPECT_EQ(titles, QStringList({QStringLiteral("Peer %1").arg(pid), QStringLiteral("Second")}));
  EXPECT_TRUE(EnumerateMainWindows(QStringLiteral("OtherClass")).isEmpty());
}

TEST_F(LocalIpcPeers, GarbageAndOversizedFramesCloseOnlyThatConnection) {
  ASSERT_NE(StartPeer("serve"), 0);
  const RemoteWindow w = FindWindow(kPeerName);
  ASSERT_TRUE(w.valid());
  QLocalSocket bystander;
  bystander.connectToServer(SocketPath(w));
  ASSERT_TRUE(bystander.waitForConnected(5000));

  Request copy;
  copy.message = WM_COPYDATA;
  copy.wParam = 1;
  copy.dwData = 2;
  copy.bytes = Pattern(4);
  QByteArray oversized_header = EncodeRequest(copy).left(32);
  oversized_header[12] = 1;  // cbData = 64 KiB + 1
  oversized_header[13] = 0;
  oversized_header[14] = 1;
  struct Case {
    const char* name;
    QByteArray bytes;
    bool first_answered;
  };
  const std::vector<Case> cases = {
      {"garbage", QByteArray("GET / HTTP/1.1\r\n\r\n"), false},
      {"oversized length field", oversized_header, false},
      {"block longer than its length field", EncodeRequest(copy) + QByteArray("trailing junk"), true},
  };
  for (const Case& c : cases) {
    QLocalSocket attacker;
    attacker.connectToServer(SocketPath(w));
    ASSERT_TRUE(attacker.waitForConnected(5000)) << c.name;
    attacker.write(c.bytes);
    ASSERT_TRUE(attacker.waitForBytesWritten(5000)) << c.name;
    EXPECT_TRUE(attacker.waitForDisconnected(10000)) << c.name;
    Answer answer;
    std::size_t consumed = 0;
    const QByteArray got = attacker.readAll();
    const ParseStatus status = ParseAnswer(got.constData(), got.size(), 0, &answer, &consumed);
    EXPECT_EQ(status == ParseStatus::kComplete, c.first_answered) << c.name;
    if (c.first_answered) {
      EXPECT_EQ(answer.result, Expected(1, 2, 4)) << c.name;
    }
  }

  // The connection opened before the attacks is still served, and so are new ones.
  bystander.write(EncodeRequest(copy));
  QByteArray got;
  Answer answer;
  std::size_t consumed = 0;
  while (ParseAnswer(got.constData(), got.size(), 0, &answer, &consumed) == ParseStatus::kIncomplete &&
         bystander.waitForReadyRead(10000))
    got += bystander.readAll();
  EXPECT_EQ(answer.result, Expected(1, 2, 4));
  EXPECT_EQ(SendCopyData(w, 1, 2, Pattern(4), 20000), Expected(1, 2, 4));
}

TEST_F(LocalIpcPeers, StaleSocketsOfACrashedProcessAreRemoved) {
  ASSERT_NE(StartPeer("serve"), 0);
  const RemoteWindow w = FindWindow(kPeerName);
  ASSERT_TRUE(w.valid());
  const QStringList main_windows = [] {
    QStringList ids;
    for (const RemoteWindow& m : EnumerateMainWindows(kMainClass)) ids << SocketPath(m);
    return ids;
  }();
  ASSERT_EQ(main_windows.size(), 2);
  EXPECT_EQ(SendCopyData(w, 0, kCrashNow, {}, 20000), 0);  // the peer dies while handling it
  ASSERT_TRUE(peers_.back().process->waitForFinished(20000));
  ASSERT_TRUE(QFile::exists(SocketPath(w)));  // what a crash leaves behind

  EXPECT_FALSE(FindWindow(kPeerName).valid());
  EXPECT_FALSE(QFile::exists(SocketPath(w)));
  EXPECT_TRUE(EnumerateMainWindows(kMainClass).isEmpty());
  for (const QString& path : main_windows) EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
  EXPECT_EQ(SendCopyData(w, 0, 1, {}, 1000), 0);

  // The name is free again for a new owner.
  CLocalWindow reborn(kPeerName, [](const Request&) { return LRESULT(5); });
  EXPECT_TRUE(reborn.IsListening());
  EXPECT_EQ(SendCopyData(FindWindow(kPeerName), 0, 1, {}), 5);
}

TEST_F(LocalIpcPeers, PeerThatNeverReadsCostsTheSenderOnlyItsTimeout) {
  ASSERT_NE(StartPeer("hang"), 0);
  const RemoteWindow hand_over = FindWindow(kPeerName);
  ASSERT_TRUE(hand_over.valid());  // the socket accepts; nobody reads
  // A small block fits the socket buffer and waits for the answer; a large one waits to be written.
  for (const qsizetype size : {qsizetype(16), qsizetype(kMaxChannelBlock)}) {
    LRESULT result = 1;
    EXPECT_FALSE(SendMessageTimeout(hand_over, WM_COPYDATA, 0, 1, Pattern(size), 300, &result)) << size;
    EXPECT_EQ(result, 0) << size;
  }
  // A title query of a hung main window does not block the enumeration either.
  const QList<RemoteWindow> mains = EnumerateMainWindows(kMainClass, 300);
  EXPECT_EQ(mains.size(), 2);
  for (const RemoteWindow& m : mains) EXPECT_TRUE(m.title.isEmpty());
}

TEST_F(LocalIpcPeers, SendWithoutTimeoutEndsWhenThePeerDies) {
  ASSERT_NE(StartPeer("die"), 0);
  const RemoteWindow w = FindWindow(kPeerName);
  EXPECT_EQ(SendCopyData(w, 0, 1, Pattern(8), kNoTimeout), 0);
}

TEST(LocalIpcInProcess, OwnThreadIsCalledDirectlyAndOtherThreadsThroughItsLoop) {
  int calls = 0;
  CLocalWindow w(QStringLiteral("in-process"), [&](const Request& r) {
    ++calls;
    return LRESULT(r.wParam * 2);
  });
  ASSERT_TRUE(w.IsListening());
  const RemoteWindow handle = w.Handle();
  EXPECT_EQ(handle.pid, QCoreApplication::applicationPid());
  EXPECT_EQ(handle.title, QStringLiteral("in-process"));

  // No event loop runs here: only a direct call can answer.
  EXPECT_EQ(SendCopyData(handle, 21, 1, {}, 1000), 42);

  LRESULT from_thread = 0;
  QEventLoop loop;
  std::thread sender([&] {
    from_thread = SendCopyData(FindWindow(QStringLiteral("in-process")), 4, 1, Pattern(10), 20000);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  sender.join();
  EXPECT_EQ(from_thread, 8);
  EXPECT_EQ(calls, 2);
}

TEST(LocalIpcInProcess, HandlerMayCloseItsOwnWindow) {
  std::unique_ptr<CLocalWindow> w;
  w = std::make_unique<CLocalWindow>(QStringLiteral("self-closing"), [&](const Request&) {
    w.reset();
    return LRESULT(9);
  });
  const RemoteWindow handle = w->Handle();
  LRESULT from_thread = 0;
  QEventLoop loop;
  std::thread sender([&] {
    from_thread = SendCopyData(handle, 0, 1, {}, 20000);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  sender.join();
  EXPECT_EQ(from_thread, 9);
  EXPECT_EQ(w, nullptr);
  EXPECT_FALSE(FindWindow(QStringLiteral("self-closing")).valid());
  EXPECT_EQ(SendCopyData(handle, 0, 1, {}, 1000), 0);
}

TEST(LocalIpcInProcess, ClosedWindowLeavesNoSocket) {
  QString path;
  {
    CLocalWindow w(QStringLiteral("short-lived"), [](const Request&) { return LRESULT(1); });
    path = SocketPath(w.Handle());
    EXPECT_TRUE(QFile::exists(path));
    // Only this user may reach the windows.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).permissions() & others, QFileDevice::Permissions());
    EXPECT_TRUE(FindWindow(QStringLiteral("short-lived")).valid());
  }
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(FindWindow(QStringLiteral("short-lived")).valid());
}

}  // namespace
}  // namespace local_ipc
