/*
 * Implements the task allocator on the C heap. The three CoTaskMem functions wrap malloc, realloc
 * and free, and one static IMalloc object forwards to them. CoGetMalloc hands that object out with
 * no reference counting.
 */
#include "platform/com/TaskMemory.h"

#include <malloc.h>

#include <cstdlib>

// A zero size is raised to one byte, so a request for nothing still yields a live block. Likewise,
// realloc to zero keeps a one-byte block instead of freeing it.
void* CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void* CoTaskMemRealloc(void* block, size_t bytes) { return std::realloc(block, bytes ? bytes : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

namespace {

// One static allocator; its reference count does not matter.
class TaskAllocator final : public IMalloc {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IMalloc::iid || iid == IUnknown::iid) {
      *out = static_cast<IMalloc*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  void* Alloc(size_t bytes) override { return CoTaskMemAlloc(bytes); }
  void* Realloc(void* block, size_t bytes) override { return CoTaskMemRealloc(block, bytes); }
  void Free(void* block) override { CoTaskMemFree(block); }
  size_t GetSize(void* block) override { return block ? malloc_usable_size(block) : static_cast<size_t>(-1); }
  int DidAlloc(void* block) override { return block ? -1 : 0; }
  void HeapMinimize() override {}
};

TaskAllocator gAllocator;

}  // namespace

HRESULT CoGetMalloc(uint32_t context, IMalloc** malloc) {
  if (!malloc) return E_POINTER;
  *malloc = nullptr;
  if (context != 1) return E_INVALIDARG;
  *malloc = &gAllocator;
  return S_OK;
}
