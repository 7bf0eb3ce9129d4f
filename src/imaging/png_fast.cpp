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

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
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

// From 2 MP on, the inflate, the unfilter and the hand-out run on three threads. The inflate writes
// slices of this many bytes; rows are handed out in batches.
constexpr std::uint64_t kThreadedPixels = 2000000;
constexpr std::size_t kInflateSlice = std::size_t(256) << 10;
constexpr UINT kRowsPerBatch = 8;
constexpr std::size_t kDeflateWindow = 32768;

// A count that one thread raises and others wait for; closing it wakes every waiter for good.
class Progress {
 public:
  static constexpr std::size_t kClosed = SIZE_MAX;
  void Publish(std::size_t value) {
    value_.store(value, std::memory_order_release);
    value_.notify_all();
  }
  void Close() { Publish(kClosed); }
  std::size_t Value() const { return value_.load(std::memory_order_acquire); }
  // The count once it is at least `want`, or kClosed.
  std::size_t WaitFor(std::size_t want) const {
    std::size_t now = value_.load(std::memory_order_acquire);
    while (now < want) {
      value_.wait(now, std::memory_order_acquire);
      now = value_.load(std::memory_order_acquire);
    }
    return now;
  }

 private:
  std::atomic<std::size_t> value_{0};
};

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
  const std::size_t total = stride * height;
  if (total > kMaxInflated) return E_NOTIMPL;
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
    if (critical && crc32_gzip_refl(0, type, length + 4) != Be32(type + 4 + length)) return WINCODEC_ERR_BADIMAGE;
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
  // Left uninitialised: a row is read only once the inflate has written it.
  LargeBuffer pixels(total);
  if (!pixels) return E_OUTOFMEMORY;
  auto inflater = std::make_unique<inflate_state>();
  isal_inflate_init(inflater.get());
  inflater->crc_flag = ISAL_ZLIB;  // the header parsed and the Adler-32 at the end checked
  inflater->next_in = gathered;
  inflater->avail_in = std::uint32_t(stream_size);
  const std::vector<BYTE> zeros(stride);

  // Three stages, each on its own thread for a large picture: the inflate, in slices; the unfilter,
  // a row as soon as the inflate has written it; the hand-out (the colour swap and, for a fit frame,
  // the averaging), in batches of rows. On two cores this takes about as long as the inflate alone
  // instead of the sum of the three. A stage that fails closes what it feeds, so no stage waits for
  // rows that will never come, and every stage stops early.
  const bool threads = std::uint64_t(width) * height >= kThreadedPixels;
  Progress inflated, unfiltered;
  std::atomic<bool> unfilter_failed{false}, sink_failed{false};
  bool inflate_failed = false;

  auto inflate = [&] {
    std::size_t out = 0;
    bool ended = false, broken = false;
    while (out < total && !ended && !broken) {
      if (unfilter_failed.load(std::memory_order_relaxed)) return;
      const std::size_t slice = threads ? std::min(kInflateSlice, total - out) : total - out;
      inflater->next_out = pixels.get() + out;
      inflater->avail_out = std::uint32_t(slice);
      const int r = isal_inflate(inflater.get());
      out += slice - inflater->avail_out;
      ended = inflater->block_state == ISAL_BLOCK_FINISH;
      // Room left in the slice means the input ran out first.
      broken = r != ISAL_DECOMP_OK || (!ended && inflater->avail_out != 0);
      if (!broken) inflated.Publish(out);
    }
    // The picture's bytes exactly: a stream that ends early, or has more to give once they are all
    // there, fails as it does with libpng's inflate. The last call then also reads the checksum.
    if (out == total && !ended && !broken) {
      BYTE spare = 0;
      inflater->next_out = &spare;
      inflater->avail_out = 1;
      ended = isal_inflate(inflater.get()) == ISAL_DECOMP_OK && inflater->avail_out == 1 &&
              inflater->block_state == ISAL_BLOCK_FINISH;
    }
    if (broken || out != total || !ended) {
      inflate_failed = true;
      inflated.Close();
    }
  };
  auto unfilter = [&] {
    const BYTE* prev = zeros.data();
    for (UINT y = 0; y < height; ++y) {
      // The inflate reads back up to a window behind where it writes: a row is unfiltered in place
      // only once the inflate is past it by that much, or done.
      if (inflated.WaitFor(std::min(total, stride * (y + 1) + kDeflateWindow)) == Progress::kClosed) break;
      BYTE* row = pixels.get() + stride * y;
      const bool ok =
          bpp == 4 ? Unfilter<4>(row[0], row + 1, prev, stride - 1) : Unfilter<3>(row[0], row + 1, prev, stride - 1);
      if (!ok) {
        unfilter_failed.store(true, std::memory_order_relaxed);
        break;
      }
      prev = row + 1;
      if ((y + 1) % kRowsPerBatch == 0 || y + 1 == height) unfiltered.Publish(y + 1);
    }
    if (unfiltered.Value() != height) unfiltered.Close();
  };
  auto hand_out = [&] {
    try {
      UINT done = 0;
      while (done < height) {
        const std::size_t now = unfiltered.WaitFor(done + 1);
        if (now == Progress::kClosed) return;
        for (UINT y = done; y < UINT(now); ++y) {
          CopyRow(pixels.get() + stride * y + 1, width, bpp, sink->Row(y));
          sink->Done(y);
        }
        done = UINT(now);
      }
    } catch (...) {
      sink_failed.store(true, std::memory_order_relaxed);
    }
  };

  if (threads) {
    // The threads only wait on each other and catch what can escape them; they are joined before
    // anything they use goes out of scope.
    std::thread unfilter_thread, hand_out_thread;
    try {
      unfilter_thread = std::thread(unfilter);
      hand_out_thread = std::thread(hand_out);
    } catch (...) {
      inflated.Close();
      if (unfilter_thread.joinable()) unfilter_thread.join();
      return E_OUTOFMEMORY;
    }
    inflate();
    file = QByteArray();  // the stream is read: its memory goes before the last rows are made
    unfilter_thread.join();
    hand_out_thread.join();
  } else {
    inflate();
    file = QByteArray();
    unfilter();
    hand_out();
  }
  if (inflate_failed || unfilter_failed.load()) return WINCODEC_ERR_BADIMAGE;
  return sink_failed.load() ? E_FAIL : S_OK;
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
