#pragma once
// The out-of-line members of EventBox, included only by the file of each channel that
// instantiates its box.
#include "src/protocol/event_box.h"

namespace vv::detail {

template <class V>
EventBox<V>::EventBox() = default;
template <class V>
EventBox<V>::EventBox(const EventBox&)
  requires std::is_copy_constructible_v<V>
= default;
template <class V>
EventBox<V>::EventBox(EventBox&&) noexcept(std::is_nothrow_move_constructible_v<V>) = default;
template <class V>
EventBox<V>& EventBox<V>::operator=(const EventBox&)
  requires std::is_copy_assignable_v<V>
= default;
template <class V>
EventBox<V>& EventBox<V>::operator=(EventBox&&) noexcept(std::is_nothrow_move_assignable_v<V>) = default;
template <class V>
EventBox<V>::~EventBox() = default;

}  // namespace vv::detail
