// Memory mapped from the system rather than taken from the allocator's
// heaps: let go, it is returned at once instead of leaving holes that a
// later open of a competition would not fill, and untouched pages cost
// nothing.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <utility>

namespace vanto {

class MappedBlock {
 public:
  static constexpr std::size_t kPage = 4096;  // the size the system maps in (x86-64)

  MappedBlock() = default;
  explicit MappedBlock(std::size_t bytes) { reset(bytes); }
  MappedBlock(MappedBlock&& o) noexcept : data_(std::exchange(o.data_, nullptr)), bytes_(std::exchange(o.bytes_, 0)) {}
  MappedBlock& operator=(MappedBlock&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      bytes_ = std::exchange(o.bytes_, 0);
    }
    return *this;
  }
  MappedBlock(const MappedBlock&) = delete;
  MappedBlock& operator=(const MappedBlock&) = delete;
  ~MappedBlock() { release(); }

  // Zero-filled room for `bytes` (none for 0); throws std::bad_alloc.
  // `populate`: its pages are made at once rather than one fault at a
  // time, for room that is about to be filled.
  char* reset(std::size_t bytes, bool populate = false) {
    release();
    if (bytes == 0) return nullptr;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    bytes_ = bytes;
    return data_;
  }

  // Returns the whole pages after the first `used` bytes to the system.
  void shrink(std::size_t used) noexcept {
    const std::size_t keep = (used + kPage - 1) / kPage * kPage;
    if (keep >= bytes_) return;
    ::munmap(data_ + keep, bytes_ - keep);
    bytes_ = keep;
    if (keep == 0) data_ = nullptr;
  }

  char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return bytes_; }

 private:
  void release() noexcept {
    if (data_) ::munmap(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
  }
  char* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// An allocator that maps large requests from the system the same way (and
// takes small ones from the heap), for the tables that grow with a
// competition: closed, they leave no holes behind.
template <class T>
struct LargeBlockAllocator {
  using value_type = T;
  static constexpr std::size_t kMapFrom = std::size_t{64} << 10;  // bytes

  LargeBlockAllocator() = default;
  template <class U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMapFrom) return static_cast<T*>(::operator new (bytes, std::align_val_t{alignof(T)}));
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMapFrom) {
      ::operator delete (p, bytes, std::align_val_t{alignof(T)});
    } else {
      ::munmap(p, bytes);
    }
  }
  template <class U>
  friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace vanto
