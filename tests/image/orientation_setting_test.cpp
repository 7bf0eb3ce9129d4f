// The stored orientation is honoured whatever the "orientation by tag" setting says: the setting only
// mattered on systems too old to turn pictures themselves, which we never are.
#include "app/app_config.h"
#include "common/test_env.h"
#include "image/wic_image_loader.h"

#include <gtest/gtest.h>

namespace {

TEST(OrientationSetting, TheTagTurnsThePictureWithTheSettingOnOrOff) {
  const int saved = CAppConfig::Instance().orientation_by_tag;
  for (const int setting : {0, 1}) {
    SCOPED_TRACE(setting);
    CAppConfig::Instance().orientation_by_tag = setting;
    const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(test_env::TestData("orientation/Landscape_6.jpg"));
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->GetMetadata().orientation, 6);
    // Stored 1200 x 1800, shown a quarter turn round.
    EXPECT_EQ(loader->GetSize().cx, 1800);
    EXPECT_EQ(loader->GetSize().cy, 1200);
  }
  CAppConfig::Instance().orientation_by_tag = saved;
}

}  // namespace
