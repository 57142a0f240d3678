#pragma once
// Large-page hints for big buffers that are about to be filled: a 30-minute timeline fills tens
// of MiB of reserved lists, and touching them 4 KiB at a time costs one page fault a page.
#include <cstddef>
#include <vector>

namespace vv::platform {

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with large pages
// where it offers them. Only a hint: the memory and its contents stay as they are, nothing
// changes when it is refused, and a range without a whole large page is left alone.
void advise_large_pages(void* data, size_t bytes);

// The hint for a list's reserved room (its capacity, filled or not).
template <class T>
void advise_large_pages(std::vector<T>& list) {
  advise_large_pages(list.data(), list.capacity() * sizeof(T));
}

}  // namespace vv::platform
