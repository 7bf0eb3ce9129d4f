#pragma once
// A flat, growable byte buffer that starts with a fixed-size header whose first field is the payload
// size (unsigned 32-bit, little-endian). Payload fields start at multiples of 4 from the payload start;
// the zero padding after a field is written but not counted. The buffer is the wire format: a channel
// block carries it byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>

class Pickle {
 public:
  // An owned, empty pickle: the header size is rounded up to a multiple of 4, the buffer holds 64 bytes.
  explicit Pickle(int header_size);
  // A read-only view of memory it does not own. The header size is derived from the length and the
  // payload size stored in the data; a block that cannot hold a consistent header has none (invalid).
  Pickle(const char* data, int length);
  Pickle(const Pickle& other);
  Pickle& operator=(const Pickle& other);
  virtual ~Pickle();

  // False for a view of a block without a usable header; such a pickle has no data and refuses writes.
  bool valid() const { return header_ != nullptr; }
  bool read_only() const { return capacity_ == kCapacityReadOnly; }

  const char* data() const { return header_; }
  // Header plus payload (the padding after the last field is not counted).
  std::size_t size() const { return valid() ? header_size_ + payload_size() : 0; }
  std::size_t header_size() const { return header_size_; }
  std::uint32_t payload_size() const;
  const char* payload() const { return valid() ? header_ + header_size_ : nullptr; }
  // Bytes of the owned buffer; -1 for a read-only view, 0 for an invalid pickle.
  long capacity() const { return capacity_; }

  bool WriteBytes(const void* data, int length);
  bool WriteInt(std::int32_t value);
  bool WriteUInt32(std::uint32_t value);
  bool WriteString(const std::string& text);

  static constexpr long kCapacityReadOnly = -1;
  static constexpr std::size_t kCapacityUnit = 64;

 protected:
  char* mutable_header() { return read_only() ? nullptr : header_; }
  const char* header() const { return header_; }
  // Turns a view into an invalid one (for subclasses whose header is longer than the block's).
  void ForgetView();

 private:
  // Reserves room for a field of length bytes at the next 4-byte offset and counts it in the payload
  // size; null (and nothing changed) when the pickle cannot grow.
  char* BeginWrite(std::size_t length);
  bool Resize(std::size_t new_capacity);
  void SetPayloadSize(std::uint32_t size);
  void Release();

  char* header_ = nullptr;
  std::size_t header_size_ = 0;
  long capacity_ = 0;
};

// Reads the fields of a pickle in the order they were written. Every read is bounds-checked against the
// payload and fails (returning false, leaving the output untouched) instead of reading past it.
class PickleIterator {
 public:
  explicit PickleIterator(const Pickle& pickle);

  bool ReadInt(std::int32_t* value);
  bool ReadUInt32(std::uint32_t* value);
  // Points *data at length bytes inside the pickle (valid while the pickle lives).
  bool ReadBytes(const char** data, int length);
  bool ReadString(std::string* text);
  bool AtEnd() const { return offset_ >= end_; }

 private:
  const char* payload_ = nullptr;
  std::size_t offset_ = 0;
  std::size_t end_ = 0;
};
