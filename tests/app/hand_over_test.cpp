// The hand-over block between two starts of the viewer: its text encoding, a hostile block, and the
// sends over the local window transport.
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
