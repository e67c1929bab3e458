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
  char* reset(std::size_t bytes) {
    release();
    if (bytes == 0) return nullptr;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    bytes_ = bytes;
    return data_;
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

}  // namespace vanto
