#include "imaging/png_spng.h"

#include "imaging/pixel_buffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <spng.h>

namespace imaging {
namespace {

std::atomic<bool> g_fast{true};

// Chunks other than the picture's own are only skipped here, but libspng still holds them while
// parsing; these bound what a hostile file can make it keep.
constexpr std::size_t kChunkLimit = std::size_t(64) << 20;
constexpr std::size_t kChunkCacheLimit = std::size_t(64) << 20;

int ReadFn(spng_ctx*, void* user, void* dest, std::size_t length) {
  auto* reader = static_cast<CByteReader*>(user);
  return reader->Read(dest, std::int64_t(length)) == std::int64_t(length) ? 0 : SPNG_IO_EOF;
}

struct CtxDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// libpng's png_set_scale_16: the nearest 8-bit value, computed the way libpng does so that both
// paths give the same bytes.
inline BYTE Scale16(std::uint16_t v) {
  const int high = v >> 8, low = v & 0xFF;
  return BYTE(high + (((low - high + 128) * 65535) >> 24));
}

}  // namespace

void SetFastPngDecode(bool on) { g_fast.store(on, std::memory_order_relaxed); }
bool FastPngDecode() { return g_fast.load(std::memory_order_relaxed); }

HRESULT DecodePngRows(const ByteSourcePtr& bytes, UINT width, UINT height, IPngRowSink* sink) {
  std::unique_ptr<CByteReader> reader = bytes->Open();
  if (!reader) return E_FAIL;
  std::unique_ptr<spng_ctx, CtxDeleter> ctx(spng_ctx_new(0));
  if (!ctx) return E_OUTOFMEMORY;
  spng_ctx* c = ctx.get();
  if (spng_set_png_stream(c, ReadFn, reader.get()) || spng_set_image_limits(c, width, height) ||
      spng_set_chunk_limits(c, kChunkLimit, kChunkCacheLimit)) {
    return E_FAIL;
  }
  spng_ihdr ihdr{};
  if (spng_get_ihdr(c, &ihdr)) return WINCODEC_ERR_BADHEADER;
  if (ihdr.width != width || ihdr.height != height) return WINCODEC_ERR_BADIMAGE;
  if (ihdr.interlace_method != SPNG_INTERLACE_NONE) return E_NOTIMPL;
  const bool deep = ihdr.bit_depth == 16;
  if (spng_decode_image(c, nullptr, 0, deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8,
                        SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)) {
    return WINCODEC_ERR_BADIMAGE;
  }
  std::vector<std::uint16_t> wide(deep ? std::size_t(width) * 4 : 0);
  for (UINT y = 0; y < height; ++y) {
    BYTE* out = sink->Row(y);
    int ret;
    if (deep) {
      ret = spng_decode_row(c, wide.data(), wide.size() * sizeof(std::uint16_t));
      const std::uint16_t* in = wide.data();
      for (UINT x = 0; x < width; ++x, in += 4, out += 4) {
        out[0] = Scale16(in[2]);
        out[1] = Scale16(in[1]);
        out[2] = Scale16(in[0]);
        out[3] = Scale16(in[3]);
      }
    } else {
      ret = spng_decode_row(c, out, std::size_t(width) * 4);
      for (UINT x = 0; x < width; ++x, out += 4) std::swap(out[0], out[2]);
    }
    // The last row reports the end of the picture instead of success.
    if (ret != SPNG_OK && !(ret == SPNG_EOI && y + 1 == height)) return WINCODEC_ERR_BADIMAGE;
    sink->Done(y);
  }
  // The last chunk's checksum and what follows are read only now; a fault there is a fault too
  // (libpng then decides, as it would have alone).
  if (spng_decode_chunks(c)) return WINCODEC_ERR_BADIMAGE;
  return S_OK;
}

}  // namespace imaging
