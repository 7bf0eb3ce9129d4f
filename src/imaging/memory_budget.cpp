#include "imaging/memory_budget.h"

#include "imaging/pixel_buffer.h"

namespace imaging {
namespace {

thread_local MemoryBudgetPtr t_current;

}  // namespace

bool CMemoryBudget::TryReserve(std::uint64_t bytes) {
  std::uint64_t now = reserved_.load(std::memory_order_relaxed);
  do {
    if (bytes > limit_ || now > limit_ - bytes) return false;
  } while (!reserved_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
  const std::uint64_t after = now + bytes;
  std::uint64_t peak = peak_.load(std::memory_order_relaxed);
  while (after > peak && !peak_.compare_exchange_weak(peak, after, std::memory_order_relaxed)) {
  }
  return true;
}

void CMemoryBudget::Release(std::uint64_t bytes) { reserved_.fetch_sub(bytes, std::memory_order_relaxed); }

bool CMemoryBudget::Fits(std::uint64_t bytes) const {
  const std::uint64_t now = Reserved();
  return bytes <= limit_ && now <= limit_ - bytes;
}

void CMemoryBudget::ResetPeak() { peak_.store(Reserved(), std::memory_order_relaxed); }

MemoryBudgetPtr CMemoryBudget::Current() { return t_current; }

MemoryBudgetPtr CMemoryBudget::ForAllocation() {
  if (t_current) return t_current;
  return std::make_shared<CMemoryBudget>();
}

CMemoryBudget& CMemoryBudget::Process() {
  static CMemoryBudget process(kUnlimited);
  return process;
}

CBudgetScope::CBudgetScope()
    : budget_(t_current ? t_current : std::make_shared<CMemoryBudget>()), previous_(t_current) {
  t_current = budget_;
}

CBudgetScope::CBudgetScope(MemoryBudgetPtr budget) : budget_(std::move(budget)), previous_(t_current) {
  if (!budget_) budget_ = std::make_shared<CMemoryBudget>();
  t_current = budget_;
}

CBudgetScope::~CBudgetScope() { t_current = previous_; }

HRESULT CBudgetReservation::Reserve(std::uint64_t bytes) {
  Clear();
  MemoryBudgetPtr budget = CMemoryBudget::ForAllocation();
  if (!budget->TryReserve(bytes)) return IMAGING_E_OVER_BUDGET;
  CMemoryBudget::Process().TryReserve(bytes);
  budget_ = std::move(budget);
  bytes_ = bytes;
  return S_OK;
}

void CBudgetReservation::Clear() {
  if (!budget_) return;
  budget_->Release(bytes_);
  CMemoryBudget::Process().Release(bytes_);
  budget_.reset();
  bytes_ = 0;
}

}  // namespace imaging
