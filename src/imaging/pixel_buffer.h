#pragma once
// Pixel helpers shared by the sources: our pixel formats as QImage formats (the internal buffer of
// every source), size limits, and the rectangle copy behind every CopyPixels.
#include "imaging/wic.h"

#include <QImage>

#include <cstdint>
#include <new>

namespace imaging {

// Failure codes of the component beyond the generic ones.
constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = HRESULT(0x88982F50u);
constexpr HRESULT WINCODEC_ERR_BADHEADER = HRESULT(0x88982F61u);
constexpr HRESULT WINCODEC_ERR_BADIMAGE = HRESULT(0x88982F60u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT = HRESULT(0x88982F80u);
constexpr HRESULT WINCODEC_ERR_VALUEOUTOFRANGE = HRESULT(0x88982F05u);
// Ours (customer bit set): the picture's pipeline would pass its memory budget.
constexpr HRESULT IMAGING_E_OVER_BUDGET = HRESULT(0xA0980001u);
// Ours: a progressive JPEG with more scans than we are willing to decode.
constexpr HRESULT IMAGING_E_TOO_MANY_SCANS = HRESULT(0xA0980002u);

QImage::Format ToQImageFormat(PixelFormat format);
PixelFormat FromQImageFormat(QImage::Format format);

// True when a picture of this size may be decoded: both sides non-zero, at most MaxPixels() in all,
// and a 32-bit row (and the whole buffer) addressable without overflow.
bool IsAcceptableSize(std::uint64_t width, std::uint64_t height);

// The bytes of a QImage of that size and format (32-bit aligned rows); 0 for a format without depth.
std::uint64_t ImageBytes(std::uint64_t width, std::uint64_t height, QImage::Format format);

// A QImage of the given size and format, charged to the thread's memory budget for as long as any
// copy of it lives: the size error, IMAGING_E_OVER_BUDGET or E_OUTOFMEMORY when it cannot be made.
HRESULT AllocateImage(UINT width, UINT height, QImage::Format format, QImage* out);

// S_OK when bytes more would still fit the thread's budget (checked before Qt makes a copy).
HRESULT CheckBudget(std::uint64_t bytes);
// Charges a picture that Qt made (a scaled or converted copy) to the thread's budget for its
// lifetime. IMAGING_E_OVER_BUDGET (and a null image) when it does not fit.
HRESULT TrackImage(QImage* image);
// image converted to format (nothing when it has it already), the copy checked and charged.
HRESULT ConvertTracked(QImage* image, QImage::Format format);

// Copies rc (null: all) of image into buffer rows of the given stride, as CopyPixels promises.
HRESULT CopyImageRect(const QImage& image, const WICRect* rc, UINT stride, UINT buffer_size, BYTE* buffer);

// Runs f and turns an escaping exception into an HRESULT: nothing leaves the component as a throw.
template <typename F>
HRESULT Guarded(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace imaging
