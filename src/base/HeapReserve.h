// Room reserved in the heap before a run's work. A fresh 4 KiB page costs a
// fault, and on a virtual machine a fault costs tens of microseconds: a short
// command's faults can be most of its time, and a note of megabytes copied a
// few times makes tens of thousands of them.
#pragma once

#include <cstddef>

namespace kestrin::HeapReserve {

// Grows glibc's heap by allocating and freeing `probe` bytes (the padding the
// caller set through mallopt makes the step larger) and gives the kernel
// `advice` (an madvise value) for the whole `alignment`-sized pieces it grew
// by. Whether the heap grew.
bool growAndAdvise(std::size_t probe, std::size_t alignment, int advice);

// Grows the heap by `bytes` (address space only: pages are made when first
// written), asks for huge pages there, keeps allocations of up to 32 MiB and
// of threads yet to allocate in that heap, and keeps freed memory for reuse
// rather than returning it. For short-lived programs that copy megabytes (a
// note pasted whole, read back, sent as JSON); a no-op where the system
// offers no huge pages.
void reserveHugePages(std::size_t bytes);

// A stretch of heavy allocation in huge pages: a long-running program's
// start, when its main thread builds the views. Its heap grows by `bytes`
// of address space at once (pages are made when first written), in huge
// pages where the kernel offers them on request, blocks of up to 32 MiB
// come from it, and trims keep it until the stretch ends. The worker
// threads that read the library meanwhile keep heaps of their own: sharing
// this one, they waited on its lock longer than their page faults take.
void beginStretch(std::size_t bytes);
// Back to glibc's own padding and mapping threshold, the free pages given
// back. Does nothing outside a stretch.
void endStretch();
// Gives free heap pages back to the system (malloc_trim), keeping the
// stretch's room while one lasts.
void trim();

} // namespace kestrin::HeapReserve
