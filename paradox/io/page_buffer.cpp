#include "paradox/io/page_buffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace tessaro::paradox {
namespace {

// Below this a mapping of its own costs more than it saves.
constexpr std::size_t kMappedFrom = 1 << 20;
constexpr std::size_t kLargePage = 2 << 20;

}  // namespace

PageBuffer::PageBuffer(std::size_t size) : size_(size) {
  if (size == 0) return;
  if (size < kMappedFrom) {
    data_ = new std::uint8_t[size]();
    return;
  }
  // Whole large pages, on a large page's boundary: a part of one would be made of small pages.
  const std::size_t length = (size + kLargePage - 1) / kLargePage * kLargePage;
  void* memory = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
  if (aligned > start) ::munmap(memory, aligned - start);
  ::munmap(reinterpret_cast<void*>(aligned + length), start + kLargePage - aligned);
  memory = reinterpret_cast<void*>(aligned);
  data_ = static_cast<std::uint8_t*>(memory);
  mapped_ = length;
  // Advice only: a system without large pages or without populating still gives zeroed memory.
#ifdef MADV_HUGEPAGE
  ::madvise(memory, length, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  ::madvise(memory, length, MADV_POPULATE_WRITE);
#endif
}

PageBuffer::~PageBuffer() { release(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void PageBuffer::release() noexcept {
  if (data_ == nullptr) return;
  if (mapped_ != 0) ::munmap(data_, mapped_);
  else delete[] data_;
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

}  // namespace tessaro::paradox
