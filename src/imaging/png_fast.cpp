#include "imaging/png_fast.h"

#include "imaging/pixel_buffer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <libdeflate.h>
#include <sys/mman.h>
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

std::uint32_t Be32(const BYTE* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

constexpr std::size_t kMaxInflated = std::size_t(64) << 20;

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Undoes one row's filter in place; prev is the unfiltered row above (zeros for the first). A pixel
// at a time with its channels side by side: each channel depends only on its own left neighbour,
// so the processor works on all of them at once.
template <std::size_t kBpp>
bool Unfilter(BYTE filter, BYTE* __restrict row, const BYTE* __restrict prev, std::size_t length) {
  switch (filter) {
    case 0: return true;
    case 1:
      for (std::size_t i = kBpp; i < length; i += kBpp) {
        for (std::size_t c = 0; c < kBpp; ++c) row[i + c] = BYTE(row[i + c] + row[i + c - kBpp]);
      }
      return true;
    case 2:
      for (std::size_t i = 0; i < length; ++i) row[i] = BYTE(row[i] + prev[i]);
      return true;
    case 3: {
      unsigned left[kBpp] = {};
      for (std::size_t i = 0; i < length; i += kBpp) {
        for (std::size_t c = 0; c < kBpp; ++c) {
          left[c] = BYTE(row[i + c] + ((left[c] + prev[i + c]) >> 1));
          row[i + c] = BYTE(left[c]);
        }
      }
      return true;
    }
    case 4: {
      int left[kBpp] = {}, corner[kBpp] = {};
      for (std::size_t i = 0; i < length; i += kBpp) {
        for (std::size_t c = 0; c < kBpp; ++c) {
          const int a = left[c], b = prev[i + c], d = corner[c];
          const int pa = std::abs(b - d), pb = std::abs(a - d), pc = std::abs(a + b - 2 * d);
          left[c] = BYTE(row[i + c] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : d));
          corner[c] = b;
          row[i + c] = BYTE(left[c]);
        }
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace

namespace {

// From 2 MP on, rows are handed to the sink on a second thread, in batches of this many.
constexpr std::uint64_t kTwoThreadPixels = 2000000;
constexpr UINT kRowsPerBatch = 8;

// One unfiltered row (RGB or RGBA) as B, G, R, A.
void CopyRow(const BYTE* in, UINT width, std::size_t bpp, BYTE* out) {
  if (bpp == 4) {
    for (UINT x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
    }
  } else {
    for (UINT x = 0; x < width; ++x, in += 3, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = 0xFF;
    }
  }
}

// The inflated picture: tens of megabytes written once and read once. Mapped on its own with huge
// pages where the system offers them, which saves most of its page faults (thousands of them).
class LargeBuffer {
 public:
  explicit LargeBuffer(std::size_t size) : size_(size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    ::madvise(p, size, MADV_HUGEPAGE);
    data_ = static_cast<BYTE*>(p);
  }
  ~LargeBuffer() {
    if (data_) ::munmap(data_, size_);
  }
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  explicit operator bool() const { return data_ != nullptr; }
  BYTE* get() const { return data_; }

 private:
  BYTE* data_ = nullptr;
  std::size_t size_;
};

}  // namespace

HRESULT InflatePngRows(const ByteSourcePtr& bytes, UINT width, UINT height, IPngRowSink* sink) {
  // Only the header first: most files that are not this path's are told apart without reading more.
  const QByteArray head = bytes->Head(33);
  const auto* h = reinterpret_cast<const BYTE*>(head.constData());
  static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (head.size() < 33 || memcmp(h, kSignature, 8) != 0 || Be32(h + 8) != 13 || memcmp(h + 12, "IHDR", 4) != 0) {
    return E_NOTIMPL;
  }
  const BYTE depth = h[24], colour = h[25];
  if (Be32(h + 16) != width || Be32(h + 20) != height || depth != 8 || (colour != 2 && colour != 6) ||
      h[26] != 0 || h[27] != 0 || h[28] != 0) {
    return E_NOTIMPL;
  }
  const std::size_t bpp = colour == 6 ? 4 : 3;
  const std::size_t stride = std::size_t(width) * bpp + 1;
  if (stride * height > kMaxInflated) return E_NOTIMPL;
  QByteArray file;
  if (!bytes->ReadAll(&file)) return E_FAIL;
  // The zlib stream is every IDAT's data in order, gathered at the front of the file's own buffer:
  // each payload moves towards the start, over bytes already read, so no second copy of the file is
  // made. Chunk checksums are checked as libpng does, before the move.
  BYTE* gathered = reinterpret_cast<BYTE*>(file.data());
  const BYTE* data = gathered;
  const std::size_t size = std::size_t(file.size());
  std::size_t stream_size = 0;
  std::size_t pos = 8;
  bool seen_idat = false;
  while (true) {
    if (size - pos < 12) return WINCODEC_ERR_BADIMAGE;
    const std::uint32_t length = Be32(data + pos);
    if (length > 0x7FFFFFFFu || size - pos - 12 < length) return WINCODEC_ERR_BADIMAGE;
    const BYTE* type = data + pos + 4;
    const bool idat = memcmp(type, "IDAT", 4) == 0;
    if (!idat && seen_idat) break;
    for (int i = 0; i < 4; ++i) {
      if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'))) return WINCODEC_ERR_BADIMAGE;
    }
    // A critical chunk with a wrong checksum is an error to libpng; an ancillary one is dropped.
    const bool critical = (type[0] & 0x20) == 0;
    if (critical && libdeflate_crc32(0, type, length + 4) != Be32(type + 4 + length)) return WINCODEC_ERR_BADIMAGE;
    // Transparency, a suggested palette, a second header or an unknown critical chunk: the
    // general decoders decide.
    if (memcmp(type, "tRNS", 4) == 0 || (critical && !idat && pos != 8)) return E_NOTIMPL;
    if (idat) {
      seen_idat = true;
      std::memmove(gathered + stream_size, type + 4, length);
      stream_size += length;
    }
    pos += 12 + std::size_t(length);
  }
  // Left uninitialised: the inflate writes every byte (and anything short of that is refused).
  LargeBuffer pixels(stride * height);
  if (!pixels) return E_OUTOFMEMORY;
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(libdeflate_alloc_decompressor());
  if (!d) return E_OUTOFMEMORY;
  std::size_t produced = 0;
  const libdeflate_result r =
      libdeflate_zlib_decompress(d.get(), gathered, stream_size, pixels.get(), stride * height, &produced);
  if (r != LIBDEFLATE_SUCCESS || produced != stride * height) return WINCODEC_ERR_BADIMAGE;
  file.clear();
  const std::vector<BYTE> zeros(stride);
  // Unfiltered rows go to the sink on a second thread for a large picture: unfiltering and handing
  // out (the colour swap and, for a fit frame, the averaging) take about as long each, and during a
  // start the other core soon has nothing to do. Rows are published in batches; the sink sees them
  // in order, from one thread.
  const bool two_threads = std::uint64_t(width) * height >= kTwoThreadPixels;
  std::atomic<UINT> ready{0};
  std::atomic<bool> stop{false};
  bool sink_failed = false;
  auto hand_out = [&](UINT from, UINT to) {
    for (UINT y = from; y < to; ++y) {
      CopyRow(pixels.get() + stride * y + 1, width, bpp, sink->Row(y));
      sink->Done(y);
    }
  };
  std::thread helper;
  if (two_threads) {
    helper = std::thread([&] {
      try {
        UINT done = 0;
        while (done < height) {
          UINT now = ready.load(std::memory_order_acquire);
          while (now == done) {
            ready.wait(now, std::memory_order_acquire);
            now = ready.load(std::memory_order_acquire);
          }
          if (stop.load(std::memory_order_acquire)) return;
          hand_out(done, now);
          done = now;
        }
      } catch (...) {
        sink_failed = true;
      }
    });
  }
  auto finish = [&](HRESULT hr) {
    if (helper.joinable()) {
      if (FAILED(hr)) {
        // A waiter wakes only for a new value: the count is moved past any row, after the flag.
        stop.store(true, std::memory_order_release);
        ready.store(~0u, std::memory_order_release);
        ready.notify_all();
      }
      helper.join();
    }
    return SUCCEEDED(hr) && sink_failed ? E_FAIL : hr;
  };
  const BYTE* prev = zeros.data();
  for (UINT y = 0; y < height; ++y) {
    BYTE* row = pixels.get() + stride * y;
    const bool unfiltered =
        bpp == 4 ? Unfilter<4>(row[0], row + 1, prev, stride - 1) : Unfilter<3>(row[0], row + 1, prev, stride - 1);
    if (!unfiltered) return finish(WINCODEC_ERR_BADIMAGE);
    prev = row + 1;
    if (!two_threads) {
      hand_out(y, y + 1);
    } else if ((y + 1) % kRowsPerBatch == 0 || y + 1 == height) {
      ready.store(y + 1, std::memory_order_release);
      ready.notify_one();
    }
  }
  return finish(S_OK);
}

void SetFastPngDecode(bool on) { g_fast.store(on, std::memory_order_relaxed); }
bool FastPngDecode() { return g_fast.load(std::memory_order_relaxed); }

HRESULT DecodePngRows(const ByteSourcePtr& bytes, UINT width, UINT height, IPngRowSink* sink) {
  const HRESULT inflated = InflatePngRows(bytes, width, height, sink);
  if (inflated != E_NOTIMPL) return inflated;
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
