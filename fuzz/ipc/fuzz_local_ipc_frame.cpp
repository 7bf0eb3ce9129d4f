// Bytes a peer sends to a window, and bytes a window answers: parsed frame by frame as a connection does.
// Every frame that parses must encode back to exactly the bytes it came from.
#include "basic_lib/local_ipc_frame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Frame, typename Parse, typename Encode>
void Consume(const char* data, std::size_t size, std::size_t limit, Parse parse, Encode encode) {
  std::size_t offset = 0;
  while (offset < size) {
    Frame frame;
    std::size_t consumed = 0;
    if (parse(data + offset, size - offset, limit, &frame, &consumed) != local_ipc::ParseStatus::kComplete) return;
    if (consumed == 0 || consumed > size - offset) std::abort();
    const QByteArray again = encode(frame);
    if (static_cast<std::size_t>(again.size()) != consumed || std::memcmp(again.constData(), data + offset, consumed) != 0)
      std::abort();
    offset += consumed;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* chars = reinterpret_cast<const char*>(data);
  for (const std::size_t limit : {std::size_t(0), std::size_t(64), std::size_t(64 * 1024)}) {
    Consume<local_ipc::Request>(chars, size, limit, local_ipc::ParseRequest, local_ipc::EncodeRequest);
    Consume<local_ipc::Answer>(chars, size, limit, local_ipc::ParseAnswer, local_ipc::EncodeAnswer);
  }
  return 0;
}
