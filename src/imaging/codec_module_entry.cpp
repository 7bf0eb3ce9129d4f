// The codec module's entry points (see codec_module.h); the decoders behind them are compiled into
// the module, the rest of imaging is the program's own.
#include "imaging/codec_module.h"
#include "imaging/decoder_avif.h"
#include "imaging/decoder_heif.h"
#include "imaging/decoder_jxl.h"
#include "imaging/decoder_raw.h"
#include "imaging/pixel_buffer.h"

#define VISTRA_CODECS_EXPORT extern "C" __attribute__((visibility("default")))

VISTRA_CODECS_EXPORT const char* vistra_codecs_version() { return VISTRA_VERSION; }

VISTRA_CODECS_EXPORT HRESULT vistra_codecs_create_decoder(imaging::ContainerFormat format,
                                                          const imaging::ByteSourcePtr* bytes,
                                                          imaging::BitmapDecoderPtr* decoder) {
  if (!bytes || !*bytes || !decoder) return E_INVALIDARG;
  return imaging::Guarded([&]() -> HRESULT {
    switch (format) {
      case imaging::ContainerFormat::Heif: return imaging::CreateHeifDecoder(*bytes, decoder);
      case imaging::ContainerFormat::Avif: return imaging::CreateAvifDecoder(*bytes, decoder);
      case imaging::ContainerFormat::Jxl: return imaging::CreateJxlDecoder(*bytes, decoder);
      case imaging::ContainerFormat::Raw: return imaging::CreateRawDecoder(*bytes, decoder);
      default: return imaging::WINCODEC_ERR_COMPONENTNOTFOUND;
    }
  });
}

// Both sides must agree on the signature.
static_assert(std::is_same_v<decltype(&vistra_codecs_create_decoder), imaging::codec_module::EntryFunction>);
