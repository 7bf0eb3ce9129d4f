#pragma once
// A message between the viewer and its companion processes: a Pickle with a 16-byte header.
//
//   offset size field
//   0      4    payload size (unsigned)
//   4      4    routing id (signed; 0 = broadcast to every listener)
//   8      4    type (unsigned; 0 = no message)
//   12     4    flags: bits 0-7 priority, 8-21 sequence number, 22-31 low 10 bits of the sender's pid
//   16     n    payload
//
// All fields are little-endian.
#include "ipc/pickle.h"

#include <cstdint>

namespace IPC {

class Message : public Pickle {
 public:
  static constexpr int kHeaderSize = 16;
  static constexpr std::uint32_t kSequenceModulo = 16384;

  // routing 0, type 0, priority 0.
  Message();
  // Takes the next process-wide sequence number; the priority is OR-ed into the flags as given.
  Message(std::int32_t routing_id, std::uint32_t type, std::uint32_t priority);
  // A read-only view of a received block. A block too short for the 16-byte header has none
  // (valid() is false and every field reads 0).
  Message(const char* data, int length);

  std::int32_t routing_id() const;
  std::uint32_t type() const;
  std::uint32_t flags() const;
  std::uint32_t priority() const { return flags() & 0xFF; }
  std::uint32_t sequence() const { return (flags() >> 8) & (kSequenceModulo - 1); }
  std::uint32_t sender_pid_bits() const { return flags() >> 22; }

 private:
  std::uint32_t Field(int offset) const;
};

}  // namespace IPC
