// Feeds arbitrary bytes as a hand-over block from another process and checks the decoded text.
#include "app/hand_over.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The block in a buffer of exactly its size, so that a read past its end is a read past the buffer.
  std::vector<std::uint8_t> exact(data, data + size);
  const QString text = hand_over::DecodeText(exact.data(), exact.size());
  if (std::size_t(text.size()) > size / 2) __builtin_trap();
  if (!text.isValidUtf16() || text.contains(QChar(0))) __builtin_trap();
  // What is decoded survives a round trip unchanged.
  const QByteArray encoded = hand_over::EncodeText(text);
  if (hand_over::DecodeText(encoded.constData(), std::size_t(encoded.size())) != text) __builtin_trap();
  return 0;
}
