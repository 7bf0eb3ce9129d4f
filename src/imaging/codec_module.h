#pragma once
// The decoders of HEIF, AVIF, JPEG XL and camera RAW live in a module of their own, codecs.so in the
// program folder, loaded the first time such a file is opened: their libraries (and the AV1 and HEVC
// codecs behind them) take longer to load than all the rest of the program, a cost that a start with
// a JPEG should not pay.
#include "imaging/byte_source.h"
#include "imaging/wic.h"

namespace imaging::codec_module {

// What the module's entry point is called with, and the version both sides must be built at.
inline constexpr char kEntry[] = "vistra_codecs_create_decoder";
inline constexpr char kVersionEntry[] = "vistra_codecs_version";
using EntryFunction = HRESULT (*)(ContainerFormat format, const ByteSourcePtr* bytes, BitmapDecoderPtr* decoder);
using VersionFunction = const char* (*)();

// Heif, Avif, Jxl or Raw; WINCODEC_ERR_COMPONENTNOTFOUND when the module cannot be loaded (missing,
// damaged, lacking a name of this program, or of another version: a line in the log says which).
HRESULT CreateDecoder(ContainerFormat format, const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder);

}  // namespace imaging::codec_module
