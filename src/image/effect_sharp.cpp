#include "image/effect_sharp.h"

#include <algorithm>

void FCEffectConvolute::SetKernel(std::vector<int> kernel, int edge, int divisor, int offset) {
  kernel_ = std::move(kernel);
  edge_ = edge;
  divisor_ = divisor;
  offset_ = offset;
}

bool FCEffectConvolute::CanApply(const FCObjImage& image) const {
  // A malformed kernel or a zero divisor would read past the weights or divide by zero.
  return FCImageEffect::CanApply(image) && edge_ >= 1 && divisor_ != 0 &&
         kernel_.size() == std::size_t(edge_) * std::size_t(edge_);
}

void FCEffectConvolute::Prepare(FCObjImage& image) { copy_.CopyFrom(image); }

void FCEffectConvolute::ApplyToPixel(FCObjImage& image, int x, int y, BYTE* pixel) {
  if (!copy_.IsValid()) return;
  const int width = image.Width();
  const int height = image.Height();
  const int bytes = copy_.ColorBits() == 32 ? 4 : (copy_.ColorBits() == 8 ? 1 : 3);
  const int half = edge_ / 2;
  int sum_b = 0, sum_g = 0, sum_r = 0;
  for (int i = 0; i < edge_; ++i) {
    const BYTE* row = copy_.GetBits(std::clamp(y - half + i, 0, height - 1));
    for (int j = 0; j < edge_; ++j) {
      const BYTE* src = row + std::size_t(std::clamp(x - half + j, 0, width - 1)) * bytes;
      const int weight = kernel_[std::size_t(i) * edge_ + j];
      sum_b += src[0] * weight;
      sum_g += src[1] * weight;
      sum_r += src[2] * weight;
    }
  }
  auto finish = [this](int sum) { return BYTE(std::clamp(sum / divisor_ + offset_, 0, 255)); };
  pixel[0] = finish(sum_b);
  pixel[1] = finish(sum_g);
  pixel[2] = finish(sum_r);
}

FCEffectSharp::FCEffectSharp() { SetKernel({-1, -1, -1, -1, 18, -1, -1, -1, -1}, 3, 10, 0); }
