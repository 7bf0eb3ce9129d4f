#include "view_render/async_load_animation.h"

#include "basic_lib/message_window.h"
#include "image/obj_image.h"
#include "imaging/factory.h"

#include <QImage>

CAsyncLoadAnimation::CAsyncLoadAnimation(HWND target, QString path, COLORREF canvas_color, UINT transform,
                                         DecoderOpener opener, std::uint64_t max_bytes)
    : target_(target),
      path_(std::move(path)),
      canvas_color_(canvas_color),
      transform_(transform),
      opener_(std::move(opener)),
      max_bytes_(max_bytes),
      continuation_(false),
      next_(0) {}

CAsyncLoadAnimation::CAsyncLoadAnimation(HWND target, std::shared_ptr<const AnimationStream> stream,
                                         std::size_t first)
    : target_(target),
      canvas_color_(stream ? stream->canvas_color : 0),
      transform_(stream ? stream->transform : 0),
      max_bytes_(0),
      continuation_(true),
      stream_(std::move(stream)),
      next_(first) {}

std::shared_ptr<CAsyncLoadAnimation> CAsyncLoadAnimation::Continue(HWND target,
                                                                   std::shared_ptr<const AnimationStream> stream,
                                                                   std::size_t first) {
  return std::shared_ptr<CAsyncLoadAnimation>(new CAsyncLoadAnimation(target, std::move(stream), first));
}

void CAsyncLoadAnimation::Run() {
  try {
    // A partial animation or batch would loop as if it were the whole one.
    if (!Load()) frames_.clear();
  } catch (...) {
    frames_.clear();
  }
}

void CAsyncLoadAnimation::OnComplete() {
  if (IsWindow(target_)) SendMessageW(target_, WM_ANIMATION_LOADED, reinterpret_cast<WPARAM>(this), 0);
}

bool CAsyncLoadAnimation::ShouldStop() const { return !IsActive() || !IsWindow(target_); }

bool CAsyncLoadAnimation::Load() {
  if (ShouldStop()) return false;
  if (continuation_) return stream_ && LoadBatch(*stream_);

  imaging::BitmapDecoderPtr decoder;
  const HRESULT hr = opener_ ? opener_(path_, &decoder)
                             : imaging::ImagingFactory::Instance().CreateDecoderFromFilename(path_, &decoder);
  if (FAILED(hr) || !decoder) return false;
  UINT count = 0;
  if (FAILED(decoder->GetFrameCount(&count)) || count < 2) return false;

  // Every frame needs its display time and size before any pixels are decoded.
  std::vector<imaging::BitmapFrameDecodePtr> frames;
  std::vector<int> delays;
  std::uint64_t total_bytes = 0, largest = 0;
  for (UINT i = 0; i < count; ++i) {
    imaging::BitmapFrameDecodePtr frame;
    UINT stored = 0;
    if (FAILED(decoder->GetFrame(i, &frame)) || !frame || FAILED(frame->GetDelay(&stored))) return false;
    UINT width = 0, height = 0;
    if (FAILED(frame->GetSize(&width, &height)) || width == 0 || height == 0) return false;
    // Saturating: a decoder may claim any size.
    const std::uint64_t stride = FCObjImage::StrideFor(int(std::min<UINT>(width, 0x7FFFFFFF)), 24);
    const std::uint64_t bytes = stride > UINT64_MAX / height ? UINT64_MAX : stride * height;
    total_bytes = std::min(total_bytes, UINT64_MAX - bytes) + bytes;
    largest = std::max(largest, bytes);
    frames.push_back(std::move(frame));
    delays.push_back(PlayDelay(stored));
  }

  if (total_bytes <= max_bytes_) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (ShouldStop()) return false;
      auto image = std::make_shared<FCObjImage>();
      if (!ComposeFrame(frames[i], canvas_color_, transform_, *image)) return false;
      frames_.push_back({std::move(image), delays[i]});
    }
    return true;
  }

  // Too many to hold: streamed in batches of a sixteenth of the bound, so that the batch playing
  // and the one arriving take little of it. Frames so large that three of them (one playing, one
  // arriving, one being composed) do not fit are not played.
  if (largest > max_bytes_ / 3) return false;
  auto stream = std::make_shared<AnimationStream>();
  stream->decoder = std::move(decoder);
  stream->delays = std::move(delays);
  stream->batch = std::size_t(std::clamp<std::uint64_t>(max_bytes_ / kStreamShare / largest, 1, count - 1));
  stream->canvas_color = canvas_color_;
  stream->transform = transform_;
  stream_ = stream;
  return LoadBatch(*stream);
}

bool CAsyncLoadAnimation::LoadBatch(const AnimationStream& stream) {
  const std::size_t count = stream.delays.size();
  if (count == 0 || !stream.decoder) return false;
  std::size_t index = next_ % count;
  for (std::size_t n = 0; n < stream.batch; ++n) {
    if (ShouldStop()) return false;
    imaging::BitmapFrameDecodePtr frame;
    if (FAILED(stream.decoder->GetFrame(UINT(index), &frame)) || !frame) return false;
    auto image = std::make_shared<FCObjImage>();
    if (!ComposeFrame(frame, stream.canvas_color, stream.transform, *image)) return false;
    frames_.push_back({std::move(image), stream.delays[index]});
    index = (index + 1) % count;
  }
  next_ = index;
  return true;
}

bool CAsyncLoadAnimation::ComposeFrame(const imaging::BitmapFrameDecodePtr& frame, COLORREF canvas_color,
                                       UINT transform, FCObjImage& out) {
  imaging::BitmapSourcePtr source = frame;
  if (transform != 0) {
    imaging::BitmapSourcePtr turned;
    if (FAILED(imaging::ImagingFactory::Instance().CreateBitmapFlipRotator(source, transform, &turned)) || !turned)
      return false;
    source = turned;
  }
  FCObjImage premultiplied;
  if (!premultiplied.CreateFromSource(source, imaging::PixelFormat::PBGRA32)) return false;
  const int width = premultiplied.Width(), height = premultiplied.Height();
  if (!out.Create(width, -height, 24)) return false;

  // Transparent parts take the canvas colour now, so playback only copies opaque pixels. Source
  // over by hand: a painter on 24-bit rows is many times slower, and a streamed animation pays
  // this for every frame it shows.
  const QImage pixels = premultiplied.ToQImage();
  if (pixels.format() != QImage::Format_ARGB32_Premultiplied || pixels.size() != QSize(width, height)) return false;
  const int canvas[3] = {GetBValue(canvas_color), GetGValue(canvas_color), GetRValue(canvas_color)};
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    BYTE* row = out.GetMemStart() + std::size_t(y) * std::size_t(out.GetPitch());
    for (int x = 0; x < width; ++x, row += 3) {
      const QRgb p = in[x];
      const int rest = 255 - qAlpha(p);
      row[0] = BYTE(qBlue(p) + (canvas[0] * rest + 127) / 255);
      row[1] = BYTE(qGreen(p) + (canvas[1] * rest + 127) / 255);
      row[2] = BYTE(qRed(p) + (canvas[2] * rest + 127) / 255);
    }
  }
  return true;
}
