#pragma once
// Economy items of the match metadata (the items equipped on a player's hero).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "src/core/protobuf_wire.h"

namespace vv::demo {

// An owning pointer with value semantics, for a message that holds one of its own type.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(const Boxed& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  explicit operator bool() const { return p_ != nullptr; }
  bool has_value() const { return p_ != nullptr; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  T* get() const { return p_.get(); }
  T& emplace() {
    p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }

  friend bool operator==(const Boxed& a, const Boxed& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

struct CsoEconItemAttribute {
  std::optional<uint32_t> def_index;
  std::optional<uint32_t> value;
  std::optional<std::vector<uint8_t>> value_bytes;
  bool operator==(const CsoEconItemAttribute&) const = default;
};

struct CsoEconItemEquipped {
  std::optional<uint32_t> new_class;
  std::optional<uint32_t> new_slot;
  bool operator==(const CsoEconItemEquipped&) const = default;
};

struct CsoEconItem {
  std::optional<uint64_t> id;
  std::optional<uint32_t> account_id;
  std::optional<uint32_t> inventory;
  std::optional<uint32_t> def_index;
  std::optional<uint32_t> quantity;
  std::optional<uint32_t> level;
  std::optional<uint32_t> quality;
  std::optional<uint32_t> flags;
  std::optional<uint32_t> origin;
  std::vector<CsoEconItemAttribute> attribute;
  Boxed<CsoEconItem> interior_item;  // owned by this item; merged on repeat
  std::optional<uint32_t> style;
  std::optional<uint64_t> original_id;
  std::vector<CsoEconItemEquipped> equipped_state;
  bool operator==(const CsoEconItem&) const = default;
};

extern const proto::RecordSchema<CsoEconItem> kCsoEconItemSchema;

// Merges one field (its key just read) into `item`; unlisted numbers are skipped under `budget`.
// Callers start each list element from an empty record with a budget of 95.
proto::ProtoStatus decode_econ_item(CsoEconItem& item, uint32_t number, proto::WireType wire, proto::Reader& r,
                                    int budget);

}  // namespace vv::demo
