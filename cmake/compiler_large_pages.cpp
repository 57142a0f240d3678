// Preloaded into this build's compilers by compiler_launcher.cmake: the compiler's large
// anonymous mappings (its garbage-collected heap) are marked for transparent large pages. A
// heavy object otherwise takes about 140,000 page faults of 4 KiB; with the marked heap, and
// glibc's own heap marked through its tunable, about 4,000. What the compiler writes is the same.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

namespace {

constexpr size_t kLargePage = size_t{2} << 20;

void* map_and_mark(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  // The system call itself: no symbol lookup, nothing of the C library's own mmap to recurse into.
  void* p = reinterpret_cast<void*>(syscall(SYS_mmap, addr, length, prot, flags, fd, offset));
  if (p != MAP_FAILED && (flags & MAP_ANONYMOUS) && length >= kLargePage) madvise(p, length, MADV_HUGEPAGE);
  return p;
}

}  // namespace

extern "C" {

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return map_and_mark(addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return map_and_mark(addr, length, prot, flags, fd, offset);
}

}  // extern "C"
