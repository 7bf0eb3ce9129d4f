#include "view_render/async_load_animation.h"

#include "basic_lib/message_window.h"
#include "image/obj_image.h"
#include "imaging/factory.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <vector>

CAsyncLoadAnimation::CAsyncLoadAnimation(HWND target, QString path, COLORREF canvas_color, UINT transform,
                                         DecoderOpener opener)
    : target_(target),
      path_(std::move(path)),
      canvas_color_(canvas_color),
      transform_(transform),
      opener_(std::move(opener)) {}

void CAsyncLoadAnimation::Run() {
  try {
    // A partial animation would loop as if it were the whole one.
    if (!Load()) frames_.clear();
  } catch (...) {
    frames_.clear();
  }
}

void CAsyncLoadAnimation::OnComplete() {
  if (IsWindow(target_)) SendMessageW(target_, WM_ANIMATION_LOADED, reinterpret_cast<WPARAM>(this), 0);
}

bool CAsyncLoadAnimation::Load() {
  if (!IsWindow(target_)) return false;
  imaging::BitmapDecoderPtr decoder;
  const HRESULT hr = opener_ ? opener_(path_, &decoder)
                             : imaging::ImagingFactory::Instance().CreateDecoderFromFilename(path_, &decoder);
  if (FAILED(hr) || !decoder) return false;
  UINT count = 0;
  if (FAILED(decoder->GetFrameCount(&count)) || count < 2) return false;

  // Every frame needs its display time before any pixels are decoded.
  std::vector<imaging::BitmapFrameDecodePtr> frames;
  std::vector<int> delays;
  std::uint64_t total_bytes = 0;
  for (UINT i = 0; i < count; ++i) {
    imaging::BitmapFrameDecodePtr frame;
    UINT stored = 0;
    if (FAILED(decoder->GetFrame(i, &frame)) || !frame || FAILED(frame->GetDelay(&stored))) return false;
    UINT width = 0, height = 0;
    if (FAILED(frame->GetSize(&width, &height)) || width == 0 || height == 0) return false;
    total_bytes += FCObjImage::StrideFor(int(std::min<UINT>(width, 0x7FFFFFFF)), 24) * height;
    if (total_bytes > kMaxTotalBytes) return false;
    frames.push_back(std::move(frame));
    delays.push_back(PlayDelay(stored));
  }

  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!IsWindow(target_)) return false;
    auto image = std::make_shared<FCObjImage>();
    if (!ComposeFrame(frames[i], *image)) return false;
    frames_.push_back({std::move(image), delays[i]});
  }
  return true;
}

bool CAsyncLoadAnimation::ComposeFrame(const imaging::BitmapFrameDecodePtr& frame, FCObjImage& out) const {
  imaging::BitmapSourcePtr source = frame;
  if (transform_ != 0) {
    imaging::BitmapSourcePtr turned;
    if (FAILED(imaging::ImagingFactory::Instance().CreateBitmapFlipRotator(source, transform_, &turned)) || !turned)
      return false;
    source = turned;
  }
  FCObjImage premultiplied;
  if (!premultiplied.CreateFromSource(source, imaging::PixelFormat::PBGRA32)) return false;
  const int width = premultiplied.Width(), height = premultiplied.Height();
  if (!out.Create(width, -height, 24)) return false;

  // Transparent parts take the canvas colour now, so playback only copies opaque pixels.
  QImage canvas(out.GetMemStart(), width, height, out.GetPitch(), QImage::Format_BGR888);
  canvas.fill(QColor(GetRValue(canvas_color_), GetGValue(canvas_color_), GetBValue(canvas_color_)));
  QPainter painter(&canvas);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(0, 0, premultiplied.ToQImage());
  return painter.end();
}
