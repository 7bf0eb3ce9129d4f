#pragma once
// Puts a picture on the clipboard and, when its file still exists, the file too (as a copy).
#include "image/image_effect.h"

#include <QString>

#include <cstdint>
#include <functional>

class FCEffectCopyToClipboard : public FCImageEffect {
 public:
  // Shows the failure message (caption, text); a message box unless replaced.
  using FailureReporter = std::function<void(const QString& caption, const QString& text)>;
  static void SetFailureReporter(FailureReporter reporter);

  explicit FCEffectCopyToClipboard(QString path) : path_(std::move(path)) {}

  int GetTraversal() const override { return kWholeImage; }
  void ApplyToImage(FCObjImage& image, FCProgressObserver* observer) override;

  // Pictures whose copy would need more bytes are refused with the failure message.
  void SetMaxBytes(std::uint64_t bytes) { max_bytes_ = bytes; }
  // Whether the last run placed the picture.
  bool Placed() const { return placed_; }

  static QString FailureText();

 private:
  QString path_;
  std::uint64_t max_bytes_ = std::uint64_t(2) << 30;
  bool placed_ = false;
};
