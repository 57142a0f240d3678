#pragma once
// The C library's heap on large pages. A parse or a cache load fills tens of MiB of small
// blocks; on 4 KiB pages each page costs a fault when first touched and a TLB entry after.
// glibc puts its heap on large pages only when told so by its `glibc.malloc.hugetlb` tunable,
// which it reads from the environment as a program starts: the program restarts itself once,
// at the top of main, with the tunable added.
#include <optional>
#include <string>
#include <string_view>

namespace vv::platform {

// The GLIBC_TUNABLES value with the large-page heap added to `current` (unset when nullopt);
// nothing when `current` already says how the heap takes large pages.
std::optional<std::string> tunables_with_large_page_heap(std::optional<std::string_view> current);

// Call first in main, before any thread starts. In a process that restarted, puts
// GLIBC_TUNABLES back as it was (so that programs started from here see the user's own) and
// returns. Otherwise, where the system has large pages and the tunable is not set, restarts
// the program with it from its own executable and the same arguments; when that fails (no
// /proc, the file gone), goes on as it is.
void restart_with_large_page_heap(char** argv);

}  // namespace vv::platform
