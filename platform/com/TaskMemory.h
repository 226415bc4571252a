// The task allocator: memory one side of an interface allocates and the other
// frees (strings returned through out-parameters, for example). It is the C
// heap, so a module and its host, each with its own copy of this code, free
// each other's blocks.
#pragma once

#include <cstddef>

#include "platform/com/Unknown.h"

void* CoTaskMemAlloc(size_t bytes);
void* CoTaskMemRealloc(void* block, size_t bytes);
void CoTaskMemFree(void* block);

struct IMalloc : IUnknown {
  static constexpr IID iid = vorna::com::guid("{00000002-0000-0000-C000-000000000046}");
  virtual void* Alloc(size_t bytes) = 0;
  virtual void* Realloc(void* block, size_t bytes) = 0;
  virtual void Free(void* block) = 0;
  // Usable size of a block (at least what was asked for); (size_t)-1 for null.
  virtual size_t GetSize(void* block) = 0;
  // 1 when the block is this allocator's, -1 when that cannot be told, 0 for null.
  virtual int DidAlloc(void* block) = 0;
  virtual void HeapMinimize() = 0;
};

// The process's task allocator (context must be 1). E_POINTER for null.
HRESULT CoGetMalloc(uint32_t context, IMalloc** malloc);
