// Room in the heap for a run that copies megabytes of text several times
// (a note pasted whole, read back, sent as JSON): laid out in huge pages and
// kept until the process ends. A fresh 4 KiB page costs a fault, and on a
// virtual machine a fault costs tens of microseconds; a 2 MiB page costs one.
#pragma once

#include <cstddef>

namespace kestrin::HugePageHeap {

// Grows the heap by `bytes` (address space only: pages are made when first
// written), asks for huge pages there, keeps allocations of up to 32 MiB and
// of threads yet to allocate in that heap, and keeps freed memory for reuse
// rather than returning it. For
// short-lived programs; a no-op where the system offers no huge pages.
void reserve(std::size_t bytes);

} // namespace kestrin::HugePageHeap
