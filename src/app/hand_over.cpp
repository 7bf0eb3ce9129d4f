#include "app/hand_over.h"


#include <cstring>
#include <mutex>

namespace hand_over {
namespace {

std::mutex g_update_lock;
std::function<void()> g_update;

}  // namespace

void SetReceiverUpdate(std::function<void()> update) {
  std::lock_guard<std::mutex> guard(g_update_lock);
  g_update = std::move(update);
}

void UpdateReceivers() {
  std::function<void()> update;
  {
    std::lock_guard<std::mutex> guard(g_update_lock);
    update = g_update;
  }
  if (update) update();
}

QByteArray EncodeText(const QString& text) {
  QByteArray bytes;
  bytes.resize((text.size() + 1) * 2);
  char* out = bytes.data();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text.at(i).unicode();
    out[2 * i] = char(unit & 0xFF);
    out[2 * i + 1] = char(unit >> 8);
  }
  out[2 * text.size()] = 0;
  out[2 * text.size() + 1] = 0;
  return bytes;
}

QString DecodeText(const void* data, std::size_t size) {
  QString text;
  if (!data) return text;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::size_t units = size / 2;
  std::size_t length = 0;
  while (length < units && (bytes[2 * length] | bytes[2 * length + 1]) != 0) ++length;
  text.resize(qsizetype(length));
  QChar* out = text.data();
  for (std::size_t i = 0; i < length; ++i) out[i] = QChar(char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = out[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && out[i + 1].isLowSurrogate()) {
      ++i;
    } else if (c.isSurrogate()) {
      out[i] = QChar::ReplacementCharacter;
    }
  }
  return text;
}

LRESULT SendHandOver(const local_ipc::RemoteWindow& window, const QString& text) {
  if (!window.valid()) return 0;
  return local_ipc::SendCopyData(window, 0, kHandOverTag, EncodeText(text), local_ipc::kNoTimeout);
}

LRESULT ForwardToAlwaysReceiver(const QString& text) {
  const local_ipc::RemoteWindow receiver = local_ipc::FindWindow(QString::fromLatin1(kAlwaysReceiverName));
  if (!receiver.valid()) return 0;
  return SendHandOver(receiver, text);
}

}  // namespace hand_over
