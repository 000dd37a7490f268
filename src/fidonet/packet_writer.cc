/*
 * Builds an echomail packet in three calls that must come in order: create_packet picks a name and
 * writes the packet header, write_echomail appends one packed message per report part, and
 * close_packet adds the end mark and publishes the file. The packet object carries the state
 * between them: the staged file, its directory and the two time values that names are made from.
 * The bytes go to the staged file first, so a .PKT name appears only at publishing. Failed writes
 * come to light in close_packet, not in the calls that made them.
 */
#include "fidonet/packet_writer.h"

#include <algorithm>
#include <cerrno>

#include "fidonet/report_parts.h"
#include "platform/ascii.h"
#include "platform/coding.h"
#include "platform/dos_path.h"
#include "platform/format.h"

namespace vornel {
namespace {

constexpr char creating_pkt_text[] = "\n\rcreating pkt ";
constexpr char no_packet_name_format[] =
    "\n\rno free packet name in %s, echomail not posted ";
// No padding: 0x6553f100 gives "6553f100.PKT", while a value below 0x10000000 would give fewer
// than eight digits.
constexpr char packet_name_format[] = "%lx.PKT";
constexpr char area_format[] = "AREA:%s\r";
constexpr char tear_line_text[] = "--- \r";
constexpr char origin_format[] = " * Origin: %s (%u:%u/%u.%u)\r";
constexpr char seen_by_format[] = "SEEN-BY: %u/%u\r";
constexpr char path_format[] = "\x01PATH: %u/%u\r";
// The subject gets the part suffix only when shorter than this.
constexpr std::size_t part_suffix_subject_limit = 58;

// The NUL is the field's only delimiter, so a NUL inside `s` would end the field early for a
// reader.
void put_text(std::string& out, std::string_view s) {
  out.append(s);
  out.push_back('\0');
}

// Holds only net and node of both addresses. The zones travel in the packet header, and the
// sender's zone and point also in the origin line.
std::string packed_message_header(const fido_addr& dest, const fido_addr& orig,
                                  std::uint16_t attribute,
                                  const std::string& date) {
  std::array<std::uint8_t, packed_message_header_size> h{};
  std::uint8_t* p = h.data();
  put_le16(p + pmh_type_offset, packed_message_type);
  put_le16(p + pmh_orig_node_offset, orig.node);
  put_le16(p + pmh_dest_node_offset, dest.node);
  put_le16(p + pmh_orig_net_offset, orig.net);
  put_le16(p + pmh_dest_net_offset, dest.net);
  put_le16(p + pmh_attribute_offset, attribute);
  put_le16(p + pmh_cost_offset, 0);
  // Passing 19 of the 20 bytes keeps the last one zero as terminator; a date such as "05 Jan 24
  // 01:02:03" is exactly 19 characters.
  put_fixed_string(p + pmh_date_offset, pmh_date_width - 1, date);
  return std::string(h.begin(), h.end());
}

std::string packet_path(const packet& pkt) {
  return platform::join_path(pkt.dir, packet_name(pkt.name_value));
}

}  // namespace

std::array<std::uint8_t, packet_header_size> build_packet_header(
    const std::tm& local, const fido_addr& dest, const fido_addr& orig) {
  std::array<std::uint8_t, packet_header_size> h{};
  std::uint8_t* p = h.data();
  auto u16 = [](int v) { return static_cast<std::uint16_t>(v); };
  put_le16(p + pkh_orig_node_offset, orig.node);
  put_le16(p + pkh_dest_node_offset, dest.node);
  // The year is stored in full but the month stays zero-based as in std::tm: January 2024 is
  // written as 2024 and 0.
  put_le16(p + pkh_year_offset, u16(local.tm_year + 1900));
  put_le16(p + pkh_month_offset, u16(local.tm_mon));
  put_le16(p + pkh_day_offset, u16(local.tm_mday));
  put_le16(p + pkh_hour_offset, u16(local.tm_hour));
  put_le16(p + pkh_minute_offset, u16(local.tm_min));
  put_le16(p + pkh_second_offset, u16(local.tm_sec));
  put_le16(p + pkh_baud_offset, 0);
  put_le16(p + pkh_packet_type_offset, packet_type_2);
  put_le16(p + pkh_orig_net_offset, orig.net);
  put_le16(p + pkh_dest_net_offset, dest.net);
  p[pkh_product_low_offset] = product_code_low;
  p[pkh_major_revision_offset] = major_revision;
  // Password: eight zero bytes, left as zero-filled.
  put_le16(p + pkh_orig_zone_old_offset, 0);
  put_le16(p + pkh_dest_zone_old_offset, 0);
  put_le16(p + pkh_filler_offset, 0);
  // The same word with its bytes exchanged: 00 01 here against 01 00 at pkh_capability_offset.
  // Change both constants together.
  put_le16(p + pkh_capability_swapped_offset, capability_word_swapped);
  p[pkh_product_high_offset] = product_code_high;
  p[pkh_minor_revision_offset] = minor_revision;
  put_le16(p + pkh_capability_offset, capability_word);
  put_le16(p + pkh_orig_zone_offset, orig.zone);
  put_le16(p + pkh_dest_zone_offset, dest.zone);
  put_le16(p + pkh_orig_point_offset, orig.point);
  put_le16(p + pkh_dest_point_offset, dest.point);
  // Product data: four zero bytes.
  return h;
}

std::string packet_name(std::uint32_t time_value) {
  return string_format(packet_name_format,
                       static_cast<unsigned long>(time_value));
}

std::unique_ptr<packet> create_packet(platform::system& sys,
                                      const std::string& dir,
                                      const fido_addr& dest,
                                      const fido_addr& orig) {
  platform::clock_reading now = sys.now();
  auto pkt = std::make_unique<packet>();
  pkt->dir = dir;
  pkt->time_value = static_cast<std::uint32_t>(now.seconds);
  unsigned k = 0;
  for (; k < packet_name_tries; ++k) {
    pkt->name_value = pkt->time_value + k;
    // Only a first choice: the name is not reserved, so close_packet has to cope with its being
    // taken later.
    if (!sys.exists(packet_path(*pkt))) break;
  }
  if (k == packet_name_tries) {
    sys.console().write(string_format(no_packet_name_format, dir.c_str()));
    return nullptr;
  }
  int err = 0;
  pkt->file = staged_file::create(sys, dir, &err);
  if (!pkt->file) {
    // Said on the console, so that echomail is never lost unnoticed.
    sys.console().write(unable_to_write_text(packet_path(*pkt), err));
    return nullptr;
  }
  sys.console().write(creating_pkt_text);
  // Uses the clock reading that the name started from. When later names are tried the header time
  // does not move with them.
  auto header = build_packet_header(sys.local_time(now.seconds), dest, orig);
  pkt->file->out().write(std::span<const std::uint8_t>(header));
  return pkt;
}

// The 0 returned does not mean that the bytes reached the disk; only close_packet tells that.
int write_echomail(platform::system& sys, progress& prog, msgid_sequence& seq,
                   platform::file& report, packet& pkt,
                   const message_desc& message) {
  const fido_addr& dest = message.dest;
  const fido_addr& orig = message.orig;
  const std::string_view from = message.from;
  const std::string_view to = message.to;
  const std::string_view subject = message.subject;
  const std::uint16_t attribute = message.attribute;
  const std::string_view area_tag = message.area_tag;
  const std::uint16_t split_kb = message.split_kb;
  const std::string_view origin_text = message.origin_text;
  const bool chrs = message.chrs;
  std::string subject_text(subject);
  std::replace(subject_text.begin(), subject_text.end(), '_', ' ');
  std::string origin(origin_text);
  std::replace(origin.begin(), origin.end(), '_', ' ');
  // The tag is only upper-cased. Its underscores stay, unlike those of subject and origin:
  // "local.Stats_1" becomes "LOCAL.STATS_1".
  const std::string area = ascii_upper(area_tag);

  platform::file& out = pkt.file->out();
  report_parts parts(report, split_kb, echomail_chunk_length, prog,
                     echomail_spinner_interval);
  bool report_done = false;
  // The body runs at least once, so an empty report still yields a message.
  while (!report_done) {
    const std::uint16_t part = parts.part();
    platform::clock_reading now = sys.now();
    std::string date = format_fido_date(sys.local_time(now.seconds));

    std::string text = packed_message_header(dest, orig, attribute, date);
    put_text(text, to);
    put_text(text, from);
    std::string part_subject = subject_text;
    // A 57-character subject grows to 66 with " [part 2]"; one of 58 stays the same in all parts,
    // and only the continuation text then tells them apart.
    if (part >= 2 && subject_text.size() < part_suffix_subject_limit)
      append_format(part_subject, part_suffix_format, part);
    put_text(text, part_subject);
    append_format(text, area_format, area.c_str());
    append_msgid_and_pid(text, sys, seq, orig, chrs);
    if (part >= 2) text.append(continued_from_text);
    // The message text is still open here, without its NUL: copy_part appends the report to it and
    // the trailer closes it.
    out.write(text);

    report_done = parts.copy_part(out);
    std::string trailer = tear_line_text;
    append_format(trailer, origin_format, origin.c_str(), orig.zone, orig.net,
                  orig.node, orig.point);
    append_format(trailer, seen_by_format, orig.net, orig.node);
    append_format(trailer, path_format, orig.net, orig.node);
    trailer.push_back('\0');
    out.write(trailer);
    out.flush();
  }
  return 0;
}

bool close_packet(platform::system& sys, packet& pkt) {
  // Every write so far appended, so the file ends here.
  pkt.file->out().write(std::string_view("\0\0", 2));
  if (!pkt.file->finish()) {
    sys.console().write(
        unable_to_write_text(packet_path(pkt), pkt.file->error()));
    return false;
  }
  // Another run may have taken the name since create_packet: the next
  // free time value is used, never an existing packet replaced.
  for (;;) {
    int err = pkt.file->publish(packet_path(pkt));
    if (err == 0) return true;
    if (err != EEXIST) {
      sys.console().write(unable_to_write_text(packet_path(pkt), err));
      return false;
    }
    // Counts from time_value, so names that create_packet skipped use up the same 256 tries.
    // Starting at 6553f100, the last name tried is 6553f1ff: 255 + 1 reaches the limit. Unsigned
    // subtraction keeps the count right even if the value wrapped past zero.
    if (pkt.name_value - pkt.time_value + 1 >= packet_name_tries) {
      pkt.file->discard();
      sys.console().write(
          string_format(no_packet_name_format, pkt.dir.c_str()));
      return false;
    }
    ++pkt.name_value;
  }
}

}  // namespace vornel
