#pragma once
// GIF through giflib. Every frame is the composed picture at that point of the animation, after
// the earlier frames' disposal (none, background = transparent, previous). Delays in ms as stored
// (hundredths x 10), the NETSCAPE2.0 loop count.
//
// The picture is the part of the logical screen that the frames cover: the bounding box of their
// rectangles, each clipped to the screen. Ordinary files fill their screen, so this is the screen;
// a small frame in a huge declared screen shows as the small picture it is rather than as a speck
// on a vast transparent canvas, and one whose frames all miss the screen is a single transparent
// pixel.
//
// Opening only walks the records (no pixels). A frame's pixels are decoded when it is rendered,
// composed on the frame before it, so frames asked for in order are each decoded once; frames that
// lie wholly off the screen are never decoded.
#include "imaging/byte_source.h"
#include "imaging/wic.h"

#include <cstdint>

namespace imaging {

HRESULT CreateGifDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder);

// How many frames' image data this process has decompressed so far (every decoder and thread):
// tells benchmarks and tests which frames were decoded and which only walked past.
std::uint64_t GifFramesDecoded();

}  // namespace imaging
