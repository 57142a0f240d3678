#pragma once
// A reusable byte buffer that never shrinks and can be sized without a zero fill.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>

namespace vv::demo {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&&) noexcept = default;
  ByteBuffer& operator=(ByteBuffer&&) noexcept = default;

  size_t size() const { return size_; }
  size_t capacity() const { return cap_; }
  const uint8_t* data() const { return data_.get(); }
  uint8_t* data() { return data_.get(); }
  std::span<const uint8_t> view() const { return {data_.get(), size_}; }
  void clear() { size_ = 0; }

  // Room for `n` bytes: grows to max(n, 2 * capacity, 8); false when the allocation fails.
  bool reserve(size_t n) {
    if (n <= cap_) return true;
    size_t want = n;
    if (cap_ <= SIZE_MAX / 2 && cap_ * 2 > want) want = cap_ * 2;
    if (want < 8) want = 8;
    std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[want]);
    if (!fresh) {
      if (want == n) return false;
      fresh.reset(new (std::nothrow) uint8_t[n]);
      if (!fresh) return false;
      want = n;
    }
    if (size_) std::memcpy(fresh.get(), data_.get(), size_);
    data_ = std::move(fresh);
    cap_ = want;
    return true;
  }
  // Sets the length within the capacity; new bytes are left as they are.
  void resize_uninitialized(size_t n) { size_ = n <= cap_ ? n : cap_; }
  bool assign(std::span<const uint8_t> bytes) {
    size_ = 0;
    if (!reserve(bytes.size())) return false;
    if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
    size_ = bytes.size();
    return true;
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
  size_t cap_ = 0;
};

}  // namespace vv::demo
