#pragma once
// Zero-filled memory for reading a whole file at once (a table's records for an order other than
// its chain). Asked of the system directly, in large pages where it offers them: a list of a
// 10 MB table would otherwise pay a page fault for every 4 KiB it fills.
#include <cstddef>
#include <cstdint>
#include <span>

namespace tessaro::paradox {

class PageBuffer {
 public:
  PageBuffer() = default;
  // `size` bytes, all zero. std::bad_alloc when the system has no room.
  explicit PageBuffer(std::size_t size);
  ~PageBuffer();
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  std::span<std::uint8_t> bytes() { return {data_, size_}; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  std::size_t size() const { return size_; }

 private:
  void release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // the length of the system's mapping (0: none)
};

}  // namespace tessaro::paradox
