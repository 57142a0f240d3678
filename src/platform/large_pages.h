#pragma once
// Large-page hints for big buffers that are about to be filled: a 30-minute timeline fills tens
// of MiB of reserved lists, and touching them 4 KiB at a time costs one page fault a page.
#include <cstddef>
#include <vector>

namespace vv::platform {

// Whether the system hands out large pages at all (read once): a collapse, or the heap's own
// large pages, would make them even where the administrator turned them off.
bool large_pages_on();

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with large pages
// where it offers them; a block that starts just past a large-page boundary (behind the heap's
// header of a mapping placed there) takes that page too. Only a hint: the memory and its
// contents stay as they are, nothing changes when it is refused, and a range without a whole
// large page is left alone.
void advise_large_pages(void* data, size_t bytes);
// The two halves of advise_large_pages: the hint, which is quick, and making whole the first
// large page of a block that starts just past a boundary, which copies and clears a large page
// (for a helper thread, see PageWarmer).
void hint_large_pages(void* data, size_t bytes);
void whole_first_large_page(void* data, size_t bytes);

// The room to reserve for `count` elements of `size` bytes: a list of 2 MiB or more is rounded
// up to fill whole large pages with the heap's header, so that the heap maps it from a
// large-page boundary and every page of it can be large. Smaller lists keep `count`.
size_t large_page_count(size_t count, size_t size);

// The hint for a list's reserved room (its capacity, filled or not).
template <class T>
void advise_large_pages(std::vector<T>& list) {
  advise_large_pages(list.data(), list.capacity() * sizeof(T));
}

// Room for at least `count` elements, rounded as large_page_count says, with the hint; with
// `whole_first` false the first large page is left to whole_first_large_page.
template <class T>
void reserve_large_pages(std::vector<T>& list, size_t count, bool whole_first = true) {
  list.reserve(large_page_count(count, sizeof(T)));
  if (whole_first)
    advise_large_pages(list);
  else
    hint_large_pages(list.data(), list.capacity() * sizeof(T));
}

}  // namespace vv::platform
