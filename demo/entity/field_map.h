#pragma once
// An entity's fields: a flat open-addressing map from packed field key to value, linear
// probing with backward-shift deletion. The all-ones key marks an empty slot (no valid key has
// bits 57 to 60 set).
#include <atomic>
#include <bit>
#include <cstdint>
#include <vector>

#include "demo/entity/field_path.h"
#include "demo/entity/field_value.h"

namespace vv::demo {

class FieldMap {
 public:
  static constexpr FieldKey kEmpty = ~FieldKey(0);

  struct Slot {
    FieldKey key = kEmpty;
    FieldValue value;
  };

  FieldMap() = default;
  FieldMap(const FieldMap& o) : slots_(o.slots_), size_(o.size_), shift_(o.shift_) {}
  FieldMap(FieldMap&& o) noexcept : slots_(std::move(o.slots_)), size_(o.size_), shift_(o.shift_) {
    o.size_ = 0;
    o.shift_ = 64;
    o.restamp();
  }
  FieldMap& operator=(const FieldMap& o) {
    if (this != &o) {
      slots_ = o.slots_;
      size_ = o.size_;
      shift_ = o.shift_;
      restamp();
    }
    return *this;
  }
  FieldMap& operator=(FieldMap&& o) noexcept {
    if (this != &o) {
      slots_ = std::move(o.slots_);
      size_ = o.size_;
      shift_ = o.shift_;
      o.slots_.clear();
      o.size_ = 0;
      o.shift_ = 64;
      restamp();
      o.restamp();
    }
    return *this;
  }

  // Changes whenever a key is added, moved or removed (values written in place keep it), and
  // differs between any two maps' states: a reader may keep pointers to values found under
  // (map address, stamp) while both are unchanged.
  uint64_t layout_stamp() const { return stamp_; }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return slots_.size(); }

  // Room for n entries without growing.
  void reserve(size_t n) {
    size_t want = 8;
    while (want < n * 2) want *= 2;
    if (want > slots_.size()) rehash(want);
  }

  const FieldValue* find(FieldKey k) const {
    if (size_ == 0) return nullptr;
    const Slot* s = slots_.data();
    const size_t m = slots_.size() - 1;
    for (size_t i = home(k);; i = (i + 1) & m) {
      if (s[i].key == k) return &s[i].value;
      if (s[i].key == kEmpty) return nullptr;
    }
  }

  // find with a guess of where the key's slot is (its byte offset in the slot array), tried
  // first and updated when the key is found elsewhere; any guess is safe.
  [[gnu::always_inline]] const FieldValue* find_hinted(FieldKey k, uint32_t& hint) const {
    const Slot* s = slots_.data();
    const size_t n = slots_.size();
    if (hint < n * sizeof(Slot)) {
      const Slot& guess = *reinterpret_cast<const Slot*>(reinterpret_cast<const char*>(s) + hint);
      if (guess.key == k) return &guess.value;
    }
    if (size_ == 0) return nullptr;
    const size_t m = n - 1;
    for (size_t i = home(k);; i = (i + 1) & m) {
      if (s[i].key == k) {
        hint = static_cast<uint32_t>(i * sizeof(Slot));
        return &s[i].value;
      }
      if (s[i].key == kEmpty) return nullptr;
    }
  }

  void insert_or_assign(FieldKey k, const FieldValue& v) { value_slot(k) = v; }
  void insert_or_assign(FieldKey k, FieldValue&& v) { value_slot(k) = std::move(v); }

  // The value stored under k, inserted as a default value when absent. The reference lasts
  // until the next insertion.
  [[gnu::always_inline]] FieldValue& value_slot(FieldKey k) {
    Slot* s = slots_.data();
    const size_t n = slots_.size();
    if (n != 0) {
      const size_t m = n - 1;
      for (size_t i = home(k);; i = (i + 1) & m) {
        if (s[i].key == k) return s[i].value;
        if (s[i].key == kEmpty) break;
      }
    }
    return insert_default(k);
  }

  // The slot array's start and length in bytes, for a caller that stores many values with
  // guesses and keeps these in registers; valid until the next insertion.
  struct SlotSpan {
    char* first;
    size_t bytes;
  };
  [[gnu::always_inline]] SlotSpan slot_span() {
    Slot* const first = slots_.data();
    return {reinterpret_cast<char*>(first),
            static_cast<size_t>(reinterpret_cast<char*>(first + slots_.size()) - reinterpret_cast<char*>(first))};
  }
  // value_slot_hinted (below) with the caller's span, which is refreshed after a miss (a miss
  // may insert).
  [[gnu::always_inline]] FieldValue& value_slot_hinted(FieldKey k, uint32_t& hint, SlotSpan& span) {
    if (hint < span.bytes) [[likely]] {
      Slot& s = *reinterpret_cast<Slot*>(span.first + hint);
      if (s.key == k) [[likely]] return s.value;
    }
    FieldValue& v = hinted_miss(k, hint);
    span = slot_span();
    return v;
  }

  // value_slot with a guess of where the key's slot is (its byte offset in the slot array),
  // tried first and updated when wrong: maps copied from one baseline keep their keys in the
  // same slots. Offsets are multiples of the slot size, so any guess names a whole slot.
  [[gnu::always_inline]] FieldValue& value_slot_hinted(FieldKey k, uint32_t& hint) {
    SlotSpan span = slot_span();
    return value_slot_hinted(k, hint, span);
  }

  bool erase(FieldKey k) {
    if (size_ == 0) return false;
    for (size_t i = home(k);; i = (i + 1) & mask()) {
      if (slots_[i].key == k) {
        erase_at(i);
        return true;
      }
      if (slots_[i].key == kEmpty) return false;
    }
  }

  // Removes every entry for which pred(key, value) holds.
  template <class Pred>
  void erase_if(Pred pred) {
    if (size_ == 0) return;
    for (size_t i = 0; i < slots_.size(); ++i) {
      while (slots_[i].key != kEmpty && pred(slots_[i].key, slots_[i].value)) erase_at(i);
    }
  }

  template <class Fn>
  void for_each(Fn fn) const {
    for (const Slot& s : slots_)
      if (s.key != kEmpty) fn(s.key, s.value);
  }

  void clear() {
    restamp();
    for (Slot& s : slots_) {
      s.key = kEmpty;
      s.value = FieldValue();
    }
    size_ = 0;
  }

 private:
  size_t mask() const { return slots_.size() - 1; }
  [[gnu::always_inline]] size_t home(FieldKey k) const {
    // The high half is folded in first: with the plain product, the keys of one entity's
    // nested fields crowded into runs of neighbouring slots.
    return static_cast<size_t>(((k ^ (k >> 32)) * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  void erase_at(size_t i) {
    restamp();
    slots_[i].key = kEmpty;
    slots_[i].value = FieldValue();
    --size_;
    size_t hole = i;
    for (size_t j = (i + 1) & mask(); slots_[j].key != kEmpty; j = (j + 1) & mask()) {
      const size_t h = home(slots_[j].key);
      // Move j into the hole unless its home lies cyclically in (hole, j].
      const bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
      if (stays) continue;
      slots_[hole].key = slots_[j].key;
      slots_[hole].value = std::move(slots_[j].value);
      slots_[j].key = kEmpty;
      hole = j;
    }
  }

  [[gnu::noinline]] FieldValue& hinted_miss(FieldKey k, uint32_t& hint) {
    FieldValue& v = value_slot(k);
    const size_t index = static_cast<size_t>(reinterpret_cast<const char*>(&v) -
                                             reinterpret_cast<const char*>(slots_.data())) / sizeof(Slot);
    hint = static_cast<uint32_t>(index * sizeof(Slot));
    return v;
  }

  [[gnu::noinline]] FieldValue& insert_default(FieldKey k) {
    restamp();
    if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 8 : slots_.size() * 2);
    return insert_new(k, FieldValue());
  }

  FieldValue& insert_new(FieldKey k, FieldValue v) {
    for (size_t i = home(k);; i = (i + 1) & mask()) {
      if (slots_[i].key == kEmpty) {
        slots_[i].key = k;
        slots_[i].value = std::move(v);
        ++size_;
        return slots_[i].value;
      }
    }
  }

  void rehash(size_t n) {
    restamp();
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::vector<Slot>(n);
    shift_ = static_cast<uint32_t>(64 - std::countr_zero(n));
    size_ = 0;
    for (Slot& s : old)
      if (s.key != kEmpty) insert_new(s.key, std::move(s.value));
  }

  static uint64_t next_stamp() {
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  void restamp() { stamp_ = next_stamp(); }

  std::vector<Slot> slots_;
  size_t size_ = 0;
  uint32_t shift_ = 64;  // 64 - log2 of the slot count, while there are slots
  uint64_t stamp_ = next_stamp();
};

}  // namespace vv::demo
