#include "launcher/port_answer.h"

#include <gtest/gtest.h>

#include "launcher/test_support.h"

namespace launcher {
namespace {

struct AnswerCase {
  const char* answer;
  std::optional<int> port;
};

const AnswerCase kCases[] = {
    {"8080", 8080},
    {" 81 ", 81},
    {"0", 0},
    {"70000", 70000},
    {"-5", -5},
    {"+443", 443},
    {"abc", std::nullopt},
    {"80a", std::nullopt},
    {"", std::nullopt},
    {"-", std::nullopt},
    {"8 0", std::nullopt},
    {"99999999999", std::nullopt},
    {"0x50", std::nullopt},
};

TEST(ParsePortAnswer, Cases) {
  for (const AnswerCase& c : kCases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(parse_port_answer(QString::fromUtf8(c.answer)), c.port);
  }
}

}  // namespace
}  // namespace launcher
