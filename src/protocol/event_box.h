#pragma once
// What every event channel shares: the kind-numbered box around a channel's variant, the error
// result its events carry, and the send helpers. Each alternative carries its kind number; kind()
// never depends on the variant's index.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <type_traits>
#include <utility>
#include <variant>

#include "src/core/result.h"
#include "src/platform/gui_context.h"
#include "src/protocol/channel.h"

namespace vv {

using Path = std::filesystem::path;

template <class T>
using OrError = Result<T>;

namespace detail {

template <class V>
uint8_t kind_of(const V& v) {
  return std::visit([](const auto& e) { return std::decay_t<decltype(e)>::kKind; }, v);
}

// The alternatives' kind numbers rise in declaration order, all of them.
template <class V>
constexpr bool kinds_rise() {
  return []<size_t... I>(std::index_sequence<I...>) {
    constexpr uint8_t k[] = {std::variant_alternative_t<I, V>::kKind...};
    for (size_t i = 1; i < sizeof...(I); ++i)
      if (k[i] <= k[i - 1]) return false;
    return true;
  }(std::make_index_sequence<std::variant_size_v<V>>{});
}

// Its copies, moves and destruction are defined in event_box_members.h and compiled once per
// channel (src/protocol/<channel>.cpp), not in every file that sends or receives an event.
template <class V>
struct EventBox {
  V value;
  EventBox();
  EventBox(const EventBox&)
    requires std::is_copy_constructible_v<V>;
  EventBox(EventBox&&) noexcept(std::is_nothrow_move_constructible_v<V>);
  EventBox& operator=(const EventBox&)
    requires std::is_copy_assignable_v<V>;
  EventBox& operator=(EventBox&&) noexcept(std::is_nothrow_move_assignable_v<V>);
  ~EventBox();
  template <class E>
    requires(!std::is_same_v<std::decay_t<E>, EventBox>)
  EventBox(E&& e) : value(std::forward<E>(e)) {}
  uint8_t kind() const { return kind_of(value); }
  template <class E>
  const E* get_if() const {
    return std::get_if<E>(&value);
  }
  template <class E>
  E* get_if() {
    return std::get_if<E>(&value);
  }
};

}  // namespace detail

// Sends, then asks the window for a repaint, whether or not the window still listens.
template <class E, class T>
void send_and_repaint(const Sender<E>& sender, T&& event, platform::GuiContext* gui) {
  (void)sender.send(E(std::forward<T>(event)));
  if (gui) gui->request_repaint();
}

// Sends without a repaint request (the live-state tick's store events; the store operations that
// send for a task, which then asks for the repaint itself).
template <class E, class T>
void send_quietly(const Sender<E>& sender, T&& event) {
  (void)sender.send(E(std::forward<T>(event)));
}

}  // namespace vv
