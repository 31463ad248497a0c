// A growable array on the heap, for the PDF route, whose documents may have
// more pages than a text's fixed tables hold. Text runs never use one.
//
// Unlike std::vector it throws nothing and needs nothing of the C++
// runtime's exception support, which would cost every run, texts
// included, its start-up allocation: memory that cannot be had ends the
// process (abort), as an uncaught bad_alloc would. Elements are trivially
// copyable and are not constructed: resize leaves new elements zeroed.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace quireset {

template <typename T>
class heap_array {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");

 public:
  heap_array() = default;
  heap_array(const heap_array&) = delete;
  heap_array& operator=(const heap_array&) = delete;
  ~heap_array() { std::free(data_); }

  // Frees the elements and their room.
  void clear() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }
  // Room for n elements without another allocation.
  void reserve(size_t n) {
    if (n <= capacity_) return;
    void* more = std::realloc(data_, n * sizeof(T));
    if (more == nullptr) std::abort();
    data_ = static_cast<T*>(more);
    capacity_ = n;
  }
  // n elements: those kept stay as they were, new ones are zero bytes.
  void resize(size_t n) {
    reserve(n);
    if (n > size_) std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
    size_ = n;
  }
  void push_back(const T& value) {
    if (size_ == capacity_) reserve(capacity_ == 0 ? 16 : capacity_ * 2);
    data_[size_++] = value;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace quireset
