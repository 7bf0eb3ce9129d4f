// The loader treats an animated PNG as an animation (so the animation pre-render plays it), and a
// PNG with a single animation frame or a damaged animation as a still picture.
#include "common/test_env.h"
#include "image/wic_image_loader.h"

#include <gtest/gtest.h>

namespace {

TEST(ApngLoader, AnimatedOnlyWithTwoOrMoreFrames) {
  const struct {
    const char* file;
    bool animated;
    SIZE size;
  } cases[] = {
      {"anim/apng_delay.png", true, {128, 64}},
      {"anim/apng_iss634.png", true, {245, 245}},
      {"anim/apng_single_frame_default.png", false, {128, 64}},
      {"broken/apng/chunk_no_fctl.png", false, {128, 64}},
      {"broken/apng/sequence_gap.png", false, {128, 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(test_env::TestData(c.file));
    ASSERT_TRUE(loader);
    EXPECT_EQ(loader->IsAnimated(), c.animated);
    EXPECT_EQ(loader->GetSize(), c.size);
    EXPECT_TRUE(loader->GetUprightBitmap(false));
  }
}

}  // namespace
