#include "imaging/jpeg_split.h"

#include "imaging/memory_budget.h"
#include "imaging/pixel_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace imaging {
namespace {

constexpr int kFastBits = 10;
constexpr std::size_t kChunk = 256 * 1024;
// MCU starts the second thread offers for agreement; the decodings meet within a few MCUs of its
// start, or (rarely) not at all, and then the first thread simply decodes on alone.
constexpr std::uint32_t kMaxRecords = 1u << 14;
// A DC predictor beyond this is garbage (or a hostile file): legal ones stay within a few thousand.
constexpr std::int64_t kPredLimit = std::int64_t(1) << 30;
// Dequantised coefficients of a real picture stay within about 1152 (the DCT of 8-bit samples is
// bounded by 1024, plus half a quantisation step). libjpeg's SIMD IDCTs work in 16 and 32 bits and
// part from its C ones beyond about 2048; such a block comes only from a damaged scan, which is
// left to libjpeg so that the pixels are its own.
constexpr int kCoefLimit = 2048;

// Zig-zag index to natural (row-major) index.
constexpr std::uint8_t kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

inline int Extend(std::uint32_t v, int s) { return v < (1u << (s - 1)) ? int(v) - (1 << s) + 1 : int(v); }

// One Huffman table, with the lookups libjpeg's own tables are checked against.
struct Huffman {
  std::uint16_t fast[1 << kFastBits];  // (length << 8) | symbol for codes of up to kFastBits; 0: longer
  // AC only: a code and its value bits together when they fit kFastBits: length in bits 0-7, the
  // zig-zag advance in bits 8-15 (run + 1; 16 for a run of sixteen zeros; 0 for end of block) and
  // the value in bits 16-31. 0: decode the slow way.
  std::int32_t ac[1 << kFastBits];
  std::int32_t maxcode[17];  // by code length; -1: none of that length
  std::int32_t valoffset[17];
  std::uint8_t values[256];

  // False for a table libjpeg would refuse (too many codes, codes that do not fit their lengths,
  // DC categories over 15).
  bool Build(const JHUFF_TBL* table, bool dc) {
    if (!table) return false;
    int count = 0;
    for (int l = 1; l <= 16; ++l) count += table->bits[l];
    if (count > 256) return false;
    std::uint8_t sizes[257];
    std::uint32_t codes[256];
    int p = 0;
    for (int l = 1; l <= 16; ++l)
      for (int i = 0; i < table->bits[l]; ++i) sizes[p++] = std::uint8_t(l);
    sizes[p] = 0;
    std::uint32_t code = 0;
    int si = sizes[0];
    p = 0;
    while (sizes[p]) {
      while (sizes[p] == si) codes[p++] = code++;
      if (code >= (1u << si)) return false;
      code <<= 1;
      ++si;
    }
    p = 0;
    for (int l = 1; l <= 16; ++l) {
      if (table->bits[l]) {
        valoffset[l] = p - std::int32_t(codes[p]);
        p += table->bits[l];
        maxcode[l] = std::int32_t(codes[p - 1]);
      } else {
        maxcode[l] = -1;
        valoffset[l] = 0;
      }
    }
    std::memcpy(values, table->huffval, sizeof(values));
    if (dc) {
      for (int i = 0; i < count; ++i)
        if (values[i] > 15) return false;
    }
    std::memset(fast, 0, sizeof(fast));
    std::memset(ac, 0, sizeof(ac));
    for (int i = 0; i < count; ++i) {
      const int l = sizes[i];
      if (l > kFastBits) continue;
      const std::uint32_t first = codes[i] << (kFastBits - l);
      for (std::uint32_t k = 0; k < (1u << (kFastBits - l)); ++k) {
        const std::uint32_t idx = first + k;
        fast[idx] = std::uint16_t((l << 8) | values[i]);
        const int run = values[i] >> 4, s = values[i] & 15;
        if (s == 0) {
          ac[idx] = run == 15 ? (l | (16 << 8)) : l;
        } else if (l + s <= kFastBits) {
          const std::uint32_t bits = (idx >> (kFastBits - l - s)) & ((1u << s) - 1);
          ac[idx] = std::int32_t((std::uint32_t(Extend(bits, s)) << 16) | std::uint32_t((run + 1) << 8) |
                                 std::uint32_t(l + s));
        }
      }
    }
    return true;
  }

  // The symbol at the top of w and its code's length, or -1 for no code.
  int Decode(std::uint64_t w, int* length) const {
    const std::uint32_t e = fast[w >> (64 - kFastBits)];
    if (e) {
      *length = int(e >> 8);
      return int(e & 0xFF);
    }
    for (int l = kFastBits + 1; l <= 16; ++l) {
      const std::int32_t code = std::int32_t(w >> (64 - l));
      if (code <= maxcode[l]) {
        *length = l;
        return values[(code + valoffset[l]) & 0xFF];
      }
    }
    return -1;
  }
};

// The entropy-coded data from one point of the file on, with stuffed zero bytes and restart
// markers taken out, read ahead in chunks. Positions are bits from where this reader started.
class ScanReader {
 public:
  // `watch`: a file offset whose unstuffed position the caller wants to learn (-1: none).
  bool Open(const ByteSourcePtr& bytes, std::int64_t begin, std::int64_t watch) {
    reader_ = bytes->Open();
    if (!reader_ || !reader_->Seek(begin)) return false;
    in_pos_ = begin;
    watch_ = watch;
    buf_.resize(kChunk + 64);
    in_.resize(kChunk);
    return true;
  }

  // 64 bits from `bit` on, the first in the top bit; zeros past the scan's end.
  std::uint64_t Peek(std::uint64_t bit) {
    std::uint64_t i = (bit >> 3) - base_;
    if (i + 8 > have_) [[unlikely]] {
      if (!Refill(bit >> 3)) return 0;
      i = (bit >> 3) - base_;
    }
    std::uint64_t w;
    std::memcpy(&w, buf_.data() + i, 8);
    return __builtin_bswap64(w) << (bit & 7);
  }

  bool Ended() const { return ended_; }
  // Bits of data in the scan (known once Ended()).
  std::uint64_t EndBit() const { return end_byte_ * 8; }
  // Restart markers met so far: unstuffed byte position of the data after each, and its number.
  const std::vector<std::pair<std::uint64_t, int>>& Restarts() const { return restarts_; }
  bool Watched() const { return watch_seen_; }
  std::uint64_t WatchedByte() const { return watch_out_; }

 private:
  bool Refill(std::uint64_t from) {
    if (from < base_) return false;
    const std::uint64_t keep_from = std::min<std::uint64_t>(from - base_, have_);
    std::memmove(buf_.data(), buf_.data() + keep_from, have_ - keep_from);
    have_ -= keep_from;
    base_ += keep_from;
    while (have_ < kChunk && !ended_) {
      const std::int64_t n = reader_->Read(in_.data(), std::int64_t(kChunk));
      if (n <= 0) {
        End();
        break;
      }
      Unstuff(in_.data(), std::size_t(n));
    }
    if (ended_ && !padded_) {
      if (buf_.size() < have_ + 16) buf_.resize(have_ + 16);
      std::memset(buf_.data() + have_, 0, 16);
      have_ += 16;
      padded_ = true;
    }
    return (from - base_) + 8 <= have_;
  }

  void End() {
    if (!ended_) {
      ended_ = true;
      end_byte_ = base_ + have_;
    }
  }

  void Put(const std::uint8_t* p, std::size_t n) {
    if (buf_.size() < have_ + n + 64) buf_.resize(std::max<std::size_t>(buf_.size() * 2, have_ + n + 64));
    std::memcpy(buf_.data() + have_, p, n);
    have_ += n;
  }

  void Unstuff(const std::uint8_t* p, std::size_t n) {
    if (watch_ >= in_pos_ && watch_ < in_pos_ + std::int64_t(n)) {
      const std::size_t k = std::size_t(watch_ - in_pos_);
      UnstuffPart(p, k);
      if (!pending_ff_) {
        watch_seen_ = true;
        watch_out_ = base_ + have_;
      }
      UnstuffPart(p + k, n - k);
    } else {
      UnstuffPart(p, n);
    }
  }

  void UnstuffPart(const std::uint8_t* p, std::size_t n) {
    in_pos_ += std::int64_t(n);
    std::size_t i = 0;
    while (i < n && !ended_) {
      if (pending_ff_) {
        const std::uint8_t c = p[i++];
        if (c == 0xFF) continue;  // fill byte before a marker
        pending_ff_ = false;
        if (c == 0) {
          const std::uint8_t ff = 0xFF;
          Put(&ff, 1);
        } else if (c >= 0xD0 && c <= 0xD7) {
          restarts_.emplace_back(base_ + have_, c - 0xD0);
        } else {
          End();
        }
        continue;
      }
      const void* ff = std::memchr(p + i, 0xFF, n - i);
      const std::size_t run = ff ? std::size_t(static_cast<const std::uint8_t*>(ff) - (p + i)) : n - i;
      Put(p + i, run);
      i += run;
      if (ff) {
        pending_ff_ = true;
        ++i;
      }
    }
  }

  std::unique_ptr<CByteReader> reader_;
  std::vector<std::uint8_t> buf_;
  std::vector<std::uint8_t> in_;
  std::uint64_t base_ = 0;  // unstuffed position of buf_[0]
  std::uint64_t have_ = 0;
  std::int64_t in_pos_ = 0;
  bool pending_ff_ = false;
  bool ended_ = false;
  bool padded_ = false;
  std::uint64_t end_byte_ = 0;
  std::int64_t watch_ = -1;
  bool watch_seen_ = false;
  std::uint64_t watch_out_ = 0;
  std::vector<std::pair<std::uint64_t, int>> restarts_;
};

// libjpeg's table for IDCT output: x + 128 clamped to 0..255 for x in -512..511, wrapping beyond.
struct RangeLimit {
  std::uint8_t v[1024];
  RangeLimit() {
    for (int i = 0; i < 1024; ++i) {
      const int x = i < 512 ? i : i - 1024;
      v[i] = std::uint8_t(std::clamp(x + 128, 0, 255));
    }
  }
};
const RangeLimit kLimit;

inline std::uint8_t Sample(int t, int dcq) { return kLimit.v[((t + dcq) >> 3) & 1023]; }

// The AC coefficients each reduced IDCT reads (rows and columns 0, 1, 3, 5, 7 for 2 x 2; all but
// 4 for 4 x 4): a block with none of them set has the same output everywhere.
constexpr std::uint64_t ReadMask(std::uint8_t lines) {
  std::uint64_t m = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      if ((lines >> r & 1) && (lines >> c & 1) && (r || c)) m |= std::uint64_t(1) << (r * 8 + c);
  return m;
}
constexpr std::uint64_t kRead2x2 = ReadMask(0b10101011);
constexpr std::uint64_t kRead4x4 = ReadMask(0b11101111);

// The reduced inverse DCTs of libjpeg (islow), without the DC term: each output is
// Sample(t, dequantised DC). The DC term adds the same multiple of 2^k to every sum before the last
// shift, so it can be added last (and, for the second thread, once its true value is known).
// False, with no output, when a coefficient read is beyond kCoefLimit; within it every sum fits 32
// bits (as in libjpeg's SIMD code, whose results then equal its C code's). c[0] must be 0.

// Whether the coefficients set (bits of `set`) stay within kCoefLimit once dequantised.
bool InRange(const std::int16_t* c, const std::int32_t* q, std::uint64_t set) {
  int worst = 0;
  for (; set; set &= set - 1) {
    const int z = __builtin_ctzll(set);
    worst = std::max(worst, std::abs(c[z] * q[z]));
  }
  return worst <= kCoefLimit;
}

bool Ac2x2(const std::int16_t* c, const std::int32_t* q, std::uint64_t set, int* t) {
  if (!InRange(c, q, set & kRead2x2)) return false;
  int ws[2][8];
  for (const int col : {0, 1, 3, 5, 7}) {
    const int z1 = c[8 + col] * q[8 + col], z3 = c[24 + col] * q[24 + col];
    const int z5 = c[40 + col] * q[40 + col], z7 = c[56 + col] * q[56 + col];
    if ((z1 | z3 | z5 | z7) == 0) {
      ws[0][col] = ws[1][col] = c[col] * q[col] * 4;
      continue;
    }
    const int tmp10 = c[col] * q[col] * (1 << 15);
    const int tmp0 = z7 * -5906 + z5 * 6967 + z3 * -10426 + z1 * 29692;
    ws[0][col] = (tmp10 + tmp0 + (1 << 12)) >> 13;
    ws[1][col] = (tmp10 - tmp0 + (1 << 12)) >> 13;
  }
  for (int r = 0; r < 2; ++r) {
    const int* w = ws[r];
    const int tmp10 = w[0] * (1 << 15);
    const int tmp0 = w[7] * -5906 + w[5] * 6967 + w[3] * -10426 + w[1] * 29692;
    t[r * 2] = (tmp10 + tmp0 + (1 << 19)) >> 17;
    t[r * 2 + 1] = (tmp10 - tmp0 + (1 << 19)) >> 17;
  }
  return true;
}

bool Ac4x4(const std::int16_t* c, const std::int32_t* q, std::uint64_t set, int* t) {
  if (!InRange(c, q, set & kRead4x4)) return false;
  int ws[4][8];
  for (const int col : {0, 1, 2, 3, 5, 6, 7}) {
    const int z1 = c[56 + col] * q[56 + col], z2 = c[40 + col] * q[40 + col];
    const int z3 = c[24 + col] * q[24 + col], z4 = c[8 + col] * q[8 + col];
    const int e2 = c[16 + col] * q[16 + col], e6 = c[48 + col] * q[48 + col];
    if ((z1 | z2 | z3 | z4 | e2 | e6) == 0) {
      ws[0][col] = ws[1][col] = ws[2][col] = ws[3][col] = c[col] * q[col] * 4;
      continue;
    }
    const int tmp0 = c[col] * q[col] * (1 << 14);
    const int tmp2 = e2 * 15137 + e6 * -6270;
    const int tmp10 = tmp0 + tmp2, tmp12 = tmp0 - tmp2;
    const int o0 = z1 * -1730 + z2 * 11893 + z3 * -17799 + z4 * 8697;
    const int o2 = z1 * -4176 + z2 * -4926 + z3 * 7373 + z4 * 20995;
    ws[0][col] = (tmp10 + o2 + (1 << 11)) >> 12;
    ws[3][col] = (tmp10 - o2 + (1 << 11)) >> 12;
    ws[1][col] = (tmp12 + o0 + (1 << 11)) >> 12;
    ws[2][col] = (tmp12 - o0 + (1 << 11)) >> 12;
  }
  for (int r = 0; r < 4; ++r) {
    const int* w = ws[r];
    const int tmp0 = w[0] * (1 << 14);
    const int tmp2 = w[2] * 15137 + w[6] * -6270;
    const int tmp10 = tmp0 + tmp2, tmp12 = tmp0 - tmp2;
    const int o0 = w[7] * -1730 + w[5] * 11893 + w[3] * -17799 + w[1] * 8697;
    const int o2 = w[7] * -4176 + w[5] * -4926 + w[3] * 7373 + w[1] * 20995;
    t[r * 4 + 0] = (tmp10 + o2 + (1 << 18)) >> 16;
    t[r * 4 + 3] = (tmp10 - o2 + (1 << 18)) >> 16;
    t[r * 4 + 1] = (tmp12 + o0 + (1 << 18)) >> 16;
    t[r * 4 + 2] = (tmp12 - o0 + (1 << 18)) >> 16;
  }
  return true;
}

struct BlockPlan {
  int comp;
  int size;    // output samples per side: 1, 2 or 4
  int ox, oy;  // in the MCU's tile
  int t_at;    // first of its outputs among the MCU's stored ones (sizes over 1 only)
};

struct Layout {
  int comps = 0;
  int blocks = 0;
  BlockPlan block[6];
  int tile_w = 0, tile_h = 0;
  int mcus_x = 0, mcus_y = 0;
  std::uint64_t total = 0;
  int t_count = 0;
  unsigned interval = 0;
  int out_w = 0, out_h = 0;
  Huffman dc[3], ac[3];
  std::int32_t q[3][64];
};

// The decoded samples of each component at the output's size (padded to whole MCUs), before
// colour conversion.
struct Planes {
  std::unique_ptr<std::uint8_t[]> p[3];
  std::size_t width = 0;
};

// libjpeg's YCbCr to BGRX for rows [y0, y1), in closed form of its tables.
void ConvertRows(const Layout& L, const Planes& planes, int y0, int y1, BYTE* bits, std::size_t stride) {
  for (int y = y0; y < y1; ++y) {
    auto* d = reinterpret_cast<std::uint32_t*>(bits + std::size_t(y) * stride);
    const std::uint8_t* Y = planes.p[0].get() + std::size_t(y) * planes.width;
    if (L.comps == 1) {
      for (int x = 0; x < L.out_w; ++x) d[x] = 0xFF000000u | (std::uint32_t(Y[x]) * 0x010101u);
      continue;
    }
    const std::uint8_t* Cb = planes.p[1].get() + std::size_t(y) * planes.width;
    const std::uint8_t* Cr = planes.p[2].get() + std::size_t(y) * planes.width;
    for (int x = 0; x < L.out_w; ++x) {
      const int yy = Y[x], cb = Cb[x] - 128, cr = Cr[x] - 128;
      const int r = std::clamp(yy + ((91881 * cr + 32768) >> 16), 0, 255);
      const int g = std::clamp(yy + ((-22554 * cb + 32768 - 46802 * cr) >> 16), 0, 255);
      const int b = std::clamp(yy + ((116130 * cb + 32768) >> 16), 0, 255);
      d[x] = 0xFF000000u | std::uint32_t(r << 16) | std::uint32_t(g << 8) | std::uint32_t(b);
    }
  }
}

// Everything the decoding of one thread carries from block to block.
struct Walker {
  ScanReader reader;
  std::uint64_t pos = 0;
  std::int64_t pred[3] = {0, 0, 0};
  std::size_t restart_index = 0;  // next entry of reader.Restarts()
  int next_marker = -1;           // expected restart number (-1: take whatever the first is)
  std::int16_t coef[64] = {};

  // Decodes one block; its AC coefficients (when kAc) into coef, natural order, their positions
  // as bits of *nonzero. False for anything a well-formed scan does not have; the reading still
  // moves on in a fixed way, so that a thread out of step stays deterministic.
  template <bool kAc>
  bool Block(const Huffman& dc, const Huffman& ac, int comp, std::uint64_t* nonzero) {
    bool ok = true;
    // A window of the stream, at least 57 bits valid from `used` = 0 on; a code and its value take
    // at most 31 bits, so it moves on whenever fewer than that may remain.
    std::uint64_t w = reader.Peek(pos);
    int used = 0;
    int len = 0;
    int s = dc.Decode(w, &len);
    if (s < 0) {
      ok = false;
      len = 16;
      s = 0;
    }
    int diff = 0;
    if (s) diff = Extend(std::uint32_t((w << len) >> (64 - s)), s);
    used = len + s;
    pred[comp] += diff;
    if (pred[comp] > kPredLimit || pred[comp] < -kPredLimit) {
      ok = false;
      pred[comp] = 0;
    }
    std::uint64_t mask = 0;
    int k = 1;
    while (k < 64) {
      if (used > 57 - 31) {
        pos += std::uint64_t(used);
        w = reader.Peek(pos);
        used = 0;
      }
      const std::uint64_t cur = w << used;
      const std::int32_t e = ac.ac[cur >> (64 - kFastBits)];
      if (e) {
        used += e & 0xFF;
        const int advance = (e >> 8) & 0xFF;
        if (advance == 0) break;
        const int v = e >> 16;
        if (v) {
          const int at = k + advance - 1;
          if (at > 63) {
            ok = false;
            break;
          }
          if (kAc) {
            const int z = kNatural[at];
            coef[z] = std::int16_t(v);
            mask |= std::uint64_t(1) << z;
          }
        }
        k += advance;
        continue;
      }
      const int sym = ac.Decode(cur, &len);
      if (sym < 0) {
        ok = false;
        used += 16;
        break;
      }
      const int run = sym >> 4, size = sym & 15;
      if (size == 0) {
        used += len;
        if (run != 15) break;
        k += 16;
        continue;
      }
      k += run;
      if (k > 63) {
        ok = false;
        used += len + size;
        break;
      }
      const int v = Extend(std::uint32_t((cur << len) >> (64 - size)), size);
      used += len + size;
      if (kAc) {
        const int z = kNatural[k];
        coef[z] = std::int16_t(v);
        mask |= std::uint64_t(1) << z;
      }
      ++k;
    }
    pos += std::uint64_t(used);
    *nonzero = mask;
    return ok;
  }

  // The restart before an MCU: the data must end with this byte (padding only) and the marker be
  // the next in turn. DC predictors start again from zero.
  bool Restart() {
    reader.Peek(pos);
    const auto& list = reader.Restarts();
    if (restart_index >= list.size()) return false;
    const auto [byte, number] = list[restart_index++];
    if (next_marker >= 0 && number != next_marker) return false;
    next_marker = (number + 1) & 7;
    if (byte * 8 != (pos + 7) / 8 * 8) return false;
    pos = byte * 8;
    pred[0] = pred[1] = pred[2] = 0;
    return true;
  }

  // Decodes one MCU. Outputs without their DC term into t (blocks of size 1 have none) and each
  // block's DC predictor into dc. False for an anomaly.
  bool Mcu(const Layout& L, int* t, std::int64_t* dc) {
    bool ok = true;
    for (int b = 0; b < L.blocks; ++b) {
      const BlockPlan& p = L.block[b];
      std::uint64_t nonzero = 0;
      if (p.size == 1) {
        ok &= Block<false>(L.dc[p.comp], L.ac[p.comp], p.comp, &nonzero);
      } else {
        const bool read = Block<true>(L.dc[p.comp], L.ac[p.comp], p.comp, &nonzero);
        ok &= read;
        int* out = t + p.t_at;
        if (!read || (nonzero & (p.size == 2 ? kRead2x2 : kRead4x4)) == 0) {
          std::fill(out, out + p.size * p.size, 4);
        } else if (p.size == 2) {
          ok &= Ac2x2(coef, L.q[p.comp], nonzero, out);
        } else {
          ok &= Ac4x4(coef, L.q[p.comp], nonzero, out);
        }
        while (nonzero) {
          coef[__builtin_ctzll(nonzero)] = 0;
          nonzero &= nonzero - 1;
        }
      }
      dc[b] = pred[p.comp];
    }
    return ok;
  }
};

// Writes MCU m's samples, with their DC terms, into the planes. False for a DC term out of a real
// picture's range (see kCoefLimit).
bool Finish(const Layout& L, std::uint64_t m, const int* t, const std::int64_t* dc, const std::int64_t* delta,
            Planes* planes) {
  const std::size_t x0 = std::size_t(m % std::uint64_t(L.mcus_x)) * std::size_t(L.tile_w);
  const std::size_t y0 = std::size_t(m / std::uint64_t(L.mcus_x)) * std::size_t(L.tile_h);
  const std::size_t pw = planes->width;
  bool ok = true;
  for (int b = 0; b < L.blocks; ++b) {
    const BlockPlan& p = L.block[b];
    // libjpeg keeps the coefficient as a 16-bit value.
    const int dcq = int(std::int16_t(dc[b] + delta[p.comp])) * L.q[p.comp][0];
    std::uint8_t* s = planes->p[p.comp].get() + (y0 + std::size_t(p.oy)) * pw + x0 + std::size_t(p.ox);
    if (p.size == 1) {
      *s = Sample(4, dcq);
      continue;
    }
    if (std::abs(dcq) > kCoefLimit) ok = false;
    const int* bt = t + p.t_at;
    for (int y = 0; y < p.size; ++y, s += pw)
      for (int x = 0; x < p.size; ++x) s[x] = Sample(bt[y * p.size + x], dcq);
  }
  return ok;
}

// Restart markers before the walker's position; each must have been taken in turn.
std::size_t MarkersPassed(const Walker& w) {
  std::size_t n = 0;
  for (const auto& r : w.reader.Restarts())
    if (r.first * 8 <= w.pos) ++n;
  return n;
}

struct Record {
  std::uint64_t bit;
  std::int64_t pred[3];
};

// What the second thread leaves: per MCU its outputs (16-bit) and DC predictors, relative to its
// own start.
struct SecondHalf {
  std::unique_ptr<Record[]> records;
  std::atomic<std::uint32_t> published{0};
  std::atomic<bool> cancel{false};
  std::unique_ptr<std::int16_t[]> t;
  std::unique_ptr<std::int64_t[]> dc;
  std::uint64_t capacity = 0;
  std::uint64_t decoded = 0;
  std::vector<std::uint64_t> anomalies;  // MCUs with something a well-formed scan lacks
  bool stray_restarts = false;
};

void RunSecondLoop(const Layout& L, Walker& w, SecondHalf& h, bool at_marker) {
  int t[64];
  std::int64_t dc[6];
  std::uint64_t j = 0;
  for (; j < h.capacity; ++j) {
    if (h.cancel.load(std::memory_order_relaxed)) break;
    w.reader.Peek(w.pos);
    if (w.reader.Ended() && w.pos >= w.reader.EndBit()) break;
    if (at_marker && j > 0 && j % L.interval == 0 && !w.Restart()) break;
    if (j < kMaxRecords) {
      h.records[j] = Record{w.pos, {w.pred[0], w.pred[1], w.pred[2]}};
      h.published.store(std::uint32_t(j + 1), std::memory_order_release);
    }
    bool ok = w.Mcu(L, t, dc);
    std::int16_t* ts = h.t.get() + j * std::uint64_t(L.t_count);
    for (int i = 0; i < L.t_count; ++i) {
      if (t[i] < INT16_MIN || t[i] > INT16_MAX) ok = false;
      ts[i] = std::int16_t(t[i]);
    }
    std::copy(dc, dc + L.blocks, h.dc.get() + j * std::uint64_t(L.blocks));
    if (!ok) h.anomalies.push_back(j);
  }
  h.decoded = j;
  if (MarkersPassed(w) != w.restart_index) h.stray_restarts = true;
}

// On the second thread: nothing may escape it (an escape would end the process). A failure
// leaves nothing decoded, so that the first thread's result is not used.
void RunSecond(const Layout& L, Walker& w, SecondHalf& h, bool at_marker) {
  try {
    RunSecondLoop(L, w, h, at_marker);
  } catch (...) {
    h.decoded = 0;
  }
}

// The second thread, joined on every way out of the decode (asked to stop first, unless waited for).
struct SecondThread {
  std::thread thread;
  SecondHalf* half;
  void Stop() {
    if (!thread.joinable()) return;
    half->cancel.store(true, std::memory_order_relaxed);
    thread.join();
  }
  void Wait() {
    if (thread.joinable()) thread.join();
  }
  ~SecondThread() { Stop(); }
};

bool MakeLayout(const jpeg_decompress_struct& ci, int denominator, Layout* L) {
  if (!JpegSplitHandles(ci, denominator)) return false;
  L->comps = ci.num_components;
  L->interval = ci.restart_interval;
  const int n = 8 / denominator;
  L->out_w = int((ci.image_width + unsigned(denominator) - 1) / unsigned(denominator));
  L->out_h = int((ci.image_height + unsigned(denominator) - 1) / unsigned(denominator));
  for (int c = 0; c < L->comps; ++c) {
    const jpeg_component_info* comp = ci.cur_comp_info[c];
    // The header reader takes any table number (0-15); libjpeg checks them only when decoding.
    if (comp->dc_tbl_no < 0 || comp->dc_tbl_no >= NUM_HUFF_TBLS || comp->ac_tbl_no < 0 ||
        comp->ac_tbl_no >= NUM_HUFF_TBLS || comp->quant_tbl_no < 0 || comp->quant_tbl_no >= NUM_QUANT_TBLS) {
      return false;
    }
    if (!L->dc[c].Build(ci.dc_huff_tbl_ptrs[comp->dc_tbl_no], true) ||
        !L->ac[c].Build(ci.ac_huff_tbl_ptrs[comp->ac_tbl_no], false)) {
      return false;
    }
    const JQUANT_TBL* qt = ci.quant_tbl_ptrs[comp->quant_tbl_no];
    if (!qt) return false;
    for (int i = 0; i < 64; ++i) {
      if (qt->quantval[i] > 255) return false;
      L->q[c][i] = qt->quantval[i];
    }
  }
  int t_at = 0;
  auto add = [&](int comp, int size, int ox, int oy) {
    L->block[L->blocks++] = BlockPlan{comp, size, ox, oy, t_at};
    if (size > 1) t_at += size * size;
  };
  if (L->comps == 1) {
    // A single component is never interleaved: one block an MCU, whatever its sampling factors.
    L->mcus_x = int((ci.image_width + 7) / 8);
    L->mcus_y = int((ci.image_height + 7) / 8);
    L->tile_w = L->tile_h = n;
    add(0, n, 0, 0);
  } else if (ci.comp_info[0].h_samp_factor == 1) {
    L->mcus_x = int((ci.image_width + 7) / 8);
    L->mcus_y = int((ci.image_height + 7) / 8);
    L->tile_w = L->tile_h = n;
    for (int c = 0; c < 3; ++c) add(c, n, 0, 0);
  } else {
    // 4:2:0: libjpeg scales the chroma blocks' IDCT up to twice the luma's instead of upsampling.
    L->mcus_x = int((ci.image_width + 15) / 16);
    L->mcus_y = int((ci.image_height + 15) / 16);
    L->tile_w = L->tile_h = 2 * n;
    for (int by = 0; by < 2; ++by)
      for (int bx = 0; bx < 2; ++bx) add(0, n, bx * n, by * n);
    add(1, 2 * n, 0, 0);
    add(2, 2 * n, 0, 0);
  }
  L->t_count = t_at;
  L->total = std::uint64_t(L->mcus_x) * std::uint64_t(L->mcus_y);
  return true;
}

// Where the second thread starts: after a restart marker at or beyond `guess` when the scan has
// them, otherwise the first byte at or beyond it that does not follow a 0xFF. -1: nowhere.
std::int64_t FindSplit(const ByteSourcePtr& bytes, std::int64_t guess, bool markers, int* marker_number) {
  std::unique_ptr<CByteReader> r = bytes->Open();
  if (!r || guess < 1 || !r->Seek(guess - 1)) return -1;
  std::vector<std::uint8_t> buf(64 * 1024);
  std::int64_t at = guess - 1;
  int prev = -1;
  for (;;) {
    const std::int64_t n = r->Read(buf.data(), std::int64_t(buf.size()));
    if (n <= 0) return -1;
    for (std::int64_t i = 0; i < n; ++i) {
      const int c = buf[std::size_t(i)];
      const std::int64_t offset = at + i;
      const bool restart = prev == 0xFF && c >= 0xD0 && c <= 0xD7;
      if (prev == 0xFF && c != 0xFF && c != 0 && !restart) return -1;  // the scan ended first
      if (markers) {
        if (restart) {
          *marker_number = c - 0xD0;
          return offset + 1;
        }
      } else if (offset > guess - 1 && prev != 0xFF && c != 0xFF) {
        return offset;
      }
      prev = c;
    }
    at += n;
  }
}

}  // namespace

bool JpegSplitHandles(const jpeg_decompress_struct& ci, int denominator) {
  if (denominator != 4 && denominator != 8) return false;
  if (ci.progressive_mode || ci.arith_code || ci.data_precision != 8) return false;
  if (ci.comps_in_scan != ci.num_components) return false;
  for (int c = 0; c < ci.num_components; ++c)
    if (ci.cur_comp_info[c] != &ci.comp_info[c]) return false;
  if (ci.Ss != 0 || ci.Se != 63 || ci.Ah != 0 || ci.Al != 0) return false;
  if (ci.num_components == 1) return ci.jpeg_color_space == JCS_GRAYSCALE;
  if (ci.num_components != 3 || ci.jpeg_color_space != JCS_YCbCr) return false;
  const jpeg_component_info* c = ci.comp_info;
  const bool chroma_single = c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 &&
                             c[2].v_samp_factor == 1;
  const bool luma_444 = c[0].h_samp_factor == 1 && c[0].v_samp_factor == 1;
  const bool luma_420 = c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2;
  return chroma_single && (luma_444 || luma_420);
}

bool DecodeJpegSplit(const jpeg_decompress_struct& cinfo, const ByteSourcePtr& bytes, std::int64_t scan_offset,
                     int denominator, const JpegSplitOptions& options, QImage* out) {
  auto L = std::make_unique<Layout>();
  if (!MakeLayout(cinfo, denominator, L.get())) return false;
  std::unique_ptr<CByteReader> probe = bytes->Open();
  if (!probe) return false;
  const std::int64_t file_size = probe->Size();
  probe.reset();
  if (scan_offset <= 0 || scan_offset >= file_size) return false;

  // The second thread's start, and what it keeps until its DC offsets are known.
  std::int64_t split = -1;
  int split_marker = -1;
  if (options.two_threads && L->total >= 2) {
    const std::int64_t guess =
        scan_offset + std::int64_t(double(file_size - scan_offset) * std::clamp(options.split_at, 0.0, 1.0));
    if (guess > scan_offset && guess < file_size) split = FindSplit(bytes, guess, L->interval != 0, &split_marker);
  }
  auto second = std::make_unique<SecondHalf>();
  CBudgetReservation reservation;
  if (split > 0) {
    second->capacity = L->total;
    const std::uint64_t bytes_needed =
        second->capacity * (std::uint64_t(L->t_count) * 2 + std::uint64_t(L->blocks) * 8) + sizeof(Record) * kMaxRecords;
    if (FAILED(reservation.Reserve(bytes_needed))) {
      split = -1;
    } else {
      // Not touched until written: only what the thread decodes becomes resident.
      second->records.reset(new Record[kMaxRecords]);
      second->t.reset(new std::int16_t[second->capacity * std::uint64_t(L->t_count) + 1]);
      second->dc.reset(new std::int64_t[second->capacity * std::uint64_t(L->blocks)]);
    }
  }

  QImage image;
  if (FAILED(AllocateImage(UINT(L->out_w), UINT(L->out_h), QImage::Format_RGB32, &image))) return false;
  BYTE* bits = image.bits();
  const std::size_t stride = std::size_t(image.bytesPerLine());
  Planes planes;
  planes.width = std::size_t(L->mcus_x) * std::size_t(L->tile_w);
  const std::size_t plane_bytes = planes.width * std::size_t(L->mcus_y) * std::size_t(L->tile_h);
  CBudgetReservation plane_reservation;
  if (FAILED(plane_reservation.Reserve(plane_bytes * std::size_t(L->comps)))) return false;
  for (int c = 0; c < L->comps; ++c) planes.p[c].reset(new std::uint8_t[plane_bytes]);

  auto first = std::make_unique<Walker>();
  if (!first->reader.Open(bytes, scan_offset, split > 0 ? split : -1)) return false;

  auto b = std::make_unique<Walker>();
  SecondThread helper{{}, second.get()};
  if (split > 0) {
    if (b->reader.Open(bytes, split, -1)) {
      b->next_marker = split_marker >= 0 ? (split_marker + 1) & 7 : -1;
      try {
        helper.thread = std::thread([&] { RunSecond(*L, *b, *second, L->interval != 0); });
      } catch (...) {
        split = -1;
      }
    } else {
      split = -1;
    }
  }

  Walker& a = *first;
  a.next_marker = 0;
  int t[64];
  std::int64_t dc[6];
  const std::int64_t no_delta[3] = {0, 0, 0};
  bool synced = false;
  std::uint64_t sync_m = 0, sync_j = 0;
  std::int64_t delta[3] = {0, 0, 0};
  std::uint32_t j = 0;
  bool looking = split > 0;
  bool ok = true;
  for (std::uint64_t m = 0; m < L->total; ++m) {
    if (L->interval && m > 0 && m % L->interval == 0 && !a.Restart()) {
      ok = false;
      break;
    }
    if (looking && a.reader.Watched()) {
      const std::uint64_t base = a.reader.WatchedByte() * 8;
      if (a.pos >= base) {
        const std::uint32_t n = second->published.load(std::memory_order_acquire);
        const std::uint64_t rel = a.pos - base;
        while (j < n && second->records[j].bit < rel) ++j;
        if (j < n && second->records[j].bit == rel) {
          synced = true;
          sync_m = m;
          sync_j = j;
          for (int c = 0; c < 3; ++c) delta[c] = a.pred[c] - second->records[j].pred[c];
          break;
        }
        if (j == kMaxRecords) looking = false;
      }
    }
    if (!a.Mcu(*L, t, dc)) {
      ok = false;
      break;
    }
    if (!Finish(*L, m, t, dc, no_delta, &planes)) {
      ok = false;
      break;
    }
    if (a.reader.Ended() && a.pos > a.reader.EndBit()) {
      ok = false;
      break;
    }
  }
  // Every restart marker in the data read was met where one belonged.
  if (ok && MarkersPassed(a) != a.restart_index) ok = false;
  if (!ok || !synced) {
    helper.Stop();
    if (!ok) return false;
  } else {
    helper.Wait();
    const std::uint64_t needed = L->total - sync_m;
    if (second->stray_restarts || second->decoded < sync_j + needed) return false;
    for (const std::uint64_t bad : second->anomalies)
      if (bad >= sync_j && bad < sync_j + needed) return false;
    // B's MCUs, now placed and with their DC terms, on both threads.
    std::atomic<bool> out_of_range{false};
    auto finish = [&](std::uint64_t from, std::uint64_t to) {
      int tt[64];
      for (std::uint64_t jj = from; jj < to; ++jj) {
        const std::int16_t* ts = second->t.get() + jj * std::uint64_t(L->t_count);
        for (int i = 0; i < L->t_count; ++i) tt[i] = ts[i];
        if (!Finish(*L, jj - sync_j + sync_m, tt, second->dc.get() + jj * std::uint64_t(L->blocks), delta,
                    &planes)) {
          out_of_range.store(true, std::memory_order_relaxed);
          return;
        }
      }
    };
    const std::uint64_t mid = sync_j + needed / 2;
    std::thread other;
    try {
      other = std::thread([&] { finish(mid, sync_j + needed); });
    } catch (...) {
      finish(mid, sync_j + needed);
    }
    finish(sync_j, mid);
    if (other.joinable()) other.join();
    if (out_of_range.load()) return false;
  }
  // Colour conversion, the lower rows on a second thread.
  const int half = split > 0 ? L->out_h / 2 : L->out_h;
  std::thread lower;
  if (half < L->out_h) {
    try {
      lower = std::thread([&] { ConvertRows(*L, planes, half, L->out_h, bits, stride); });
    } catch (...) {
      ConvertRows(*L, planes, half, L->out_h, bits, stride);
    }
  }
  ConvertRows(*L, planes, 0, half, bits, stride);
  if (lower.joinable()) lower.join();
  *out = std::move(image);
  return true;
}

}  // namespace imaging
