#pragma once
// Bytes, not pixels: what one picture may take across its whole pipeline (decode buffers, the
// copies a render makes, memory a codec library asks for on our behalf). A render path opens a
// scope; every tracked buffer made on that thread while it is open is charged to the scope's
// budget until the last copy of the buffer is gone, so the accounting follows buffer lifetimes,
// not calls. A request that would pass the limit is refused before anything is allocated.
#include "basic_lib/win_types.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace imaging {

class CMemoryBudget {
 public:
  // 1 GiB per picture. It holds a 128-megapixel picture at full resolution twice over (decoded and
  // one turned or colour-managed copy), so a full-size zoom frame of any ordinary photo is built;
  // larger pictures are still shown because the fitted paths reduce while decoding and need a
  // few tens of megabytes. A handful of pictures in flight (the view, the neighbours being
  // prefetched) then stays within a few gigabytes at worst, whatever a file claims.
  static constexpr std::uint64_t kPictureBytes = std::uint64_t(1) << 30;
  static constexpr std::uint64_t kUnlimited = ~std::uint64_t(0);

  explicit CMemoryBudget(std::uint64_t limit = kPictureBytes) : limit_(limit) {}
  CMemoryBudget(const CMemoryBudget&) = delete;
  CMemoryBudget& operator=(const CMemoryBudget&) = delete;

  // False (nothing reserved) when bytes would take the reservations past the limit.
  bool TryReserve(std::uint64_t bytes);
  void Release(std::uint64_t bytes);
  bool Fits(std::uint64_t bytes) const;

  std::uint64_t Limit() const { return limit_; }
  std::uint64_t Reserved() const { return reserved_.load(std::memory_order_relaxed); }
  std::uint64_t Peak() const { return peak_.load(std::memory_order_relaxed); }
  // Starts a new peak from what is reserved now.
  void ResetPeak();

  // The budget of the innermost scope open on this thread; null when none is.
  static std::shared_ptr<CMemoryBudget> Current();
  // The budget an allocation on this thread is charged to: the current one, or (outside every
  // scope) a fresh picture budget of its own, which still caps that one buffer.
  static std::shared_ptr<CMemoryBudget> ForAllocation();
  // Every tracked buffer of the process, whichever budget it went to (no limit).
  static CMemoryBudget& Process();

 private:
  const std::uint64_t limit_;
  std::atomic<std::uint64_t> reserved_{0};
  std::atomic<std::uint64_t> peak_{0};
};

using MemoryBudgetPtr = std::shared_ptr<CMemoryBudget>;

// While it lives, allocations on this thread are charged to its budget. The default one joins the
// budget already open on the thread (a render path called from another shares its budget) or
// opens a fresh picture budget.
class CBudgetScope {
 public:
  CBudgetScope();
  explicit CBudgetScope(MemoryBudgetPtr budget);
  ~CBudgetScope();
  CBudgetScope(const CBudgetScope&) = delete;
  CBudgetScope& operator=(const CBudgetScope&) = delete;

  const MemoryBudgetPtr& Budget() const { return budget_; }

 private:
  MemoryBudgetPtr budget_;
  MemoryBudgetPtr previous_;
};

// Bytes held against the thread's budget (and the process total) while the object lives: memory
// that a library allocates for us and that we cannot see, such as libjpeg's coefficient arrays.
class CBudgetReservation {
 public:
  CBudgetReservation() = default;
  ~CBudgetReservation() { Clear(); }
  CBudgetReservation(const CBudgetReservation&) = delete;
  CBudgetReservation& operator=(const CBudgetReservation&) = delete;

  // S_OK, or IMAGING_E_OVER_BUDGET with nothing held. Replaces what the object held before.
  HRESULT Reserve(std::uint64_t bytes);
  void Clear();
  std::uint64_t Bytes() const { return bytes_; }

 private:
  MemoryBudgetPtr budget_;
  std::uint64_t bytes_ = 0;
};

}  // namespace imaging
