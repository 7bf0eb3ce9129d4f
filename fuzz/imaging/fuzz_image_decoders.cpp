// Bytes through the factory's sniffing into whichever decoder claims them; every frame header is
// read, and the first frames are rendered whole, scaled (the reduced JPEG path) and flipped.
#include "imaging/bitmap_source.h"
#include "imaging/byte_source.h"
#include "imaging/factory.h"
#include "imaging/jpeg_preview.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace imaging;

namespace {

// Real pictures may be 1 Gpixel; the fuzzer's memory limit is smaller.
constexpr std::uint64_t kMaxRenderPixels = 16u << 20;

void Exercise(const BitmapSourcePtr& frame) {
  auto& f = ImagingFactory::Instance();
  UINT w = 0, h = 0;
  if (FAILED(frame->GetSize(&w, &h)) || std::uint64_t(w) * h > kMaxRenderPixels) return;
  BitmapSourcePtr bgra, scaled, turned;
  if (FAILED(f.ConvertBitmapSource(PixelFormat::BGRA32, frame, &bgra))) return;
  BitmapPtr bitmap;
  f.CreateBitmapFromSource(bgra, &bitmap);
  if (SUCCEEDED(f.CreateBitmapScaler(bgra, w / 5 + 1, h / 7 + 1, WICBitmapInterpolationModeFant, &scaled))) {
    std::vector<BYTE> buffer(std::size_t(w / 5 + 1) * 4 * (h / 7 + 1));
    scaled->CopyPixels(nullptr, (w / 5 + 1) * 4, UINT(buffer.size()), buffer.data());
  }
  if (SUCCEEDED(f.CreateBitmapFlipRotator(bgra, 17, &turned))) {
    BYTE corner[4];
    const WICRect one{0, 0, 1, 1};
    turned->CopyPixels(&one, 4, 4, corner);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A buffer of exactly the input's size, handed over without a copy: a QByteArray of our own would
  // add a terminator and spare capacity, and a read past the end would go unnoticed.
  const std::vector<char> exact(data, data + size);
  const QByteArray bytes = QByteArray::fromRawData(exact.data(), qsizetype(size));
  // The quick picture of a slow JPEG reads the markers and the first scan on its own.
  if (size > 2 && data[0] == 0xFF && data[1] == 0xD8) {
    QImage preview;
    JpegPreview(CByteSource::FromMemory(bytes), 64, &preview);
  }
  BitmapDecoderPtr decoder;
  if (FAILED(ImagingFactory::Instance().CreateDecoderFromMemory(bytes, &decoder))) return 0;
  UINT count = 0, loops = 0;
  decoder->GetFrameCount(&count);
  decoder->GetLoopCount(&loops);
  for (UINT i = 0; i < count; ++i) {
    BitmapFrameDecodePtr frame;
    if (FAILED(decoder->GetFrame(i, &frame))) continue;
    UINT delay = 0, contexts = 0;
    frame->GetDelay(&delay);
    frame->GetColorContexts(0, nullptr, &contexts);
    MetadataQueryReaderPtr reader;
    frame->GetMetadataQueryReader(&reader);
    if (i < 3 || i + 1 == count) Exercise(frame);
    // The reduced decode averages rows as they come (PNG, JPEG scaling): a third of each side.
    UINT w = 0, h = 0;
    auto* renderable = dynamic_cast<IRenderable*>(frame.get());
    if (i == 0 && renderable && SUCCEEDED(frame->GetSize(&w, &h)) && std::uint64_t(w) * h <= kMaxRenderPixels) {
      QImage reduced;
      renderable->RenderReduced(w / 3 + 1, h / 3 + 1, &reduced);
    }
  }
  return 0;
}
