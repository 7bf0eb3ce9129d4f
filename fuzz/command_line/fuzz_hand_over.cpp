// Feeds arbitrary bytes as a hand-over block from another process: the text is decoded and the
// receiving steps are run on a window that only records what it was asked.
#include "app/hand_over.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class RecordingTarget : public hand_over::IHandOverTarget {
 public:
  bool IsClosing() const override { return false; }
  void ShowSettings() override { ++calls; }
  void RestoreOrRaise() override { ++calls; }
  void ShowLockscreenSetting() override { ++calls; }
  void OpenFile(const QString& path) override {
    ++calls;
    if (path.isEmpty()) __builtin_trap();
  }
  int calls = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The block in a buffer of exactly its size, so that a read past its end is a read past the buffer.
  std::vector<std::uint8_t> exact(data, data + size);
  const QString text = hand_over::DecodeText(exact.data(), exact.size());
  if (std::size_t(text.size()) > size / 2) __builtin_trap();
  if (!text.isValidUtf16() || text.contains(QChar(0))) __builtin_trap();
  // What is decoded survives a round trip unchanged.
  const QByteArray encoded = hand_over::EncodeText(text);
  if (hand_over::DecodeText(encoded.constData(), std::size_t(encoded.size())) != text) __builtin_trap();

  COPYDATASTRUCT block;
  block.dwData = hand_over::kHandOverTag;
  block.cbData = DWORD(exact.size());
  block.lpData = exact.empty() ? nullptr : exact.data();
  RecordingTarget target;
  const LRESULT answer = hand_over::ReceiveHandOver(target, &block);
  // A block with data is always taken, and exactly one thing is done with it.
  if (block.lpData && (answer != 1 || target.calls != 1)) __builtin_trap();
  return 0;
}
