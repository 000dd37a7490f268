#include "platform/format.h"

#include <gtest/gtest.h>

#include <string>

namespace vornel {
namespace {

TEST(Format, AppendsToExistingText) {
  std::string out = "Total: ";
  append_format(out, "%5lu msgs, %-4s|%*s|", 42UL, "kb", 3, " ");
  EXPECT_EQ(out, "Total:    42 msgs, kb  |   |");
}

TEST(Format, LongOutputIsWhole) {
  // Longer than any small internal buffer, with text before and after the
  // long field.
  std::string field(5000, 'x');
  std::string out = "<";
  append_format(out, "[%s] %d", field.c_str(), 7);
  EXPECT_EQ(out, "<[" + field + "] 7");
  EXPECT_EQ(string_format("%s|%300s|", "a", "b"),
            "a|" + std::string(299, ' ') + "b|");
}

TEST(Format, EmptyFormatAddsNothing) {
  std::string out = "keep";
  append_format(out, "%s", "");
  EXPECT_EQ(out, "keep");
}

}  // namespace
}  // namespace vornel
