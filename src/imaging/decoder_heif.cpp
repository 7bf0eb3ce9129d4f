#include "imaging/decoder_heif.h"

#include "imaging/codec_support.h"
#include "imaging/factory.h"
#include "imaging/frame_decode.h"
#include "imaging/pixel_buffer.h"

#include <cmath>
#include <cstring>

#include <libheif/heif.h>

namespace imaging {
namespace {

constexpr std::int64_t kMaxFileBytes = std::int64_t(1) << 30;

struct ContextCloser {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleCloser {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageCloser {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
using ContextPtr = std::unique_ptr<heif_context, ContextCloser>;
using HandlePtr = std::unique_ptr<heif_image_handle, HandleCloser>;
using HeifImagePtr = std::unique_ptr<heif_image, ImageCloser>;

// The parsed file: libheif reads from our copy of the bytes without copying them again.
struct Parsed {
  QByteArray data;
  ContextPtr context;
  HandlePtr primary;
};

HRESULT Parse(const ByteSourcePtr& bytes, Parsed* p) {
  if (!bytes->ReadAll(&p->data, kMaxFileBytes)) return E_FAIL;
  p->context.reset(heif_context_alloc());
  if (!p->context) return E_OUTOFMEMORY;
  // libheif's own bound (a square of this side) before any image is read; ours is checked below.
  heif_context_set_maximum_image_size_limit(p->context.get(), 1 << 16);
  heif_error err = heif_context_read_from_memory_without_copy(p->context.get(), p->data.constData(),
                                                              std::size_t(p->data.size()), nullptr);
  if (err.code != heif_error_Ok) return WINCODEC_ERR_BADHEADER;
  heif_image_handle* handle = nullptr;
  err = heif_context_get_primary_image_handle(p->context.get(), &handle);
  if (err.code != heif_error_Ok || !handle) return WINCODEC_ERR_BADHEADER;
  p->primary.reset(handle);
  return S_OK;
}

// Decodes a handle (with its transformations) into a 32-bit buffer of ours.
HRESULT DecodeHandle(heif_image_handle* handle, bool alpha, QImage* out) {
  const int w = heif_image_handle_get_width(handle), h = heif_image_handle_get_height(handle);
  if (w <= 0 || h <= 0 || !IsAcceptableSize(UINT(w), UINT(h))) return WINCODEC_ERR_VALUEOUTOFRANGE;
  // Our buffer first: the budget decides before the codec allocates its own planes.
  QImage image;
  HRESULT hr = AllocateImage(UINT(w), UINT(h), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32, &image);
  if (FAILED(hr)) return hr;
  heif_decoding_options* options = heif_decoding_options_alloc();
  if (!options) return E_OUTOFMEMORY;
  options->convert_hdr_to_8bit = 1;  // 10- and 12-bit pictures into our 8-bit buffer
  heif_image* decoded = nullptr;
  heif_error err = heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                                     alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
  heif_decoding_options_free(options);
  HeifImagePtr img(decoded);
  if (err.code != heif_error_Ok || !img) {
    return err.code == heif_error_Memory_allocation_error ? E_OUTOFMEMORY : WINCODEC_ERR_BADIMAGE;
  }
  if (heif_image_get_width(img.get(), heif_channel_interleaved) != w ||
      heif_image_get_height(img.get(), heif_channel_interleaved) != h) {
    return WINCODEC_ERR_BADIMAGE;
  }
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
  if (!plane || stride <= 0) return WINCODEC_ERR_BADIMAGE;
  const int channels = alpha ? 4 : 3;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = plane + std::size_t(y) * std::size_t(stride);
    auto* d = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x, s += channels) d[x] = qRgba(s[0], s[1], s[2], alpha ? s[3] : 255);
  }
  *out = std::move(image);
  return S_OK;
}

class CHeifFrame : public CFrameDecode {
 public:
  CHeifFrame(FrameInfo info, ByteSourcePtr bytes, bool alpha)
      : CFrameDecode(std::move(info)), bytes_(std::move(bytes)), alpha_(alpha) {}

  HRESULT Render(QImage* out) override { return Decode(0, 0, out); }
  HRESULT RenderReduced(UINT min_width, UINT min_height, QImage* out) override {
    return Decode(min_width, min_height, out);
  }

 private:
  // min 0 x 0: the primary image. Otherwise a stored thumbnail when one is at least that large
  // and has the primary's proportions (a cropped thumbnail would show another picture).
  HRESULT Decode(UINT min_width, UINT min_height, QImage* out) {
    Parsed p;
    HRESULT hr = Parse(bytes_, &p);
    if (FAILED(hr)) return hr;
    if (UINT(heif_image_handle_get_width(p.primary.get())) != info_.width ||
        UINT(heif_image_handle_get_height(p.primary.get())) != info_.height) {
      return WINCODEC_ERR_BADIMAGE;  // rewritten since it was opened
    }
    if (min_width && min_height) {
      HandlePtr thumb = Thumbnail(p.primary.get(), min_width, min_height);
      if (thumb && SUCCEEDED(DecodeHandle(thumb.get(), alpha_, out))) return S_OK;
    }
    return DecodeHandle(p.primary.get(), alpha_, out);
  }

  HandlePtr Thumbnail(heif_image_handle* primary, UINT min_width, UINT min_height) const {
    const int n = heif_image_handle_get_number_of_thumbnails(primary);
    if (n <= 0 || n > 16) return nullptr;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(n));
    heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), n);
    HandlePtr best;
    for (heif_item_id id : ids) {
      heif_image_handle* t = nullptr;
      if (heif_image_handle_get_thumbnail(primary, id, &t).code != heif_error_Ok || !t) continue;
      HandlePtr thumb(t);
      const double tw = heif_image_handle_get_width(t), th = heif_image_handle_get_height(t);
      const bool large = tw >= min_width && th >= min_height && tw < info_.width;
      const bool same_shape = std::abs(tw / th - double(info_.width) / double(info_.height)) < 0.02;
      if (large && same_shape && (!best || tw < heif_image_handle_get_width(best.get()))) best = std::move(thumb);
    }
    return best;
  }

  ByteSourcePtr bytes_;
  bool alpha_;
};

std::vector<BYTE> IccOf(heif_image_handle* handle) {
  switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
      const std::size_t n = heif_image_handle_get_raw_color_profile_size(handle);
      if (n == 0 || n > (std::size_t(64) << 20)) return {};
      std::vector<BYTE> icc(n);
      if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) return {};
      return icc;
    }
    case heif_color_profile_type_nclx: {
      heif_color_profile_nclx* nclx = nullptr;
      if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx) return {};
      std::vector<BYTE> icc = IccFromCodePoints(int(nclx->color_primaries), int(nclx->transfer_characteristics));
      heif_nclx_color_profile_free(nclx);
      return icc;
    }
    default:
      return {};
  }
}

// Whether the file's meta box holds a rotation or mirror property. libheif applies them and has no
// call that names them, so the box is searched for their types.
bool HasTransformProperties(const QByteArray& data) {
  qsizetype at = 0;
  while (at + 8 <= data.size()) {
    const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
    std::uint64_t size = (std::uint64_t(p[0]) << 24) | (std::uint64_t(p[1]) << 16) | (std::uint64_t(p[2]) << 8) | p[3];
    qsizetype header = 8;
    if (size == 1 && at + 16 <= data.size()) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | p[i];
      header = 16;
    } else if (size == 0) {
      size = std::uint64_t(data.size() - at);
    }
    if (size < std::uint64_t(header) || size > std::uint64_t(data.size() - at)) return false;
    if (std::memcmp(p + 4, "meta", 4) == 0) {
      const QByteArrayView meta(data.constData() + at + header, qsizetype(size) - header);
      return meta.indexOf(QByteArrayView("irot")) >= 0 || meta.indexOf(QByteArrayView("imir")) >= 0;
    }
    at += qsizetype(size);
  }
  return false;
}

// The EXIF block. When the container turns the picture itself, the EXIF orientation is only a
// copy of that turn and is reported as 1; a file without such properties (some encoders write
// the turn only into EXIF) keeps it, so that the picture still comes out upright.
std::vector<BYTE> ExifOf(heif_image_handle* handle, bool container_turns) {
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1) return {};
  const std::size_t n = heif_image_handle_get_metadata_size(handle, id);
  if (n == 0 || n > (std::size_t(64) << 20)) return {};
  std::vector<BYTE> block(n);
  if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return {};
  std::vector<BYTE> tiff = TiffFromExifPayload(block.data(), block.size());
  if (container_turns) MarkExifUpright(&tiff);
  return tiff;
}

}  // namespace

HRESULT CreateHeifDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder) {
  return Guarded([&]() -> HRESULT {
    Parsed p;
    HRESULT hr = Parse(bytes, &p);
    if (FAILED(hr)) return hr;
    heif_image_handle* handle = p.primary.get();
    const int w = heif_image_handle_get_width(handle), h = heif_image_handle_get_height(handle);
    if (w <= 0 || h <= 0 || !IsAcceptableSize(UINT(w), UINT(h))) return WINCODEC_ERR_VALUEOUTOFRANGE;
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    FrameInfo info;
    info.width = UINT(w);
    info.height = UINT(h);
    info.format = alpha ? PixelFormat::BGRA32 : PixelFormat::BGR32;
    std::vector<BYTE> icc = IccOf(handle);
    if (!icc.empty()) info.icc_profiles.push_back(std::move(icc));
    info.exif = ExifOf(handle, HasTransformProperties(p.data));
    ResolutionFromExif(info.exif, &info.dpi_x, &info.dpi_y);
    std::vector<BitmapFrameDecodePtr> frames{std::make_shared<CHeifFrame>(std::move(info), bytes, alpha)};
    *decoder = std::make_shared<CDecoder>(ContainerFormat::Heif, std::move(frames));
    return S_OK;
  });
}

}  // namespace imaging
