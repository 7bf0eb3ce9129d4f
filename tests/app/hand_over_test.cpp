// The hand-over block between two starts of the viewer: its text encoding, a hostile block, the
// receiving steps of a main window, and the sends over the local window transport.
#include "app/hand_over.h"

#include "app_test_util.h"
#include "basic_lib/local_ipc.h"
#include "common/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

QString Decoded(const QByteArray& bytes) { return hand_over::DecodeText(bytes.constData(), std::size_t(bytes.size())); }

QByteArray Units(std::initializer_list<char16_t> units) {
  QByteArray bytes;
  for (char16_t u : units) {
    bytes.append(char(u & 0xFF));
    bytes.append(char(u >> 8));
  }
  return bytes;
}

TEST(HandOverText, EncodedAsUtf16WithTerminatingZero) {
  const QString text = QStringLiteral("/home/u/Fotos/Straße 😀.jpg");
  const QByteArray bytes = hand_over::EncodeText(text);
  ASSERT_EQ(bytes.size(), (text.size() + 1) * 2);
  EXPECT_EQ(bytes.right(2), QByteArray(2, '\0'));
  EXPECT_EQ(bytes.at(0), '/');
  EXPECT_EQ(bytes.at(1), '\0');
  EXPECT_EQ(Decoded(bytes), text);
  EXPECT_EQ(Decoded(hand_over::EncodeText(QString())), QString());
}

TEST(HandOverText, HostileBlocksDecodeToSafeText) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QString expected;
  };
  const QChar bad = QChar::ReplacementCharacter;
  const std::vector<Case> cases = {
      {"no terminator", Units({'a', 'b'}), QStringLiteral("ab")},
      {"odd last byte ignored", Units({'a', 'b'}) + QByteArray("c"), QStringLiteral("ab")},
      {"stops at the first zero", Units({'a', 0, 'b'}), QStringLiteral("a")},
      {"lone high surrogate", Units({'a', 0xD83D, 'b'}), QStringLiteral("a") + bad + QStringLiteral("b")},
      {"lone low surrogate", Units({0xDE00, 'x'}), QString(bad) + QStringLiteral("x")},
      {"high surrogate at the end", Units({'x', 0xD800}), QStringLiteral("x") + bad},
      {"two highs", Units({0xD800, 0xD800, 0xDC00}), QString(bad) + QString::fromUtf16(u"\xD800\xDC00")},
      {"valid pair kept", Units({0xD83D, 0xDE00}), QString::fromUtf16(u"\xD83D\xDE00")},
      {"one byte", QByteArray("a"), QString()},
      {"empty", QByteArray(), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(Decoded(c.bytes), c.expected) << c.name;
  EXPECT_EQ(hand_over::DecodeText(nullptr, 100), QString());
}

// Records what the receiving steps asked of the window.
class FakeTarget : public hand_over::IHandOverTarget {
 public:
  bool IsClosing() const override { return closing; }
  void ShowSettings() override { calls.push_back(QStringLiteral("settings")); }
  void RestoreOrRaise() override { calls.push_back(QStringLiteral("raise")); }
  void ShowLockscreenSetting() override { calls.push_back(QStringLiteral("lockscreen")); }
  void OpenFile(const QString& path) override { calls.push_back(QStringLiteral("open:") + path); }
  bool closing = false;
  std::vector<QString> calls;
};

LRESULT Receive(FakeTarget& target, const QByteArray& bytes, std::uint64_t tag = hand_over::kHandOverTag) {
  QByteArray copy = bytes;
  COPYDATASTRUCT block;
  block.dwData = std::uintptr_t(tag);
  block.cbData = DWORD(copy.size());
  block.lpData = copy.isEmpty() ? nullptr : copy.data();
  return hand_over::ReceiveHandOver(target, &block);
}

TEST(HandOverReceive, StepsInOrder) {
  app_test::TempFolder folder;
  const QString picture = folder.Path(QStringLiteral("a \"quoted\" näme.jpg"));
  ASSERT_TRUE(app_test::WriteFile(picture, "x"));
  const QString subfolder = folder.Path(QStringLiteral("sub folder"));
  ASSERT_TRUE(QDir().mkpath(subfolder));
  struct Case {
    QString text;
    const char* expected;  // the one call made
  };
  const std::vector<Case> cases = {
      {QStringLiteral("--setting"), "settings"},
      {QStringLiteral("/setting --show-existing"), "settings"},
      {QStringLiteral("--show-existing --LockscreenSet"), "raise"},
      {QStringLiteral("x --LockscreenSet"), "lockscreen"},
      {QStringLiteral("--Setting"), "raise"},
      {picture, nullptr},
      {subfolder, nullptr},
      {folder.Path(QStringLiteral("missing.jpg")), "raise"},
      {QString(), "raise"},
  };
  for (const Case& c : cases) {
    FakeTarget target;
    EXPECT_EQ(Receive(target, hand_over::EncodeText(c.text)), 1) << qPrintable(c.text);
    ASSERT_EQ(target.calls.size(), 1u) << qPrintable(c.text);
    const QString expected = c.expected ? QString::fromLatin1(c.expected) : QStringLiteral("open:") + c.text;
    EXPECT_EQ(target.calls[0], expected) << qPrintable(c.text);
  }
}

TEST(HandOverReceive, RefusedWhileClosingOrNotAHandOver) {
  FakeTarget closing;
  closing.closing = true;
  EXPECT_EQ(Receive(closing, hand_over::EncodeText(QStringLiteral("--setting"))), 0);
  FakeTarget other_tag;
  EXPECT_EQ(Receive(other_tag, hand_over::EncodeText(QStringLiteral("--setting")), 0x8888), 0);
  FakeTarget no_data;
  EXPECT_EQ(Receive(no_data, QByteArray()), 0);
  EXPECT_EQ(hand_over::ReceiveHandOver(no_data, nullptr), 0);
  EXPECT_TRUE(closing.calls.empty());
  EXPECT_TRUE(other_tag.calls.empty());
  EXPECT_TRUE(no_data.calls.empty());
}

TEST(HandOverReceive, InvalidUtf16NeverOpensAFile) {
  app_test::TempFolder folder;
  // A file whose name is the valid part of the block: the broken unit must not be dropped silently
  // to reach it.
  ASSERT_TRUE(app_test::WriteFile(folder.Path(QStringLiteral("ab.jpg")), "x"));
  const QString prefix = folder.Path(QStringLiteral("a"));
  QByteArray bytes = hand_over::EncodeText(prefix);
  bytes.chop(2);
  bytes += Units({0xDC00, 'b', '.', 'j', 'p', 'g'});
  FakeTarget target;
  EXPECT_EQ(Receive(target, bytes), 1);
  ASSERT_EQ(target.calls.size(), 1u);
  EXPECT_EQ(target.calls[0], QStringLiteral("raise"));
}

TEST(HandOverSend, ReachesANamedWindowWithTagAndText) {
  std::vector<local_ipc::Request> seen;
  local_ipc::CLocalWindow receiver(QString::fromLatin1(hand_over::kAlwaysReceiverName),
                                   [&](const local_ipc::Request& request) -> LRESULT {
                                     seen.push_back(request);
                                     return 7;
                                   });
  ASSERT_TRUE(receiver.IsListening());
  const QString text = QStringLiteral("--show-existing \"/tmp/ä b.jpg\"");
  EXPECT_EQ(hand_over::ForwardToAlwaysReceiver(text), 7);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, WM_COPYDATA);
  EXPECT_EQ(seen[0].wParam, 0u);
  EXPECT_EQ(seen[0].dwData, hand_over::kHandOverTag);
  EXPECT_EQ(seen[0].bytes, hand_over::EncodeText(text));
}

TEST(HandOverSend, NoReceiverAnswersZero) {
  EXPECT_EQ(hand_over::ForwardToAlwaysReceiver(QStringLiteral("--setting")), 0);
  EXPECT_EQ(hand_over::SendHandOver(local_ipc::RemoteWindow(), QStringLiteral("x")), 0);
}

TEST(HandOverSend, OversizedBlockIsRefusedAndTheReceiverLivesOn) {
  int received = 0;
  local_ipc::CLocalWindow receiver(QString::fromLatin1(hand_over::kSingleWindowReceiverName),
                                   [&](const local_ipc::Request&) -> LRESULT { return ++received; });
  const local_ipc::RemoteWindow window = local_ipc::FindWindow(QString::fromLatin1(hand_over::kSingleWindowReceiverName));
  ASSERT_TRUE(window.valid());
  // 100 000 characters are 200 002 bytes, beyond what a hand-over may carry. The sender is another
  // thread, so the block travels through the socket as another process's would.
  const QString huge = QStringLiteral("--show-existing ") + QString(100000, QLatin1Char('x'));
  std::atomic<bool> done{false};
  LRESULT huge_answer = -1, small_answer = -1;
  std::thread sender([&] {
    huge_answer = hand_over::SendHandOver(window, huge);
    small_answer = hand_over::SendHandOver(window, QStringLiteral("--show-existing"));
    done = true;
  });
  const bool finished = test_env::PumpUntil([&] { return done.load(); });
  sender.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(huge_answer, 0);
  EXPECT_EQ(small_answer, 1);
  EXPECT_EQ(received, 1);
}

}  // namespace
