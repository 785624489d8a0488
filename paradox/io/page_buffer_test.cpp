// Memory for whole files: zero-filled at every size, its own after a move.
#include "paradox/io/page_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace tessaro::paradox {
namespace {

TEST(PageBufferTest, ZeroFilledWritableAndMovable) {
  // Below and above the size from which the buffer is a mapping of its own.
  for (const std::size_t size : {std::size_t{0}, std::size_t{2}, std::size_t{4096}, std::size_t{3 << 20} + 17}) {
    SCOPED_TRACE(size);
    PageBuffer buffer(size);
    ASSERT_EQ(buffer.size(), size);
    EXPECT_TRUE(std::all_of(buffer.bytes().begin(), buffer.bytes().end(), [](std::uint8_t b) { return b == 0; }));
    if (size == 0) continue;
    buffer.bytes().front() = 1;
    buffer.bytes().back() = 2;
    PageBuffer moved(std::move(buffer));
    EXPECT_EQ(buffer.size(), 0u);
    ASSERT_EQ(moved.size(), size);
    EXPECT_EQ(moved.bytes().front(), 1);
    EXPECT_EQ(moved.bytes().back(), 2);
    PageBuffer assigned(8);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.bytes().back(), 2);
  }
}

}  // namespace
}  // namespace tessaro::paradox
