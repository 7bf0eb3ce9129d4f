#include "app/map_link.h"
#include "app/window_placement.h"

#include <gtest/gtest.h>

namespace {

using window_placement::Placement;

TEST(WindowPlacementTest, DefaultRectangle) {
  EXPECT_EQ(window_placement::DefaultText(RECT{0, 0, 1920, 1040}), "320_104_1600_936");  // 1280 x 832
  EXPECT_EQ(window_placement::DefaultText(RECT{0, 0, 1366, 728}), "227_72_1139_656");   // truncated sixths
  EXPECT_EQ(window_placement::DefaultText(RECT{100, 50, 2020, 1090}), "420_154_1700_986");
}

TEST(WindowPlacementTest, Encode) {
  EXPECT_EQ(window_placement::Encode(true, RECT{1, 2, 3, 4}), "MAX");
  EXPECT_EQ(window_placement::Encode(false, RECT{-8, -8, 1928, 1048}), "-8_-8_1928_1048");
}

struct ResolveCase {
  const char* name;
  RECT work;
  QString text;
  Placement expected;
};

// The case's name, so that a failure and the test's name show which case it is, not the object's bytes.
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

constexpr RECT kFullHd{0, 0, 1920, 1040};
const Placement kMax{true, RECT{}};

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, Placement) {
  const ResolveCase& c = GetParam();
  const Placement p = window_placement::Resolve(c.text, c.work);
  EXPECT_EQ(p.maximised, c.expected.maximised);
  if (!c.expected.maximised) {
    EXPECT_EQ(p.rect.left, c.expected.rect.left);
    EXPECT_EQ(p.rect.top, c.expected.rect.top);
    EXPECT_EQ(p.rect.right, c.expected.rect.right);
    EXPECT_EQ(p.rect.bottom, c.expected.rect.bottom);
  }
}

const ResolveCase kResolveCases[] = {
    {"DefaultOnFullHd", kFullHd, "", {false, RECT{320, 104, 1600, 936}}},
    {"NarrowWorkAreaMaximises", RECT{0, 0, 1047, 1040}, "", kMax},  // 1047 - 2 * 174 = 699
    {"WidthExactly700Fits", RECT{0, 0, 1048, 800}, "", {false, RECT{174, 80, 874, 720}}},
    {"LowWorkAreaMaximises", RECT{0, 0, 1920, 620}, "", kMax},  // default height 496
    {"Max", kFullHd, "MAX", kMax},
    {"ThreeParts", kFullHd, "1_2_3", kMax},
    {"FiveParts", kFullHd, "1_2_3_4_5", kMax},
    {"NoDigits", kFullHd, "a_b_c_d", kMax},
    {"EmptyPartsSkipped", kFullHd, "_100__100_900_700_", {false, RECT{100, 100, 900, 700}}},
    {"FitsAsIs", kFullHd, "100_100_900_700", {false, RECT{100, 100, 900, 700}}},
    {"BeyondRightShiftsLeft", kFullHd, "1500_100_2300_700", {false, RECT{1120, 100, 1920, 700}}},
    {"BeyondBottomShiftsUp", kFullHd, "100_900_900_1500", {false, RECT{100, 440, 900, 1040}}},
    {"NegativeShiftsToZero", kFullHd, "-50_-20_750_580", {false, RECT{0, 0, 800, 600}}},
    {"TooLargeClipped", kFullHd, "10_10_3010_2010", {false, RECT{0, 0, 1920, 1040}}},
    {"SmallMaximises", kFullHd, "100_100_799_700", kMax},  // 699 wide
    {"ShortMaximises", kFullHd, "100_100_900_599", kMax},  // 499 high
    {"InvertedMaximises", kFullHd, "900_700_100_100", kMax},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResolveTest, ::testing::ValuesIn(kResolveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MapLinkTest, AddressByVendor) {
  const QString gps = "48.858334,2.294500";
  EXPECT_EQ(map_link::Address(1, gps),
            "http://api.map.baidu.com/marker?location=48.858334,2.294500&title=Here&content=拍摄地&output=html"
            "&coord_type=wgs84&src=ZadeDovez");
  const QString second =
      "https://apis.map.qq.com/uri/v1/marker?marker=coord:48.858334,2.294500;title:Here&coord_type=1"
      "&referer=ZadeDovez";
  EXPECT_EQ(map_link::Address(0, gps), second);
  EXPECT_EQ(map_link::Address(2, gps), second);
  EXPECT_EQ(map_link::Address(-1, gps), second);
}

}  // namespace
