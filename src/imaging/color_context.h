#pragma once
// A colour context: the bytes of an ICC profile, or an EXIF colour space number (1 = sRGB).
#include "imaging/wic.h"

namespace imaging {

class CColorContext : public IColorContext {
 public:
  HRESULT InitializeFromMemory(const BYTE* data, UINT size) override;
  HRESULT InitializeFromExifColorSpace(UINT value) override;
  const std::vector<BYTE>& Profile() const override { return profile_; }
  UINT ExifColorSpace() const override { return exif_color_space_; }

 private:
  std::vector<BYTE> profile_;
  UINT exif_color_space_ = 0;
};

}  // namespace imaging
