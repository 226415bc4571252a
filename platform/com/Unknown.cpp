/*
 * Keeps the module lock count, which each CUnknown raises when constructed and lowers when
 * destroyed. Also gives CUnknown its non-delegating IUnknown: an atomic reference count, deletion
 * when it reaches zero, and QueryInterface answering only IUnknown with the inner unknown.
 */
#include "platform/com/Unknown.h"

#include "platform/com/ModuleLock.h"

namespace vorna::com {

namespace {
std::atomic<long> gModuleLocks{0};
}

void moduleLock() { gModuleLocks.fetch_add(1, std::memory_order_relaxed); }
void moduleUnlock() { gModuleLocks.fetch_sub(1, std::memory_order_acq_rel); }
long moduleLockCount() { return gModuleLocks.load(std::memory_order_acquire); }

// With no outer object, owner_ points at inner_, so the object controls its own lifetime.
CUnknown::CUnknown(IUnknown* outer) : owner_(outer ? outer : &inner_) { moduleLock(); }

CUnknown::~CUnknown() { moduleUnlock(); }

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IUnknown::iid) return getInterface(static_cast<IUnknown*>(&inner_), out);
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG CUnknown::NonDelegatingRelease() {
  // fetch_sub returns the previous count, so subtracting one gives what remains.
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    // Guard against a re-entrant release during destruction.
    refs_.store(1, std::memory_order_relaxed);
    delete this;
  }
  return left;
}

HRESULT CUnknown::Inner::QueryInterface(REFIID iid, void** out) { return self_->NonDelegatingQueryInterface(iid, out); }

}  // namespace vorna::com
