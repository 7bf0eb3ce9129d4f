// Byte-level layout of pickles and messages: the buffer is what travels between processes.
#include "ipc/ipc_message.h"
#include "ipc/pickle.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The header and payload together, as the buffer is sent.
QByteArray Bytes(const Pickle& p) { return QByteArray(p.data(), static_cast<qsizetype>(p.size())); }

// Little-endian, matching the header fields: 7 becomes 07 00 00 00.
QByteArray LE32(std::uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

// The header holds payload size, routing id, type, then a flags word. Its low byte is the priority
// and its low 10 bits of pid are recorded. Capacity is allocated in units of 64.
TEST(IpcMessage, EmptyMessageIsSixteenHeaderBytes) {
  const IPC::Message m(7, 3, 2);
  ASSERT_TRUE(m.valid());
  EXPECT_EQ(m.size(), 16u);
  EXPECT_EQ(m.header_size(), 16u);
  EXPECT_EQ(m.payload_size(), 0u);
  EXPECT_EQ(m.capacity(), 64);
  const QByteArray b = Bytes(m);
  EXPECT_EQ(b.mid(0, 4), LE32(0));
  EXPECT_EQ(b.mid(4, 4), LE32(7));
  EXPECT_EQ(b.mid(8, 4), LE32(3));
  EXPECT_EQ(m.priority(), 2u);
  EXPECT_EQ(m.sender_pid_bits(), static_cast<std::uint32_t>(QCoreApplication::applicationPid()) & 0x3FF);
}

// Two's complement: -2 is stored as FE FF FF FF.
TEST(IpcMessage, NegativeRoutingIdIsStoredAsSigned) {
  const IPC::Message m(-2, 1, 2);
  EXPECT_EQ(m.routing_id(), -2);
  EXPECT_EQ(Bytes(m).mid(4, 4), QByteArray("\xFE\xFF\xFF\xFF", 4));
}

// After 5 bytes, payload_size still says 5, but three zero bytes already pad to 8. The next int
// lands at 16 + 8 = 24, making the payload 8 + 4 = 12.
TEST(IpcMessage, FiveByteFieldIsPaddedAndNextIntAligned) {
  IPC::Message m(1, 4, 2);
  ASSERT_TRUE(m.WriteBytes("abcde", 5));
  EXPECT_EQ(m.payload_size(), 5u);
  EXPECT_EQ(QByteArray(m.data() + 16, 8), QByteArray("abcde\0\0\0", 8));  // bytes 21..23 are zero
  ASSERT_TRUE(m.WriteInt(0x01020304));
  EXPECT_EQ(m.payload_size(), 12u);
  EXPECT_EQ(Bytes(m).mid(24, 4), LE32(0x01020304));
}

// The 4-byte length prefix comes first. "open" is already a multiple of 4, so no padding is added:
// 4 + 4 + 4 = 12.
TEST(IpcMessage, OpenStringThenFlag) {
  // The association message: "open", then the on/off flag.
  IPC::Message m(1, 4, 2);
  ASSERT_TRUE(m.WriteString("open"));
  ASSERT_TRUE(m.WriteInt(1));
  EXPECT_EQ(m.payload_size(), 12u);
  EXPECT_EQ(Bytes(m).mid(16), LE32(4) + QByteArray("open") + LE32(1));
}

// Each constructed message takes the next sequence number. Counting second as +1 and 16382 fillers
// as +2..+16383, wrapped is +16384, which equals first modulo 16384. The sequence lives in flag
// bits 8..21.
TEST(IpcMessage, ConsecutiveSequenceNumbersWrapAfter16384) {
  const IPC::Message first(1, 1, 2);
  const IPC::Message second(1, 1, 2);
  EXPECT_EQ(second.sequence(), (first.sequence() + 1) % IPC::Message::kSequenceModulo);
  for (int i = 0; i < 16382; ++i) IPC::Message filler(1, 1, 2);
  const IPC::Message wrapped(1, 1, 2);  // 16384 messages after the first
  EXPECT_EQ(wrapped.sequence(), first.sequence());
  EXPECT_EQ(wrapped.flags() & 0x3FFF00u, first.flags() & 0x3FFF00u);
}

// 0x102 keeps its 0x100 bit in flags, because the priority is not cut to one byte.
TEST(IpcMessage, PriorityIsOredInUnmasked) {
  const IPC::Message m(1, 1, 0x102);
  EXPECT_EQ(m.flags() & 0xFF, 0x02u);
  EXPECT_NE(m.flags() & 0x100u, 0u);
}

// What a view over block must report: whether it is valid, and the header and payload sizes it
// derives.
struct ViewCase {
  const char* name;
  QByteArray block;
  bool valid;
  std::size_t header_size;
  std::uint32_t payload_size;
};

// The case's name, so that a failure and the test's name show which case it is, not the object's bytes.
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class MessageView : public ::testing::TestWithParam<ViewCase> {};

// A view over foreign bytes is always read-only. When invalid, it reports no data, type 0, routing
// 0 and zero sizes.
TEST_P(MessageView, HeaderFollowsLengthAndPayloadSize) {
  const ViewCase& c = GetParam();
  const IPC::Message m(c.block.constData(), static_cast<int>(c.block.size()));
  EXPECT_EQ(m.valid(), c.valid);
  EXPECT_TRUE(m.read_only());
  EXPECT_EQ(m.capacity(), Pickle::kCapacityReadOnly);
  EXPECT_EQ(m.header_size(), c.header_size);
  EXPECT_EQ(m.payload_size(), c.payload_size);
  if (!c.valid) {
    EXPECT_EQ(m.data(), nullptr);
    EXPECT_EQ(m.type(), 0u);
    EXPECT_EQ(m.routing_id(), 0);
  } else {
    // A valid view points at the caller's bytes, so the block must outlive the message.
    EXPECT_EQ(m.data(), c.block.constData());  // a view, not a copy
  }
}

// A 16-byte message header whose fourth word is 2, the flags of a priority-2 message.
QByteArray Header(std::uint32_t payload, std::int32_t routing, std::uint32_t type) {
  return LE32(payload) + LE32(static_cast<std::uint32_t>(routing)) + LE32(type) + LE32(2);
}

// Header size is block length minus payload size. HeaderNotMultipleOf4 gives 18 − 1 = 17, and
// PayloadIsWholeBlock gives 8 − 4 = 4, too short. PayloadSizeMax must be refused rather than wrap
// around.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MessageView,
    ::testing::Values(
        ViewCase{"Empty", QByteArray(), false, 0, 0},
        ViewCase{"ThreeBytes", QByteArray("\0\0\0", 3), false, 0, 0},
        ViewCase{"HeaderOnly", Header(0, 2, 2), true, 16, 0},
        ViewCase{"WithPayload", Header(4, 1, 4) + LE32(9), true, 16, 4},
        ViewCase{"PayloadLongerThanBlock", Header(100, 1, 4), false, 0, 0},
        ViewCase{"PayloadSizeMax", Header(0xFFFFFFFFu, 1, 4), false, 0, 0},
        ViewCase{"HeaderNotMultipleOf4", Header(1, 1, 4) + QByteArray("xy", 2), false, 0, 0},
        ViewCase{"PayloadIsWholeBlock", LE32(4) + LE32(0), false, 0, 0},
        // A pickle header of 8 bytes is consistent, but too short for a message's routing and type.
        ViewCase{"HeaderShorterThanMessage", LE32(4) + LE32(1) + LE32(5), false, 0, 0}),
    [](const ::testing::TestParamInfo<ViewCase>& i) { return std::string(i.param.name); });

TEST(IpcMessage, ViewReadsFieldsOfAReceivedBlock) {
  // A 16-byte header with payload 4, routing −3 and type 6, followed by the int 15.
  const QByteArray block = Header(4, -3, 6) + LE32(15);
  const IPC::Message m(block.constData(), static_cast<int>(block.size()));
  EXPECT_EQ(m.routing_id(), -3);
  EXPECT_EQ(m.type(), 6u);
  PickleIterator it(m);
  std::int32_t v = 0;
  EXPECT_TRUE(it.ReadInt(&v));
  EXPECT_EQ(v, 15);
  EXPECT_TRUE(it.AtEnd());
}

// Every write to a view fails, and the caller's block stays byte for byte the same.
TEST(Pickle, ViewRefusesWrites) {
  QByteArray block = Header(0, 1, 1);
  const QByteArray before = block;
  IPC::Message m(block.data(), static_cast<int>(block.size()));
  EXPECT_FALSE(m.WriteInt(1));
  EXPECT_FALSE(m.WriteString("x"));
  EXPECT_EQ(block, before);
}

// A copy of a view gets its own 64-byte buffer. Writes to the copy leave the view and its block
// untouched. Self-assignment keeps the content.
TEST(Pickle, CopiesAreOwnedAndIndependent) {
  IPC::Message original(1, 4, 2);
  original.WriteString("open");
  const QByteArray block = Bytes(original);
  const IPC::Message view(block.constData(), static_cast<int>(block.size()));

  IPC::Message copy(view);  // copying a view makes an owned buffer
  EXPECT_FALSE(copy.read_only());
  EXPECT_NE(copy.data(), view.data());
  EXPECT_EQ(copy.capacity(), 64);
  EXPECT_EQ(Bytes(copy), block);
  EXPECT_EQ(copy.type(), 4u);
  ASSERT_TRUE(copy.WriteInt(1));
  EXPECT_EQ(Bytes(view), block);

  IPC::Message assigned(block.constData(), static_cast<int>(block.size()));
  assigned = copy;  // assigning over a view forgets the foreign buffer
  EXPECT_FALSE(assigned.read_only());
  EXPECT_EQ(Bytes(assigned), Bytes(copy));

  assigned = assigned;
  EXPECT_EQ(Bytes(assigned), Bytes(copy));
}

// The target had grown past 64 bytes for 100 characters. After assignment, it takes the source's
// 8-byte header and a fresh 64-byte capacity.
TEST(Pickle, AssigningAnotherHeaderSizeReplacesTheBuffer) {
  Pickle small(8);
  small.WriteInt(5);
  Pickle target(16);
  target.WriteString(std::string(100, 'x'));
  target = small;
  EXPECT_EQ(target.header_size(), 8u);
  EXPECT_EQ(target.capacity(), 64);
  EXPECT_EQ(Bytes(target), Bytes(small));
}

// Two bytes cannot hold a header, so the copy stays invalid, with size 0, and still refuses
// writes.
TEST(Pickle, CopyOfAnInvalidViewIsInvalidAndRefusesWrites) {
  const IPC::Message invalid("\1\0", 2);
  IPC::Message copy(invalid);
  EXPECT_FALSE(copy.valid());
  EXPECT_EQ(copy.size(), 0u);
  EXPECT_FALSE(copy.WriteInt(1));
}

// A requested header of 5 is rounded up to 8, and an empty pickle is just its header.
TEST(Pickle, HeaderSizeRoundsUpToFour) {
  const Pickle p(5);
  EXPECT_EQ(p.header_size(), 8u);
  EXPECT_EQ(p.size(), 8u);
}

// 16 + 40 = 56 fits in 64. The 10 bytes end at 66, so capacity doubles to 128. The 300 bytes start
// at 68 and end at 368, beyond a doubled 256, so capacity rounds up to 384. A zero-length write
// changes nothing.
TEST(Pickle, CapacityDoublesOrFitsInUnitsOf64) {
  struct Step {
    int length;
    long capacity;
  };
  // header 16; each write lands at the next multiple of 4.
  const std::vector<Step> steps = {{40, 64}, {10, 128}, {300, 384}, {0, 384}};
  Pickle p(16);
  const std::string filler(300, 'x');
  for (const Step& s : steps) {
    ASSERT_TRUE(p.WriteBytes(filler.data(), s.length));
    EXPECT_EQ(p.capacity(), s.capacity) << "after writing " << s.length;
  }
  EXPECT_EQ(p.payload_size(), 40u + 12u + 300u);
}

// A negative length, or a null pointer with a positive length, is refused. Null with length 0
// succeeds and writes nothing.
TEST(Pickle, RejectsNegativeAndNullWrites) {
  Pickle p(16);
  EXPECT_FALSE(p.WriteBytes("a", -1));
  EXPECT_FALSE(p.WriteBytes(nullptr, 3));
  EXPECT_TRUE(p.WriteBytes(nullptr, 0));
  EXPECT_EQ(p.payload_size(), 0u);
}

// Each field is read back in the order it was written, including an empty string and the largest
// uint32. One read past the end fails.
TEST(PickleIterator, ReadsBackWhatWasWritten) {
  IPC::Message m(1, 4, 2);
  m.WriteString("jpeg");
  m.WriteInt(-1);
  m.WriteBytes("xyz", 3);
  m.WriteString("");
  m.WriteUInt32(0xFFFFFFFFu);
  PickleIterator it(m);
  std::string s;
  std::int32_t i = 0;
  std::uint32_t u = 0;
  const char* bytes = nullptr;
  ASSERT_TRUE(it.ReadString(&s));
  EXPECT_EQ(s, "jpeg");
  ASSERT_TRUE(it.ReadInt(&i));
  EXPECT_EQ(i, -1);
  ASSERT_TRUE(it.ReadBytes(&bytes, 3));
  EXPECT_EQ(std::string(bytes, 3), "xyz");
  ASSERT_TRUE(it.ReadString(&s));
  EXPECT_EQ(s, "");
  ASSERT_TRUE(it.ReadUInt32(&u));
  EXPECT_EQ(u, 0xFFFFFFFFu);
  EXPECT_TRUE(it.AtEnd());
  EXPECT_FALSE(it.ReadInt(&i));
}

// Each payload sits behind a valid header, so only the reads can fail. A failed string read leaves
// its output unchanged. 0xFFFFFFFF reads as length −1.
TEST(PickleIterator, RefusesReadsPastThePayload) {
  struct Case {
    const char* name;
    QByteArray payload;
  };
  const std::vector<Case> cases = {
      {"string length beyond payload", LE32(100) + QByteArray("ab")},
      {"negative string length", LE32(0xFFFFFFFFu) + LE32(0)},
      {"huge string length", LE32(0x7FFFFFFFu)},
      {"truncated int", QByteArray("\1\2", 2)},
  };
  for (const Case& c : cases) {
    const QByteArray block = Header(static_cast<std::uint32_t>(c.payload.size()), 1, 1) + c.payload;
    const IPC::Message m(block.constData(), static_cast<int>(block.size()));
    ASSERT_TRUE(m.valid()) << c.name;
    PickleIterator it(m);
    std::string s = "unchanged";
    EXPECT_FALSE(it.ReadString(&s)) << c.name;
    EXPECT_EQ(s, "unchanged") << c.name;
    const char* bytes = nullptr;
    EXPECT_FALSE(it.ReadBytes(&bytes, static_cast<int>(c.payload.size()) + 1)) << c.name;
  }
}

// A view over no bytes is invalid. It reads nothing and already reports the end.
TEST(PickleIterator, InvalidPickleReadsNothing) {
  const IPC::Message invalid("", 0);
  PickleIterator it(invalid);
  std::int32_t v = 0;
  EXPECT_FALSE(it.ReadInt(&v));
  EXPECT_TRUE(it.AtEnd());
}

}  // namespace
