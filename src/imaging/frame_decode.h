#pragma once
// The parts every decoder shares: a frame that knows its size, format, resolution, profiles, EXIF
// block and delay from the headers and decodes pixels only when rendered, and the decoder that
// lists such frames.
#include "imaging/bitmap_source.h"

#include <mutex>
#include <vector>

namespace imaging {

struct FrameInfo {
  UINT width = 0;
  UINT height = 0;
  PixelFormat format = PixelFormat::BGRA32;
  double dpi_x = 96.0;
  double dpi_y = 96.0;
  std::vector<std::vector<BYTE>> icc_profiles;
  std::vector<BYTE> exif;  // a TIFF structure for the EXIF reader, empty when none
  UINT delay_ms = 0;
};

class CFrameDecode : public IBitmapFrameDecode, public IRenderable {
 public:
  explicit CFrameDecode(FrameInfo info) : info_(std::move(info)) {}

  HRESULT GetSize(UINT* width, UINT* height) override;
  HRESULT GetPixelFormat(PixelFormat* format) override;
  HRESULT GetResolution(double* dpi_x, double* dpi_y) override;
  HRESULT CopyPixels(const WICRect* rc, UINT stride, UINT buffer_size, BYTE* buffer) override;
  HRESULT GetMetadataQueryReader(MetadataQueryReaderPtr* reader) override;
  HRESULT GetColorContexts(UINT count, ColorContextPtr* contexts, UINT* actual) override;
  HRESULT GetDelay(UINT* ms) override;

  const FrameInfo& Info() const { return info_; }

 protected:
  FrameInfo info_;
};

class CDecoder : public IBitmapDecoder {
 public:
  CDecoder(ContainerFormat format, std::vector<BitmapFrameDecodePtr> frames, UINT loop_count = 0)
      : format_(format), frames_(std::move(frames)), loop_count_(loop_count) {}
  HRESULT GetContainerFormat(ContainerFormat* format) override;
  HRESULT GetFrameCount(UINT* count) override;
  HRESULT GetFrame(UINT index, BitmapFrameDecodePtr* frame) override;
  HRESULT GetLoopCount(UINT* loops) override;

 private:
  ContainerFormat format_;
  std::vector<BitmapFrameDecodePtr> frames_;
  UINT loop_count_;
};

// Scans a TIFF structure's first directory for XResolution, YResolution and ResolutionUnit, as an
// EXIF block carries them; false when absent. Used where a container has no resolution of its own.
bool ResolutionFromExif(const std::vector<BYTE>& tiff, double* dpi_x, double* dpi_y);

}  // namespace imaging
