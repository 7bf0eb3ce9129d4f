#include "imaging/frame_decode.h"

#include "imaging/exif_reader.h"
#include "imaging/factory.h"
#include "imaging/pixel_buffer.h"

namespace imaging {

HRESULT CFrameDecode::GetSize(UINT* width, UINT* height) {
  if (!width || !height) return E_INVALIDARG;
  *width = info_.width;
  *height = info_.height;
  return S_OK;
}

HRESULT CFrameDecode::GetPixelFormat(PixelFormat* format) {
  if (!format) return E_INVALIDARG;
  *format = info_.format;
  return S_OK;
}

HRESULT CFrameDecode::GetResolution(double* dpi_x, double* dpi_y) {
  if (!dpi_x || !dpi_y) return E_INVALIDARG;
  *dpi_x = info_.dpi_x;
  *dpi_y = info_.dpi_y;
  return S_OK;
}

HRESULT CFrameDecode::CopyPixels(const WICRect* rc, UINT stride, UINT buffer_size, BYTE* buffer) {
  return CopyRendered(*this, info_.width, info_.height, rc, stride, buffer_size, buffer);
}

HRESULT CFrameDecode::GetMetadataQueryReader(MetadataQueryReaderPtr* reader) {
  if (!reader) return E_INVALIDARG;
  *reader = nullptr;
  if (info_.exif.empty()) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    *reader = CreateExifQueryReader(info_.exif.data(), info_.exif.size());
    return *reader ? S_OK : E_FAIL;
  });
}

HRESULT CFrameDecode::GetColorContexts(UINT count, ColorContextPtr* contexts, UINT* actual) {
  if (!actual) return E_INVALIDARG;
  *actual = UINT(info_.icc_profiles.size());
  if (count == 0) return S_OK;
  if (!contexts) return E_INVALIDARG;
  const UINT n = std::min<UINT>(count, UINT(info_.icc_profiles.size()));
  for (UINT i = 0; i < n; ++i) {
    // A caller may hand in contexts it made itself; fill those, make the missing ones.
    if (!contexts[i]) {
      HRESULT hr = ImagingFactory::Instance().CreateColorContext(&contexts[i]);
      if (FAILED(hr)) return hr;
    }
    const auto& p = info_.icc_profiles[i];
    HRESULT hr = contexts[i]->InitializeFromMemory(p.data(), UINT(p.size()));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CFrameDecode::GetDelay(UINT* ms) {
  if (!ms) return E_INVALIDARG;
  *ms = info_.delay_ms;
  return S_OK;
}

HRESULT CDecoder::GetContainerFormat(ContainerFormat* format) {
  if (!format) return E_INVALIDARG;
  *format = format_;
  return S_OK;
}

HRESULT CDecoder::GetFrameCount(UINT* count) {
  if (!count) return E_INVALIDARG;
  *count = UINT(frames_.size());
  return S_OK;
}

HRESULT CDecoder::GetFrame(UINT index, BitmapFrameDecodePtr* frame) {
  if (!frame) return E_INVALIDARG;
  if (index >= frames_.size()) {
    *frame = nullptr;
    return E_INVALIDARG;
  }
  *frame = frames_[index];
  return S_OK;
}

HRESULT CDecoder::GetLoopCount(UINT* loops) {
  if (!loops) return E_INVALIDARG;
  *loops = loop_count_;
  return S_OK;
}

namespace {

bool RationalValue(IMetadataQueryReader& reader, const char* path, double* value) {
  PropVariant v;
  if (FAILED(reader.GetMetadataByName(path, &v)) || v.vt != VT_UI8) return false;
  const auto packed = std::get<std::uint64_t>(v.value);
  const auto num = std::uint32_t(packed), den = std::uint32_t(packed >> 32);
  if (den == 0 || num == 0) return false;
  *value = double(num) / den;
  return true;
}

}  // namespace

bool ResolutionFromExif(const std::vector<BYTE>& tiff, double* dpi_x, double* dpi_y) {
  if (tiff.empty()) return false;
  MetadataQueryReaderPtr reader = CreateExifQueryReader(tiff.data(), tiff.size());
  if (!reader) return false;
  double x = 0, y = 0;
  if (!RationalValue(*reader, "/ifd/{ushort=282}", &x) || !RationalValue(*reader, "/ifd/{ushort=283}", &y)) {
    return false;
  }
  UINT unit = 2;  // inches when the unit is not given
  PropVariant u;
  if (SUCCEEDED(reader->GetMetadataByName("/ifd/{ushort=296}", &u)) && u.vt == VT_UI2) {
    unit = UINT(std::get<std::uint64_t>(u.value));
  }
  if (unit == 3) {
    x *= 2.54;
    y *= 2.54;
  } else if (unit != 2) {
    return false;  // no absolute unit: an aspect ratio only
  }
  *dpi_x = x;
  *dpi_y = y;
  return true;
}

}  // namespace imaging
