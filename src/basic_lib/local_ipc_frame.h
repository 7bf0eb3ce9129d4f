#pragma once
// Frames of the cross-process window transport (see local_ipc.h). Encoding and parsing are pure
// functions so that the parser, which reads bytes from other processes, can be fuzzed on its own.
//
// Request frame, all fields little-endian:
//   offset size  field
//   0      4     magic "VWRQ"
//   4      4     kind: 1 = send a message, 2 = title query (every other field 0, no bytes)
//   8      4     message (WM_COPYDATA for a data-block send)
//   12     4     cbData: number of bytes that follow the header
//   16     8     wParam
//   24     8     dwData
//   32     cbData the block
//
// Answer frame:
//   0      4     magic "VWAN"
//   4      4     kind of the request it answers
//   8      8     result (the LRESULT of a send; the owner's process id for a title query)
//   16     4     length of the bytes that follow (0 for a send; the UTF-8 title for a title query)
//   20     length the bytes
#include "basic_lib/win_types.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace local_ipc {

enum class FrameKind : std::uint32_t { kSendMessage = 1, kTitleQuery = 2 };

struct Request {
  FrameKind kind = FrameKind::kSendMessage;
  UINT message = 0;
  std::uint64_t wParam = 0;
  std::uint64_t dwData = 0;
  QByteArray bytes;  // cbData = bytes.size()
};

struct Answer {
  FrameKind kind = FrameKind::kSendMessage;
  std::int64_t result = 0;
  QByteArray bytes;
};

enum class ParseStatus {
  kIncomplete,  // a prefix of a valid frame: wait for more bytes
  kComplete,    // one frame parsed; *consumed bytes belong to it
  kMalformed,   // not a frame: close the connection
  kTooLarge,    // the length field exceeds the limit: close the connection
};

constexpr std::size_t kRequestHeaderSize = 32;
constexpr std::size_t kAnswerHeaderSize = 20;

QByteArray EncodeRequest(const Request& request);
QByteArray EncodeAnswer(const Answer& answer);

// Parses the first frame of data. max_block bounds cbData; nothing beyond the first frame is read.
ParseStatus ParseRequest(const char* data, std::size_t size, std::size_t max_block, Request* out,
                         std::size_t* consumed);
ParseStatus ParseAnswer(const char* data, std::size_t size, std::size_t max_bytes, Answer* out,
                        std::size_t* consumed);

}  // namespace local_ipc
