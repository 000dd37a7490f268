/*
 * Checks how options read from a file add to those of the command line. Each test writes its files
 * into a temporary directory of its own; run_with then scans the arguments, reads the file they
 * name and folds the period flags, in that order. The tests look at the resulting options and at
 * the error text the fake system has collected.
 */
#include "driver/option_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/options.h"
#include "testkit/test_system.h"

namespace vornel {
namespace {

using testkit::test_system;

class OptionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornel-optfile-XXXXXX";
    // mkdtemp writes the final name over the X's, so tmpl has to be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Parses `args`, then reads the option file they name, as the driver does.
  report_opts run_with(const std::vector<std::string>& args) {
    report_opts o;
    parse_options(args, o);
    if (!o.option_file.empty()) read_option_file(sys_, o);
    // Folding comes last so that period options from the file count as well.
    o.layout.period = fold_period(o);
    return o;
  }

  std::string dir_;
  testkit::test_system sys_;
};

TEST_F(OptionFileTest, FirstWordOfEachOptionLineCounts) {
  std::string path =
      write("opts",
            "-long\n; a comment -net\n   \t-ld\nnet\n\n-subjweekly stats\r\n");
  report_opts o = run_with({"-@" + path});
  EXPECT_TRUE(o.layout.long_format);
  EXPECT_EQ(o.layout.period, 2);
  EXPECT_FALSE(o.posting.post_netmail);
  // The first space ends the word, so "stats" and the CR are dropped.
  EXPECT_EQ(o.posting.subject, "weekly");
  EXPECT_EQ(sys_.errors, "");
}

TEST_F(OptionFileTest, FileValuesWinOverTheCommandLine) {
  std::string path = write("opts", "-split32\n");
  report_opts o = run_with({"-split20", "-@" + path});
  EXPECT_EQ(o.posting.split_kb, 32);
}

TEST_F(OptionFileTest, OverflowStoresLowBitsAndReadingGoesOn) {
  std::string path = write("opts", "-split99999999999\n-net\n");
  report_opts o = run_with({"-@" + path});
  // The number is held at 4294967295, whose low 16 bits are 65535.
  EXPECT_EQ(o.posting.split_kb, 65535);
  EXPECT_TRUE(o.posting.post_netmail);
}

TEST_F(OptionFileTest, MissingFileIsReportedAndTheRunGoesOn) {
  const std::string path = dir_ + "/nothing-here";
  report_opts o = run_with({"-long", "-@" + path});
  EXPECT_TRUE(o.layout.long_format);
  EXPECT_EQ(sys_.errors, path + ": " + std::strerror(ENOENT) + "\n");
}

TEST_F(OptionFileTest, OptionFilesDoNotNest) {
  std::string inner = write("inner", "-net\n");
  std::string outer = write("outer", "-@" + inner + "\n-long\n");
  report_opts o = run_with({"-@" + outer});
  EXPECT_TRUE(o.layout.long_format);
  EXPECT_FALSE(o.posting.post_netmail);
  // The inner name has replaced the outer one, but -net was not applied, so the inner file was not
  // read.
  EXPECT_EQ(o.option_file, inner);
}

TEST_F(OptionFileTest, LongLinesAreReadIn248CharacterPieces) {
  // Characters 249 on begin with a hyphen and form a line of their own.
  std::string line =
      "-b" + std::string(246, 'x') + "-long" + std::string(47, 'y');
  ASSERT_EQ(line.size(), 300u);
  ASSERT_EQ(line[248], '-');
  std::string path = write("opts", line + "\n");
  report_opts o = run_with({"-@" + path});
  EXPECT_TRUE(o.layout.long_format);
  // The first piece is "-b" and 246 x's, exactly 248 characters, and 50 of the x's are kept. The
  // second piece matches "long" in spite of the y's behind it.
  EXPECT_EQ(o.selection.tag_pattern, std::string(50, 'x'));
}

TEST_F(OptionFileTest, BinaryBytesEndALineAndNeverCrash) {
  // The length 6 keeps the NUL and what follows it; without it the string would end at the NUL.
  std::string bytes = std::string("-ne\0t\n", 6) + "\xff\xfe-long\n" +
                      std::string("-gs\x01\x02\n") + "-tw";
  std::string path = write("opts", bytes);
  report_opts o = run_with({"-@" + path});
  EXPECT_FALSE(o.posting.post_netmail);  // "-ne" matches no keyword
  EXPECT_FALSE(o.layout.long_format);    // the word begins with 0xFF
  // Bytes 1 and 2 are not white space and stay in the word, which still begins with "gs".
  EXPECT_TRUE(o.layout.group_summary);
  EXPECT_EQ(o.layout.period, 4);  // a last line without line end counts too
}

TEST_F(OptionFileTest, UsageFlagFromTheFile) {
  std::string path = write("opts", "-h\n");
  report_opts o = run_with({"-@" + path});
  EXPECT_TRUE(o.show_usage);
}

}  // namespace
}  // namespace vornel
