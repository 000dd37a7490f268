/*
 * Builds the --help text as one string and holds the table pairing exit codes with their meanings.
 * help_text joins the title, the usage pages, the long options and the exit codes in that order,
 * and leaves printing to its caller. append_page changes only line ends, while append_wrapped lays
 * out the table texts in a hanging column. append_wrapped trusts its caller to have filled the
 * current line up to that column already.
 */
#include "driver/help.h"

#include <array>
#include <string_view>

#include "driver/long_options.h"
#include "driver/usage.h"
#include "platform/format.h"
#include "vocab/exit_status.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

// The size is part of the type, so a new row needs a new count: too small does not compile, too
// large leaves a null meaning for help_text to read.
const std::array<exit_code_row, 16> exit_rows = {{
    {exit_ok,
     "normal end (also after the usage screen, --help, the counter reset, a "
     "dry run, the dead area report, and for a -da value above 9999)"},
    {exit_config_open, "imail.cf cannot be opened"},
    {exit_config_bad,
     "imail.cf has a version other than 5, or is too short to be a "
     "configuration"},
    {exit_area_open, "imail.ar cannot be opened or read"},
    {exit_table_full,
     "the area table is full (5000 areas) or memory is exhausted"},
    {exit_report_open,
     "the report file cannot be opened or written (flow report, group "
     "summary)"},
    {exit_reset_write,
     "the counter reset could not write a record back or its journal"},
    {exit_posting_failed,
     "a posting failed (netmail or echomail); the rest of the run was done"},
    {exit_group_file, "imail.gr exists but cannot be opened or read"},
    {exit_dead_report_open,
     "the report file cannot be opened or written (dead area report)"},
    {exit_history_open,
     "the history database cannot be opened or used, has no place, or holds "
     "no snapshot of this system"},
    {exit_history_locked,
     "the history database is in use by another program (waited 2 s)"},
    {exit_history_damaged,
     "the history database is damaged or not a vornel history database"},
    {exit_history_newer, "the history database was written by a newer vornel"},
    {exit_history_full, "no room left on the disk for the history database"},
    {exit_usage,
     "an unknown long option, a value it refuses, a long option after the "
     "end of the options, a CSV, JSON or HTML report to be posted, or options "
     "that do not go together; nothing was read or written"},
}};

// The usage page with LF line ends in place of "\n\r" and "\r\n".
void append_page(std::string& out, std::string_view page) {
  for (std::size_t i = 0; i < page.size(); ++i) {
    const char c = page[i];
    // Only two different characters form one line end. "\n\r\n\r" therefore becomes two LFs and
    // keeps its blank line, and a lone CR is copied as it is.
    if ((c == '\n' || c == '\r') && i + 1 < page.size() &&
        (page[i + 1] == '\n' || page[i + 1] == '\r') && page[i + 1] != c) {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(c);
    }
  }
}

// Words of `text` on lines of at most `width` characters, every line after
// the first indented by `indent` blanks.
void append_wrapped(std::string& out, std::string_view text, std::size_t indent,
                    std::size_t width) {
  std::size_t column = indent;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    // The skipped blank does not exist after the last word, and remove_prefix must not go past the
    // end.
    text.remove_prefix(std::min(end + 1, text.size()));
    // The 1 is the joining blank. With width 79 and column 70, a word of 8 characters still fits
    // and one of 9 moves down. A word too long for any line is not split.
    if (!first && column + 1 + word.size() > width) {
      out.push_back('\n');
      out.append(indent, ' ');
      column = indent;
    } else if (!first) {
      out.push_back(' ');
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  out.push_back('\n');
}

}  // namespace

std::span<const exit_code_row> exit_code_table() { return exit_rows; }

std::string help_text() {
  constexpr std::size_t width = 79;
  std::string out = program_text;
  out += ": echomail traffic reports for IMAIL FidoNet systems\n";
  out += separator_line;
  out += "\n";
  append_page(out, usage_page1);
  append_page(out, usage_page2);

  out += "\n        long options:\n";
  for (const long_option_row& row : long_option_table()) {
    if (row.help.empty()) continue;
    std::string name = "--";
    name += row.name;
    if (row.help.front() == '=') {
      // The value's form is the first word of the help.
      const std::size_t blank = row.help.find(' ');
      name += row.help.substr(0, blank);
      // The help must have a blank after the value's form, because substr throws when find
      // returned npos.
      std::string_view rest = row.help.substr(blank);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      out += name;
      out.push_back('\n');
      out.append(22, ' ');
      append_wrapped(out, rest, 22, width);
      continue;
    }
    // A name of up to 21 characters ends at column 22, where append_wrapped starts counting.
    name.resize(std::max<std::size_t>(name.size() + 1, 22), ' ');
    out += name;
    append_wrapped(out, row.help, 22, width);
  }

  out += "\n        exit codes:\n";
  for (const exit_code_row& row : exit_rows) {
    // Three digits and three blanks make the 6 columns passed as indent.
    out += string_format("%3d   ", row.code);
    append_wrapped(out, row.meaning, 6, width);
  }
  return out;
}

}  // namespace vornel
