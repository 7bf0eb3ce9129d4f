#include "browse/ui_event.h"

#include <atomic>
#include <set>
#include <vector>

namespace {

// Null while no observer exists; allocated by the first, deleted by the last.
std::set<CUIEventObserver*>* g_observers = nullptr;

void Register(CUIEventObserver* observer) {
  if (!g_observers) g_observers = new std::set<CUIEventObserver*>;
  g_observers->insert(observer);
}

void Unregister(CUIEventObserver* observer) {
  if (!g_observers) return;
  g_observers->erase(observer);
  if (g_observers->empty()) {
    delete g_observers;
    g_observers = nullptr;
  }
}

}  // namespace

int CUIEventParam::TakeNextTypeId() {
  static std::atomic<int> counter{0};
  return ++counter;
}

CUIEventObserver::CUIEventObserver() { Register(this); }

CUIEventObserver::CUIEventObserver(const CUIEventObserver&) { Register(this); }

CUIEventObserver::~CUIEventObserver() { Unregister(this); }

void CUIEventObserver::Broadcast(const CUIEventParam& event) {
  if (!g_observers) return;
  // A handler may close a window (and so destroy its observer, or the last one and the registry):
  // walk a copy and check each entry is still registered before calling it.
  const std::vector<CUIEventObserver*> snapshot(g_observers->begin(), g_observers->end());
  for (CUIEventObserver* observer : snapshot) {
    if (!g_observers || !g_observers->count(observer)) continue;
    observer->OnUIEvent(&event);
  }
}

int CUIEventObserver::ObserverCount() { return g_observers ? int(g_observers->size()) : 0; }

bool CUIEventObserver::RegistryExists() { return g_observers != nullptr; }
