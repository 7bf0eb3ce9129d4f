#pragma once
// One picture file converted into another format, chosen by the target's extension (BMP, JPEG,
// GIF, TIFF, PNG). The target must be a new file: it appears complete or not at all, and nothing
// that exists is ever changed, the source included.
#include <QString>

namespace render {

enum class ConvertResult {
  kDone,
  kBadArguments,    // empty or equal paths, a target extension we cannot write
  kTargetExists,    // a file, folder or link already has the target's name
  kUnreadable,      // the source cannot be decoded
  kWriteFailed,     // no temporary in the target's folder, a full disk, a target that appeared meanwhile
};

// quality 0..100 for JPEG (clamped). orientation 1..8 is the picture's orientation as the viewer
// shows it (the file's tag, or a turn the user made since); any other value means "as the source
// file says". A JPEG target keeps the pixels as decoded and stores the orientation in its tag;
// the other formats get the pixels turned upright.
ConvertResult ConvertImage(const QString& source, const QString& target, int quality, int orientation);

}  // namespace render
