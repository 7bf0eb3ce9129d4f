#include "basic_lib/local_ipc_frame.h"

#include <QtEndian>

#include <cstring>

namespace local_ipc {
namespace {

constexpr char kRequestMagic[4] = {'V', 'W', 'R', 'Q'};
constexpr char kAnswerMagic[4] = {'V', 'W', 'A', 'N'};

template <typename T>
void Put(QByteArray& out, T value) {
  const T le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

template <typename T>
T Get(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return qFromLittleEndian(v);
}

// Garbage is refused as soon as its first bytes differ from the magic, not after a full header.
bool MagicPrefixMatches(const char* data, std::size_t size, const char (&magic)[4]) {
  return std::memcmp(data, magic, size < 4 ? size : 4) == 0;
}

bool KnownKind(std::uint32_t kind) {
  return kind == static_cast<std::uint32_t>(FrameKind::kSendMessage) ||
         kind == static_cast<std::uint32_t>(FrameKind::kTitleQuery);
}

}  // namespace

QByteArray EncodeRequest(const Request& request) {
  QByteArray out;
  out.reserve(static_cast<qsizetype>(kRequestHeaderSize) + request.bytes.size());
  out.append(kRequestMagic, 4);
  Put<std::uint32_t>(out, static_cast<std::uint32_t>(request.kind));
  Put<std::uint32_t>(out, request.message);
  Put<std::uint32_t>(out, static_cast<std::uint32_t>(request.bytes.size()));
  Put<std::uint64_t>(out, request.wParam);
  Put<std::uint64_t>(out, request.dwData);
  out.append(request.bytes);
  return out;
}

QByteArray EncodeAnswer(const Answer& answer) {
  QByteArray out;
  out.reserve(static_cast<qsizetype>(kAnswerHeaderSize) + answer.bytes.size());
  out.append(kAnswerMagic, 4);
  Put<std::uint32_t>(out, static_cast<std::uint32_t>(answer.kind));
  Put<std::int64_t>(out, answer.result);
  Put<std::uint32_t>(out, static_cast<std::uint32_t>(answer.bytes.size()));
  out.append(answer.bytes);
  return out;
}

ParseStatus ParseRequest(const char* data, std::size_t size, std::size_t max_block, Request* out,
                         std::size_t* consumed) {
  if (size == 0) return ParseStatus::kIncomplete;
  if (!MagicPrefixMatches(data, size, kRequestMagic)) return ParseStatus::kMalformed;
  if (size < kRequestHeaderSize) return ParseStatus::kIncomplete;
  const auto kind = Get<std::uint32_t>(data + 4);
  const auto message = Get<std::uint32_t>(data + 8);
  const auto cb_data = Get<std::uint32_t>(data + 12);
  const auto w_param = Get<std::uint64_t>(data + 16);
  const auto dw_data = Get<std::uint64_t>(data + 24);
  if (!KnownKind(kind)) return ParseStatus::kMalformed;
  if (kind == static_cast<std::uint32_t>(FrameKind::kTitleQuery) &&
      (message != 0 || cb_data != 0 || w_param != 0 || dw_data != 0))
    return ParseStatus::kMalformed;
  if (cb_data > max_block) return ParseStatus::kTooLarge;
  if (size - kRequestHeaderSize < cb_data) return ParseStatus::kIncomplete;
  out->kind = static_cast<FrameKind>(kind);
  out->message = message;
  out->wParam = w_param;
  out->dwData = dw_data;
  out->bytes = QByteArray(data + kRequestHeaderSize, static_cast<qsizetype>(cb_data));
  *consumed = kRequestHeaderSize + cb_data;
  return ParseStatus::kComplete;
}

ParseStatus ParseAnswer(const char* data, std::size_t size, std::size_t max_bytes, Answer* out,
                        std::size_t* consumed) {
  if (size == 0) return ParseStatus::kIncomplete;
  if (!MagicPrefixMatches(data, size, kAnswerMagic)) return ParseStatus::kMalformed;
  if (size < kAnswerHeaderSize) return ParseStatus::kIncomplete;
  const auto kind = Get<std::uint32_t>(data + 4);
  const auto result = Get<std::int64_t>(data + 8);
  const auto length = Get<std::uint32_t>(data + 16);
  if (!KnownKind(kind)) return ParseStatus::kMalformed;
  if (kind == static_cast<std::uint32_t>(FrameKind::kSendMessage) && length != 0) return ParseStatus::kMalformed;
  if (length > max_bytes) return ParseStatus::kTooLarge;
  if (size - kAnswerHeaderSize < length) return ParseStatus::kIncomplete;
  out->kind = static_cast<FrameKind>(kind);
  out->result = result;
  out->bytes = QByteArray(data + kAnswerHeaderSize, static_cast<qsizetype>(length));
  *consumed = kAnswerHeaderSize + length;
  return ParseStatus::kComplete;
}

}  // namespace local_ipc
