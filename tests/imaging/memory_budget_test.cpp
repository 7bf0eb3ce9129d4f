// The memory budget: what it reserves and refuses, and that a buffer stays charged for exactly as
// long as some copy of it lives, including the copies the scaler and the converter make.
#include "imaging/format_converter.h"
#include "imaging/memory_budget.h"
#include "imaging/pixel_buffer.h"
#include "imaging/scaler.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace imaging;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// A reservation is accepted only while reserved plus bytes stays within the limit; e.g. with 30
// held, 71 more would make 101 and is refused, while 70 reaches exactly 100. Peak keeps the
// highest level through releases.
TEST(MemoryBudgetTest, ReservesUpToTheLimitAndKeepsThePeak) {
  struct Step {
    bool reserve;  // false: release
    std::uint64_t bytes;
    bool accepted;
    std::uint64_t reserved_after;
    std::uint64_t peak_after;
  };
  // The last step adds ~0 to 0, which would wrap round; the expected refusal with nothing changed
  // shows the check must not overflow.
  const Step steps[] = {
      {true, 60, true, 60, 60},     {true, 40, true, 100, 100},  // exactly the limit
      {true, 1, false, 100, 100},   {false, 70, true, 30, 100},
      {true, 71, false, 30, 100},   {true, 70, true, 100, 100},
      {false, 100, true, 0, 100},   {true, ~std::uint64_t(0), false, 0, 100},  // no overflow past the limit
  };
  CMemoryBudget budget(100);
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << (s.reserve ? "reserve " : "release ") << s.bytes);
    if (s.reserve) {
      // Fits is asked first, before TryReserve changes the state, so both answer for the same
      // amount held.
      EXPECT_EQ(budget.Fits(s.bytes), s.accepted);
      EXPECT_EQ(budget.TryReserve(s.bytes), s.accepted);
    } else {
      budget.Release(s.bytes);
    }
    EXPECT_EQ(budget.Reserved(), s.reserved_after);
    EXPECT_EQ(budget.Peak(), s.peak_after);
  }
  // Nothing is reserved at this point, so resetting brings the peak to 0.
  budget.ResetPeak();
  EXPECT_EQ(budget.Peak(), 0u);
}

// Four threads each reserve 300 of 1000, so at most three can hold at once; a peak above 900 would
// mean two check-and-add steps interleaved.
TEST(MemoryBudgetTest, ConcurrentReservationsNeverPassTheLimit) {
  CMemoryBudget budget(1000);
  std::vector<std::thread> threads;
  std::atomic<int> granted{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        if (budget.TryReserve(300)) {
          granted.fetch_add(1);
          // Releasing at once keeps reservations churning and contending, and reserved must end at
          // 0.
          budget.Release(300);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_GT(granted.load(), 0);
  EXPECT_LE(budget.Peak(), 900u);  // three of 300 fit in 1000, never four
  EXPECT_EQ(budget.Reserved(), 0u);
}

TEST(MemoryBudgetTest, AnImageIsChargedUntilItsLastCopyIsGone) {
  auto budget = std::make_shared<CMemoryBudget>(64 * kMiB);
  // The process budget may already carry other charges, so only the difference is checked.
  const std::uint64_t process_before = CMemoryBudget::Process().Reserved();
  {
    CBudgetScope scope(budget);
    QImage image;
    ASSERT_EQ(AllocateImage(1000, 1000, QImage::Format_ARGB32, &image), S_OK);
    // 1000 * 1000 * 4 bytes, charged both to the scope's budget and to the process budget.
    EXPECT_EQ(budget->Reserved(), 4000000u);
    EXPECT_EQ(CMemoryBudget::Process().Reserved() - process_before, 4000000u);
    // A detach here would allocate a second buffer and raise the charge.
    image.fill(Qt::red);  // writable in place: no hidden copy
    EXPECT_EQ(budget->Reserved(), 4000000u);
    // The charge follows the shared pixel data, not any one QImage: it is released only when the
    // last copy drops it.
    QImage copy = image;
    image = QImage();
    EXPECT_EQ(budget->Reserved(), 4000000u) << "a shared copy still holds the pixels";
    EXPECT_EQ(copy.pixel(999, 999), QColor(Qt::red).rgba());
    copy = QImage();
    EXPECT_EQ(budget->Reserved(), 0u);
  }
  // The copy shared the data, so the peak never doubled.
  EXPECT_EQ(budget->Peak(), 4000000u);
  EXPECT_EQ(CMemoryBudget::Process().Reserved(), process_before);
}

TEST(MemoryBudgetTest, RequestsPastTheBudgetAreRefusedBeforeAllocating) {
  auto budget = std::make_shared<CMemoryBudget>(10 * kMiB);
  CBudgetScope scope(budget);
  QImage held;
  // Held throughout, leaving exactly 6 MiB for each case.
  ASSERT_EQ(AllocateImage(1024, 1024, QImage::Format_RGB32, &held), S_OK);  // 4 MiB
  struct Case {
    UINT width, height;
    QImage::Format format;
    HRESULT expected;
  };
  // 1024 * 1536 * 4 is 6 MiB; one more row adds 4096 bytes. Each accepted image is dropped at the
  // end of its iteration, so every case sees the same 6 MiB free. 32768 * 32768 * 4 is 4 GiB.
  const Case cases[] = {
      {1024, 1536, QImage::Format_RGB32, S_OK},                  // 6 MiB: exactly what is left
      {1024, 1537, QImage::Format_RGB32, IMAGING_E_OVER_BUDGET},  // one row more
      {32768, 32768, QImage::Format_ARGB32, IMAGING_E_OVER_BUDGET},
      {0, 10, QImage::Format_RGB32, WINCODEC_ERR_VALUEOUTOFRANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    QImage image;
    EXPECT_EQ(AllocateImage(c.width, c.height, c.format, &image), c.expected);
    EXPECT_EQ(image.isNull(), c.expected != S_OK);
    // Requests are refused before allocating, so the peak never passes the limit.
    EXPECT_LE(budget->Peak(), budget->Limit());
  }
  EXPECT_EQ(budget->Reserved(), 4 * kMiB);
}

TEST(MemoryBudgetTest, OutsideAScopeEachBufferIsCappedAtAPictureBudget) {
  ASSERT_EQ(CMemoryBudget::Current(), nullptr);
  QImage image;
  // 4 GiB is refused by the per-buffer cap while 40,000 bytes pass.
  EXPECT_EQ(AllocateImage(32768, 32768, QImage::Format_ARGB32, &image), IMAGING_E_OVER_BUDGET);
  EXPECT_EQ(AllocateImage(100, 100, QImage::Format_ARGB32, &image), S_OK);
}

TEST(MemoryBudgetTest, ANestedScopeJoinsTheOpenBudgetAndAnExplicitOneReplacesIt) {
  auto outer = std::make_shared<CMemoryBudget>(64 * kMiB);
  CBudgetScope scope(outer);
  {
    // A scope built without a budget adopts the current one, so this reservation is charged to
    // outer.
    CBudgetScope joined;
    EXPECT_EQ(joined.Budget(), outer);
    CBudgetReservation reservation;
    EXPECT_EQ(reservation.Reserve(8 * kMiB), S_OK);
    EXPECT_EQ(outer->Reserved(), 8 * kMiB);
    auto own = std::make_shared<CMemoryBudget>(kMiB);
    // An explicit budget becomes current for its lifetime; 2 MiB is refused against its 1 MiB
    // limit and charges nothing.
    CBudgetScope separate(own);
    EXPECT_EQ(CMemoryBudget::Current(), own);
    CBudgetReservation too_large;
    EXPECT_EQ(too_large.Reserve(2 * kMiB), IMAGING_E_OVER_BUDGET);
    EXPECT_EQ(own->Reserved(), 0u);
  }
  // Leaving the block restores outer as current, and the reservation's destructor returns its 8
  // MiB.
  EXPECT_EQ(CMemoryBudget::Current(), outer);
  EXPECT_EQ(outer->Reserved(), 0u);
}

TEST(MemoryBudgetTest, ScaledAndConvertedCopiesAreCharged) {
  auto budget = std::make_shared<CMemoryBudget>(64 * kMiB);
  CBudgetScope scope(budget);
  QImage image;
  ASSERT_EQ(AllocateImage(2000, 1000, QImage::Format_ARGB32, &image), S_OK);
  image.fill(QColor(10, 20, 30, 128));
  // Smooth scaling premultiplies: a full-size copy beside the source, then the result.
  QImage scaled = image;
  ASSERT_EQ(ScaleImage(&scaled, 500, 250, WICBitmapInterpolationModeFant), S_OK);
  EXPECT_EQ(scaled.format(), QImage::Format_ARGB32);
  // The source is 2000 * 1000 * 4 = 8,000,000 and the result 500 * 250 * 4 = 500,000. The
  // temporary premultiplied copy is already released, but the peak recorded it beside the source:
  // at least 16,000,000.
  EXPECT_EQ(budget->Reserved(), 8000000u + 500000u);
  EXPECT_GE(budget->Peak(), 16000000u);
  QImage converted = scaled;
  ASSERT_EQ(ConvertImage(&converted, PixelFormat::PBGRA32), S_OK);
  // The converted image is a new 500,000-byte buffer while scaled keeps its own, hence 1,000,000
  // beyond the source.
  EXPECT_EQ(budget->Reserved(), 8000000u + 1000000u);
  EXPECT_EQ(qAlpha(converted.pixel(10, 10)), 128);
  image = scaled = converted = QImage();
  EXPECT_EQ(budget->Reserved(), 0u);
}

TEST(MemoryBudgetTest, ScalingThatWouldPassTheBudgetIsRefused) {
  auto budget = std::make_shared<CMemoryBudget>(20 * kMiB);
  CBudgetScope scope(budget);
  QImage image;
  ASSERT_EQ(AllocateImage(2048, 2048, QImage::Format_ARGB32, &image), S_OK);  // 16 MiB
  QImage scaled = image;
  // 16 MiB held plus a 16 MiB copy would be 32 MiB against 20, refused even though the 4 MiB
  // result alone would fit.
  EXPECT_EQ(ScaleImage(&scaled, 1024, 1024, WICBitmapInterpolationModeFant), IMAGING_E_OVER_BUDGET)
      << "the premultiplied copy alone would pass the budget";
  // That this succeeds within 20 MiB shows nearest-neighbour makes no full-size copy; only the
  // 40,000-byte result is added.
  EXPECT_EQ(ScaleImage(&scaled, 100, 100, WICBitmapInterpolationModeNearestNeighbor), S_OK);
  EXPECT_LE(budget->Peak(), budget->Limit());
}

}  // namespace
