#include "ipc/ipc_message.h"

#include <QCoreApplication>
#include <QtEndian>

#include <atomic>
#include <cstring>

namespace IPC {
namespace {

std::atomic<std::uint32_t> g_sequence{0};

void StoreLE32(char* p, std::uint32_t value) {
  const std::uint32_t le = qToLittleEndian(value);
  std::memcpy(p, &le, sizeof le);
}

std::uint32_t MakeFlags(std::uint32_t priority) {
  const std::uint32_t sequence = (g_sequence.fetch_add(1) + 1) % Message::kSequenceModulo;
  const auto pid_bits = static_cast<std::uint32_t>(QCoreApplication::applicationPid()) & 0x3FF;
  return priority | (sequence << 8) | (pid_bits << 22);
}

}  // namespace

Message::Message() : Message(0, 0, 0) {}

Message::Message(std::int32_t routing_id, std::uint32_t type, std::uint32_t priority) : Pickle(kHeaderSize) {
  char* h = mutable_header();
  if (!h) return;
  StoreLE32(h + 4, static_cast<std::uint32_t>(routing_id));
  StoreLE32(h + 8, type);
  StoreLE32(h + 12, MakeFlags(priority));
}

Message::Message(const char* data, int length) : Pickle(data, length) {
  // A shorter header would make the routing, type and flag reads run past the block.
  if (valid() && header_size() < static_cast<std::size_t>(kHeaderSize)) ForgetView();
}

std::uint32_t Message::Field(int offset) const {
  if (!valid()) return 0;
  std::uint32_t v;
  std::memcpy(&v, header() + offset, sizeof v);
  return qFromLittleEndian(v);
}

std::int32_t Message::routing_id() const { return static_cast<std::int32_t>(Field(4)); }
std::uint32_t Message::type() const { return Field(8); }
std::uint32_t Message::flags() const { return Field(12); }

}  // namespace IPC
