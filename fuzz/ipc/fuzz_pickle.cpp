// A received channel block read as a message: the view, its copy and every field read must stay inside
// the block, whatever its length fields say.
#include "ipc/ipc_message.h"
#include "ipc/pickle.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void ReadAll(const Pickle& p) {
  PickleIterator it(p);
  // Field kinds in the order the block's own bytes suggest, so the fuzzer steers the reads.
  for (int step = 0; step < 64 && !it.AtEnd(); ++step) {
    std::int32_t v = 0;
    std::string s;
    const char* bytes = nullptr;
    bool ok = false;
    switch (step % 3) {
      case 0: ok = it.ReadString(&s); break;
      case 1: ok = it.ReadInt(&v); break;
      case 2: ok = it.ReadBytes(&bytes, v & 0xFF) && (v & 0xFF) >= 0; break;
    }
    if (!ok && !it.ReadInt(&v)) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const auto* chars = reinterpret_cast<const char*>(data);
  const int length = static_cast<int>(size);

  const IPC::Message view(chars, length);
  if (view.valid()) {
    if (view.size() != size || view.header_size() < 16) std::abort();
    (void)(view.routing_id() + view.type() + view.flags());
  }
  ReadAll(view);

  IPC::Message copy(view);
  if (copy.size() != view.size() || (view.valid() && std::memcmp(copy.data(), view.data(), view.size()) != 0))
    std::abort();
  ReadAll(copy);
  // A copy is owned and writable; what it gains reads back.
  if (copy.valid()) {
    const std::string tail(chars, size < 32 ? size : 32);
    const std::uint32_t before = copy.payload_size();
    if (!copy.WriteString(tail)) std::abort();
    PickleIterator it(copy);
    const char* skip = nullptr;
    std::string back;
    if (!it.ReadBytes(&skip, static_cast<int>((before + 3) & ~3u)) || !it.ReadString(&back) || back != tail)
      std::abort();
  }

  const Pickle plain(chars, length);
  ReadAll(plain);
  return 0;
}
