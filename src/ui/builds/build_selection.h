#pragma once
// The build selected in the Builds tab. A template over the view model's `store` (optional, with
// the lists `favorites`, `unpublished`, `saved_last_used` in store order), `selected_section`
// (0, 1, 2; 255 none) and `selected_index`, so any model with those members plugs in.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vv::ui {

template <class Entry>
struct SelectedBuild {
  size_t index = 0;
  uint8_t section = 0;
  const Entry* entry = nullptr;
};

// Section 0 is the store's second list, 1 its first, 2 its third.
template <class ViewModel>
auto selected_build_entry(const ViewModel& vm)
    -> std::optional<SelectedBuild<typename decltype(vm.store->favorites)::value_type>> {
  using Entry = typename decltype(vm.store->favorites)::value_type;
  if (vm.selected_section > 2 || !vm.store) return std::nullopt;
  const auto& list = vm.selected_section == 0   ? vm.store->unpublished
                     : vm.selected_section == 1 ? vm.store->favorites
                                                : vm.store->saved_last_used;
  const size_t index = static_cast<size_t>(vm.selected_index);
  if (vm.selected_index >= list.size()) return std::nullopt;
  return SelectedBuild<Entry>{index, vm.selected_section, &list[index]};
}

}  // namespace vv::ui
