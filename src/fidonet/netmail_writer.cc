/*
 * Posts a report as netmail, one stored message file per part. For each part write_netmail picks
 * the next number from a scan of the directory, lays out the 190-byte header, and writes the
 * kludge lines and the part's text to a staged file. The file gets its numbered name only when it
 * is complete. Until then the number is a guess, so a name taken meanwhile leads to another try
 * with a higher one. The place in the report and the time of the last MSGID carry over from part
 * to part.
 */
#include "fidonet/netmail_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "fidonet/report_parts.h"
#include "fidonet/staged_file.h"
#include "platform/ascii.h"
#include "platform/coding.h"
#include "platform/dos_path.h"
#include "platform/format.h"

namespace vornel {
namespace {

constexpr char creating_netmail_text[] = "\n\rcreating netmail ";
constexpr char lower_name_format[] = "%llu.msg";
constexpr char upper_name_format[] = "%llu.MSG";
constexpr std::uint64_t first_message_number = 2;
constexpr char intl_format[] = "\x01INTL %u:%u/%u %u:%u/%u\r";
// The literal is split after \x01 because F is a hex digit and would be read as part of the
// escape.
constexpr char fmpt_format[] =
    "\x01"
    "FMPT %u\r";
constexpr char topt_format[] = "\x01TOPT %u\r";
constexpr char tear_line_text[] = "\r\r--- \r";
constexpr char flags_start[] =
    "\x01"
    "FLAGS";

// Tries of a message number before giving up on a directory whose names
// keep being taken.
constexpr int number_tries = 1000;

bool is_msg_name(const std::string& name) {
  constexpr std::string_view ext = ".msg";
  if (name.size() < ext.size()) return false;
  return equal_ignoring_case(
      std::string_view(name).substr(name.size() - ext.size()), ext);
}

// Reads the digits a name begins with: "12.msg" gives 12, "readme.msg" gives 0. The value stops at
// 4294967295, so a long row of digits cannot overflow and the caller can still add 1.
std::uint64_t leading_number(const std::string& name) {
  constexpr std::uint64_t cap = 0xFFFFFFFFu;
  std::uint64_t n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    n = std::min(cap, n * 10 + static_cast<std::uint64_t>(c - '0'));
  }
  return n;
}

std::string message_path(const std::string& dir, const message_name& name) {
  return platform::join_path(
      dir,
      string_format(name.upper_case ? upper_name_format : lower_name_format,
                    static_cast<unsigned long long>(name.number)));
}

std::array<std::uint8_t, stored_message_header_size> build_header(
    std::string_view from, std::string_view to, const std::string& subject,
    const std::string& date, const fido_addr& dest, const fido_addr& orig,
    std::uint16_t attribute) {
  std::array<std::uint8_t, stored_message_header_size> h{};
  std::uint8_t* p = h.data();
  // Text fields keep at least one NUL.
  auto text = [&](std::size_t offset, std::size_t width, std::string_view s) {
    // One byte less than the width is used: up to 71 characters of a subject, and just the 19 of a
    // date.
    put_fixed_string(p + offset, width - 1,
                     std::string(s.substr(0, std::min(s.size(), width - 1))));
  };
  text(smh_from_offset, smh_from_width, from);
  text(smh_to_offset, smh_to_width, to);
  text(smh_subject_offset, smh_subject_width, subject);
  text(smh_date_offset, smh_date_width, date);
  put_le16(p + smh_times_read_offset, 0);
  put_le16(p + smh_dest_node_offset, dest.node);
  put_le16(p + smh_orig_node_offset, orig.node);
  put_le16(p + smh_cost_offset, 0);
  // The net pair has the origin first, unlike the node, zone and point pairs.
  put_le16(p + smh_orig_net_offset, orig.net);
  put_le16(p + smh_dest_net_offset, dest.net);
  put_le16(p + smh_dest_zone_offset, dest.zone);
  put_le16(p + smh_orig_zone_offset, orig.zone);
  put_le16(p + smh_dest_point_offset, dest.point);
  put_le16(p + smh_orig_point_offset, orig.point);
  put_le16(p + smh_reply_to_offset, 0);
  put_le16(p + smh_attribute_offset, attribute);
  put_le16(p + smh_next_reply_offset, 0);
  return h;
}

int unable_to_write(platform::system& sys, const std::string& path, int err) {
  sys.console().write(unable_to_write_text(path, err));
  return netmail_unable_to_write;
}

}  // namespace

netmail_flags netmail_attributes(std::string_view letters) {
  auto has = [&](char letter) {
    return std::any_of(letters.begin(), letters.end(),
                       [&](char c) { return ascii_lower(c) == letter; });
  };
  netmail_flags f;
  f.attribute = msg_private | msg_local;
  f.flags_text = flags_start;
  if (has('c')) f.attribute |= msg_crash;
  if (has('k')) f.attribute |= msg_kill_sent;
  if (has('h')) f.attribute |= msg_hold;
  if (has('d')) f.flags_text += " DIR";
  if (has('i')) f.flags_text += " IMM";
  // With neither d nor i the bare start is dropped, since write_netmail writes a line for a text
  // that is not empty.
  if (f.flags_text == flags_start) f.flags_text.clear();
  return f;
}

message_name next_message_name(platform::system& sys, const std::string& dir) {
  std::uint64_t highest = 0;
  int lower = 0, upper = 0;
  for (const std::string& name : sys.list_files(dir)) {
    if (!is_msg_name(name)) continue;
    highest = std::max(highest, leading_number(name));
    // A name such as "5.Msg" has raised the number above but counts for neither letter case here.
    std::string_view ext = std::string_view(name).substr(name.size() - 4);
    if (ext == ".msg") ++lower;
    if (ext == ".MSG") ++upper;
  }
  return {std::max(highest + 1, first_message_number), upper > lower};
}

int write_netmail(platform::system& sys, progress& prog, msgid_sequence& seq,
                  platform::file& report, const std::string& netmail_dir,
                  const message_desc& message) {
  const fido_addr& dest = message.dest;
  const fido_addr& orig = message.orig;
  const std::string_view from = message.from;
  const std::string_view to = message.to;
  const std::string_view subject = message.subject;
  const std::uint16_t attribute = message.attribute;
  const std::uint16_t split_kb = message.split_kb;
  const std::string_view flags_text = message.flags_text;
  const bool chrs = message.chrs;
  const bool subject_as_is = message.subject_as_is;
  std::string subject_text(subject);
  if (!subject_as_is)
    std::replace(subject_text.begin(), subject_text.end(), '_', ' ');
  sys.console().write(creating_netmail_text);

  // Made once, outside the loop, because it keeps the place in the report and the part number
  // between messages.
  report_parts parts(report, split_kb, netmail_chunk_length, prog,
                     netmail_spinner_interval);
  bool report_done = false;
  while (!report_done) {
    const std::uint16_t part = parts.part();
    platform::clock_reading now = sys.now();
    std::string date = format_fido_date(sys.local_time(now.seconds));
    message_name name = next_message_name(sys, netmail_dir);
    std::string path = message_path(netmail_dir, name);

    int err = 0;
    // The text goes to a file without a message number, so a failure halfway leaves no numbered
    // message cut short.
    std::unique_ptr<staged_file> msg =
        staged_file::create(sys, netmail_dir, &err);
    if (!msg) return unable_to_write(sys, path, err);

    std::string part_subject = subject_text;
    if (part >= 2) append_format(part_subject, part_suffix_format, part);
    auto header =
        build_header(from, to, part_subject, date, dest, orig, attribute);
    platform::file& out = msg->out();
    out.write(std::span<const std::uint8_t>(header));

    std::string text;
    // INTL has the destination first and no points; those follow in FMPT and TOPT when not 0. From
    // 2:246/100.7 to 1:2/3.4 gives "INTL 1:2/3 2:246/100", "FMPT 7" and "TOPT 4".
    append_format(text, intl_format, dest.zone, dest.net, dest.node, orig.zone,
                  orig.net, orig.node);
    if (orig.point != 0) append_format(text, fmpt_format, orig.point);
    if (dest.point != 0) append_format(text, topt_format, dest.point);
    if (!flags_text.empty()) {
      text.append(flags_text);
      text.push_back('\r');
    }
    append_msgid_and_pid(text, sys, seq, orig, chrs);
    if (part >= 2) text.append(continued_from_text);
    out.write(text);

    report_done = parts.copy_part(out);
    out.write(tear_line_text);
    // The length is given because a view made from the literal alone would end before the NUL and
    // be empty.
    out.write(std::string_view("\0", 1));
    // The results of the writes above are not looked at; an error must show here, before the
    // message gets its number.
    if (!msg->finish()) return unable_to_write(sys, path, msg->error());

    // Another program may take the number meanwhile: then the next free
    // one is used, never an existing file replaced.
    int tries = 0;
    for (;;) {
      err = msg->publish(path);
      if (err == 0) break;
      if (err != EEXIST || ++tries == number_tries)
        return unable_to_write(sys, path, err);
      const message_name now_next = next_message_name(sys, netmail_dir);
      // The number grows even if the scan does not list what holds the name, such as a directory
      // called "77.MSG". If 2 is refused and the scan now proposes 6, 6 is tried; if it still
      // proposes 2, 3 is. The letter case stays as first chosen.
      name.number = std::max(name.number + 1, now_next.number);
      path = message_path(netmail_dir, name);
    }
  }
  return netmail_ok;
}

}  // namespace vornel
