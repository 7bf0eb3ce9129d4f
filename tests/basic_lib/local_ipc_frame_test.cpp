// The frame parser reads bytes from other processes: every prefix, limit and malformed field matters.
#include "basic_lib/local_ipc_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace local_ipc {
namespace {

Request CopyData(int size) {
  Request r;
  r.kind = FrameKind::kSendMessage;
  r.message = WM_COPYDATA;
  r.wParam = 0x1122334455667788ull;
  r.dwData = 0x22678201;
  r.bytes = QByteArray(size, 'x');
  return r;
}

QByteArray WithField(QByteArray frame, int offset, quint32 value) {
  for (int i = 0; i < 4; ++i) frame[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return frame;
}

TEST(LocalIpcFrame, RequestLayoutIsLittleEndian) {
  const QByteArray f = EncodeRequest(CopyData(3));
  ASSERT_EQ(f.size(), 35);
  EXPECT_EQ(f.left(4), QByteArray("VWRQ"));
  EXPECT_EQ(f.mid(4, 4), QByteArray("\1\0\0\0", 4));
  EXPECT_EQ(f.mid(8, 4), QByteArray("\x4A\0\0\0", 4));
  EXPECT_EQ(f.mid(12, 4), QByteArray("\3\0\0\0", 4));
  EXPECT_EQ(f.mid(16, 8), QByteArray("\x88\x77\x66\x55\x44\x33\x22\x11", 8));
  EXPECT_EQ(f.mid(24, 8), QByteArray("\x01\x82\x67\x22\0\0\0\0", 8));
  EXPECT_EQ(f.mid(32), QByteArray("xxx"));
}

TEST(LocalIpcFrame, RequestRoundTripsAndLeavesTheNextFrameAlone) {
  const QByteArray two = EncodeRequest(CopyData(5)) + EncodeRequest(CopyData(0));
  Request r;
  std::size_t consumed = 0;
  ASSERT_EQ(ParseRequest(two.constData(), two.size(), 64, &r, &consumed), ParseStatus::kComplete);
  EXPECT_EQ(consumed, 37u);
  EXPECT_EQ(r.message, WM_COPYDATA);
  EXPECT_EQ(r.wParam, 0x1122334455667788ull);
  EXPECT_EQ(r.dwData, 0x22678201u);
  EXPECT_EQ(r.bytes, QByteArray(5, 'x'));
}

TEST(LocalIpcFrame, EveryPrefixOfAFrameIsIncomplete) {
  const QByteArray f = EncodeRequest(CopyData(9));
  for (int n = 0; n < f.size(); ++n) {
    Request r;
    std::size_t consumed = 0;
    EXPECT_EQ(ParseRequest(f.constData(), n, 64, &r, &consumed), ParseStatus::kIncomplete) << n;
  }
  const QByteArray a = EncodeAnswer({FrameKind::kTitleQuery, 42, "title"});
  for (int n = 0; n < a.size(); ++n) {
    Answer out;
    std::size_t consumed = 0;
    EXPECT_EQ(ParseAnswer(a.constData(), n, 64, &out, &consumed), ParseStatus::kIncomplete) << n;
  }
}

TEST(LocalIpcFrame, BadRequestsAreRefused) {
  struct Case {
    const char* name;
    QByteArray bytes;
    std::size_t limit;
    ParseStatus status;
  };
  const QByteArray good = EncodeRequest(CopyData(16));
  Request query;
  query.kind = FrameKind::kTitleQuery;
  const QByteArray title_query = EncodeRequest(query);
  const std::vector<Case> cases = {
      {"garbage is refused at its first byte", QByteArray("G"), 64, ParseStatus::kMalformed},
      {"wrong magic", QByteArray("VWRX") + good.mid(4), 64, ParseStatus::kMalformed},
      {"answer magic on the request side", EncodeAnswer({}), 64, ParseStatus::kMalformed},
      {"unknown kind", WithField(good, 4, 3), 64, ParseStatus::kMalformed},
      {"kind zero", WithField(good, 4, 0), 64, ParseStatus::kMalformed},
      {"title query with bytes", WithField(title_query, 12, 1) + "x", 64, ParseStatus::kMalformed},
      {"title query with a message", WithField(title_query, 8, WM_COPYDATA), 64, ParseStatus::kMalformed},
      // Oversized is known from the header alone: the block itself never has to arrive.
      {"block over the limit", good.left(32), 15, ParseStatus::kTooLarge},
      {"length field near 4 GiB", WithField(good.left(32), 12, 0xFFFFFFFFu), 1 << 20, ParseStatus::kTooLarge},
      {"block exactly at the limit", good, 16, ParseStatus::kComplete},
      {"title query", title_query, 0, ParseStatus::kComplete},
  };
  for (const Case& c : cases) {
    Request r;
    std::size_t consumed = 0;
    EXPECT_EQ(ParseRequest(c.bytes.constData(), c.bytes.size(), c.limit, &r, &consumed), c.status) << c.name;
  }
}

TEST(LocalIpcFrame, BadAnswersAreRefused) {
  struct Case {
    const char* name;
    QByteArray bytes;
    ParseStatus status;
  };
  const QByteArray title = EncodeAnswer({FrameKind::kTitleQuery, 7, "Vistra"});
  const std::vector<Case> cases = {
      {"garbage", QByteArray("HTTP/1.1 200"), ParseStatus::kMalformed},
      {"send answer with bytes", EncodeAnswer({FrameKind::kSendMessage, 1, "x"}), ParseStatus::kMalformed},
      {"unknown kind", WithField(title, 4, 9), ParseStatus::kMalformed},
      {"title over the limit", WithField(title.left(20), 16, 65), ParseStatus::kTooLarge},
      {"title", title, ParseStatus::kComplete},
  };
  for (const Case& c : cases) {
    Answer a;
    std::size_t consumed = 0;
    EXPECT_EQ(ParseAnswer(c.bytes.constData(), c.bytes.size(), 64, &a, &consumed), c.status) << c.name;
  }
}

TEST(LocalIpcFrame, AnswerCarriesA64BitSignedResult) {
  const QByteArray f = EncodeAnswer({FrameKind::kSendMessage, -2, {}});
  EXPECT_EQ(f.mid(8, 8), QByteArray("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  Answer a;
  std::size_t consumed = 0;
  ASSERT_EQ(ParseAnswer(f.constData(), f.size(), 0, &a, &consumed), ParseStatus::kComplete);
  EXPECT_EQ(a.result, -2);
  EXPECT_EQ(consumed, 20u);
}

}  // namespace
}  // namespace local_ipc
