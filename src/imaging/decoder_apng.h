#pragma once
// Animated PNG. Debian's libpng reads only the default image, so the animation chunks (acTL, fcTL,
// fdAT) are walked here, and each frame is decoded by libpng from a small PNG made for it: the
// file's IHDR with the frame's size, the chunks every frame shares (PLTE, tRNS, iCCP, gAMA, ...),
// the frame's data as IDAT, IEND.
//
// The frames are the animation's frames, as an APNG player shows them. A default image that is not
// part of the animation is what programs without APNG show; here it is the picture only when the
// animation cannot be played (no usable acTL/fcTL, or no complete frame), and then the file opens
// as the still PNG it also is.
//
// Damaged animations: control chunks must pass their CRC and every chunk must lie inside the file;
// the first chunk out of sequence, cut short or otherwise broken ends the animation, which keeps the
// frames completed before it. A frame that does not lie wholly on the canvas is not drawn (it keeps
// its display time), so no frame costs more memory than the canvas.
//
// Like GIF, frames are composed on demand: frame N is frame N-1 after its dispose operation with
// frame N blended on it, so frames asked for in order are each decoded once.
#include "imaging/byte_source.h"
#include "imaging/wic.h"

#include <QRect>

#include <cstdint>
#include <vector>

namespace imaging {

// An APNG when the file is one (acTL before the first IDAT and at least one playable frame),
// otherwise the still PNG decoder.
HRESULT CreatePngOrApngDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder);

// The structure of an animation, as the chunk walk finds it (exposed for tests).
struct ApngFrameRecord {
  QRect rect;            // on the canvas, as stored
  bool drawn = true;     // false when the rectangle does not lie wholly on the canvas
  UINT delay_ms = 0;
  int dispose = 0;       // 0 none, 1 background, 2 previous
  int blend = 0;         // 0 source, 1 over
  struct Data {
    std::int64_t offset;     // of the compressed bytes (after an fdAT's sequence number)
    std::uint32_t length;    // of the compressed bytes
    std::uint32_t crc_init;  // the CRC of what precedes them in their chunk (type, sequence number)
    std::uint32_t crc;       // the chunk's stored CRC
    bool fdat;
  };
  std::vector<Data> data;
};

struct ApngStructure {
  QSize canvas;
  QByteArray ihdr;                   // the IHDR chunk's 13 data bytes
  std::vector<QByteArray> shared;    // whole chunks (length, type, data, CRC) every frame needs
  UINT plays = 0;                    // how many times the animation plays; 0: forever
  bool default_is_first = false;     // the IDAT data is frame 0
  std::vector<ApngFrameRecord> frames;
};

// False when the file is not an animation that can be played.
bool WalkApng(const CByteSource& bytes, ApngStructure* out);

}  // namespace imaging
