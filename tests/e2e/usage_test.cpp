// The command line, driven through the real executable.
#include <gtest/gtest.h>

#include "support/log_lines.h"
#include "support/process.h"

namespace {

// Runs the built executable once for each list of arguments it has to refuse, and checks the exit
// status, the empty standard output and the exact log messages. The expected usage text is put
// together from the same path the tool is started by, so the two agree wherever the build
// directory lies.
const std::string kTool = QV_BINARY_DIR "/bin/quorvane";

TEST(Usage, RefusesMissingOrUnusableCounts) {
  const std::string tail = " [number of posts to fetch]";
  const std::string info = "Usage  " + kTool + "  [number of posts to fetch]";
  // Takes the argument as the message shows it, quotes and escapes included: a real line feed in
  // the argument is expected as a backslash and an n.
  auto syntax = [](const std::string& quoted) {
    return "Error: ParseCount: parsing " + quoted + ": invalid syntax";
  };
  // The bounds are those of a signed 64-bit number: 9223372036854775808 is one too large, while
  // -9223372036854775808 still parses and is refused with the nil error.
  auto range = [](const std::string& quoted) {
    return "Error: ParseCount: parsing " + quoted + ": value out of range";
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> messages;
  } cases[] = {
      {{}, {"Usage " + kTool + tail}},
      {{"0"}, {info, "Error: <nil>"}},
      {{"-5"}, {info, "Error: <nil>"}},
      {{"-9223372036854775808"}, {info, "Error: <nil>"}},
      {{"abc"}, {info, syntax(R"("abc")")}},
      {{""}, {info, syntax(R"("")")}},
      {{" 5"}, {info, syntax(R"(" 5")")}},
      {{"5 "}, {info, syntax(R"("5 ")")}},
      {{"5x"}, {info, syntax(R"("5x")")}},
      {{"1e3"}, {info, syntax(R"("1e3")")}},
      {{"0x10"}, {info, syntax(R"("0x10")")}},
      {{"a\"b\\c\n"}, {info, syntax(R"("a\"b\\c\n")")}},
      {{"12345678901234567890"}, {info, range(R"("12345678901234567890")")}},
      {{"9223372036854775808"}, {info, range(R"("9223372036854775808")")}},
      {{"x", "5"}, {info, syntax(R"("x")")}},
      {{"0", "5"}, {info, "Error: <nil>"}},
  };
  for (const auto& c : cases) {
    std::string label = c.args.empty() ? "(none)" : "[" + c.args[0] + "]";
    qvtest::Outcome o = qvtest::RunProgram(kTool, c.args);
    EXPECT_EQ(o.status, 1) << label;
    EXPECT_EQ(o.out, "") << label;
    // Whole lists are compared, so an extra, missing or reordered message fails too.
    EXPECT_EQ(qvtest::LogMessages(o.err), c.messages) << label;
  }
}

}  // namespace
