// mkimail: turns a readable description of an IMAIL system into the three
// files "imail.cf", "imail.ar" and "imail.gr".
//
//   mkimail <description> <directory>
//
// The description is line-oriented; "#" starts a comment. Sections:
//   config                     followed by: version N | aka I Z:N/N.P |
//                              netmail DIR | packets DIR | preferred-packets
//                              DIR
//   groups                     followed by: N description text
//   area TAG                   followed by: group N | type KIND-or-0xNN |
//                              status WORD... | msgs 8 numbers | bytes 8
//                              numbers | since YYYY-MM-DD HH:MM | last
//                              YYYY-MM-DD HH:MM | links Z:N/N.P ...
// KIND is fido, squish, hudson, jam or passthrough (echomail kind 8);
// status words: active, inactive, never, auto-added, unlinked, hidden,
// fwd-pending, deadlinked. Times are UTC.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imail/builder.h"
#include "vocab/fido_addr.h"

namespace {

using vornel::area_spec;
using vornel::config_spec;

// Being noreturn, it lets callers go straight on to use a value they have just checked. The output
// files are written only after the whole description is read, so a bad line ends the run before
// any of them is touched.
[[noreturn]] void fail(int line, const std::string& what) {
  std::cerr << "mkimail: line " << line << ": " << what << "\n";
  std::exit(2);
}

// Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0, so "0x1F" is 31 and "010" is
// 8. The limit max is inclusive, which lets callers narrow the result to a smaller type without
// losing bits.
unsigned long number(int line, const std::string& s, unsigned long max) {
  char* end = nullptr;
  // strtoul sets errno on overflow but doesn't clear it on success, so an older error would look
  // like a bad number.
  errno = 0;
  unsigned long v = std::strtoul(s.c_str(), &end, 0);
  // An empty string also leaves end at the terminator, so it needs its own test; the test of *end
  // rejects trailing text as in "12x".
  if (s.empty() || *end != '\0' || errno != 0 || v > max)
    fail(line, "bad number '" + s + "'");
  return v;
}

vornel::fido_addr address(int line, const std::string& s) {
  auto a = vornel::parse_fido_addr(s);
  // fail() doesn't return, so the dereference below is reached only with a parsed address.
  if (!a) fail(line, "bad address '" + s + "'");
  return *a;
}

// The fields are taken as UTC by timegm, so the result doesn't depend on the time zone of the
// machine. Seconds stay 0 from the initialisation.
std::uint32_t timestamp(int line, const std::string& date,
                        const std::string& time) {
  std::tm tm{};
  if (std::sscanf(date.c_str(), "%d-%d-%d", &tm.tm_year, &tm.tm_mon,
                  &tm.tm_mday) != 3 ||
      std::sscanf(time.c_str(), "%d:%d", &tm.tm_hour, &tm.tm_min) != 2)
    fail(line, "bad time '" + date + " " + time + "'");
  // tm counts years from 1900 and months from 0: 1995-03-07 becomes year 95 and month 2.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<std::uint32_t>(timegm(&tm));
}

std::uint8_t area_kind(int line, const std::string& s) {
  static const std::map<std::string, std::uint8_t> kinds = {
      {"fido", 0x81},
      {"squish", 0x82},
      {"hudson", 0x83},
      {"jam", 0x84},
      {"passthrough", 0x8F}};
  auto it = kinds.find(s);
  if (it != kinds.end()) return it->second;
  // A word missing from the table is read as a number from 0 to 255, so "0x84" gives the same
  // value as "jam", and a misspelt name is reported as a bad number.
  return static_cast<std::uint8_t>(number(line, s, 255));
}

// Words apply from left to right: "active inactive" ends with the active bit clear, "inactive
// active" with it set.
void set_status(int line, area_spec& a, const std::vector<std::string>& words) {
  // Drops the default bits of area_spec, so status1 holds just what the words of this line set.
  a.status1 = 0;
  for (const std::string& w : words) {
    if (w == "active")
      a.status1 |= vornel::status1_active;
    else if (w == "inactive")
      a.status1 &= static_cast<std::uint8_t>(~vornel::status1_active);
    else if (w == "never")
      a.status1 |= vornel::status1_never_selected;
    else if (w == "auto-added")
      a.status1 |= vornel::status1_auto_added;
    else if (w == "unlinked")
      a.status2 |= vornel::status2_unlinked;
    else if (w == "hidden")
      a.status2 |= vornel::status2_hidden;
    else if (w == "fwd-pending")
      a.status3 |= vornel::status3_fwd_pending;
    else if (w == "deadlinked")
      a.status3 |= vornel::status3_deadlinked;
    else
      fail(line, "unknown status '" + w + "'");
  }
}

// A failed open, write or close leaves the stream in a failed state, so the one test after close()
// covers all three.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()),
            static_cast<std::streamsize>(b.size()));
  // Closing writes out the buffer; testing the stream before this could miss a full disk.
  out.close();
  if (!out) {
    std::cerr << "mkimail: " << path << ": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

}  // namespace

// Reads the whole description into memory, then writes the three files. Returns 2 for wrong usage,
// as fail() does for a bad description, and 1 when a file or directory can't be read or written.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mkimail <description> <directory>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "mkimail: " << argv[1] << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  config_spec config;
  std::vector<std::string> groups;
  std::vector<area_spec> areas;
  // The section stays in force from its header line to the next header.
  enum { none, in_config, in_groups, in_area } section = none;

  std::string text;
  // The line number rises in the loop header, so blank and comment lines, which continue early,
  // are still counted in messages.
  for (int line = 1; std::getline(in, text); ++line) {
    // The cut is made at the first "#" anywhere in the line, so directories and group texts can't
    // contain that character.
    if (auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);
    std::istringstream words(text);
    std::string key;
    if (!(words >> key)) continue;
    std::vector<std::string> rest;
    for (std::string w; words >> w;) rest.push_back(w);
    // Gives the value at index i after the key, or ends the run when the line is too short. The
    // reference points into rest and holds only for the current line.
    auto arg = [&](std::size_t i) -> const std::string& {
      if (i >= rest.size()) fail(line, "missing value after '" + key + "'");
      return rest[i];
    };
    // Puts the words back together with single spaces, so a run of blanks in a directory or
    // description shrinks to one. With no words it gives an empty string.
    auto joined = [&](std::size_t from) {
      std::string s;
      for (std::size_t i = from; i < rest.size(); ++i)
        s += (i > from ? " " : "") + rest[i];
      return s;
    };

    // The three header words are tested before the section switch, so no section can use them as
    // keys. Repeating config or groups goes back to the values gathered so far, while each area
    // line starts a new record.
    if (key == "config") {
      section = in_config;
      continue;
    }
    if (key == "groups") {
      section = in_groups;
      continue;
    }
    if (key == "area") {
      section = in_area;
      areas.push_back(area_spec{});
      areas.back().tag = arg(0);
      continue;
    }
    switch (section) {
      case in_config:
        // The aka index is limited to 0 to 49 by number(), and at() checks it against the
        // container as well.
        if (key == "version")
          config.version = static_cast<std::uint8_t>(number(line, arg(0), 255));
        else if (key == "aka")
          config.akas.at(number(line, arg(0), 49)) = address(line, arg(1));
        else if (key == "netmail")
          config.netmail_dir = joined(0);
        else if (key == "packets")
          config.packet_dir = joined(0);
        else if (key == "preferred-packets")
          config.preferred_packet_dir = joined(0);
        else
          fail(line, "unknown config key '" + key + "'");
        break;
      case in_groups: {
        // In this section the key itself is the group number and the rest of the line is its text.
        std::size_t g = number(line, key, 255);
        // Group g is stored at index g - 1, which would wrap around to a huge index for 0.
        if (g == 0) fail(line, "groups are numbered from 1");
        // Groups may come in any order: if "3 Local" comes first, the vector grows to three
        // entries, the text goes to index 2 and the first two stay empty.
        if (groups.size() < g) groups.resize(g);
        groups[g - 1] = joined(0);
        break;
      }
      case in_area: {
        area_spec& a = areas.back();
        if (key == "group")
          a.group = static_cast<std::uint8_t>(number(line, arg(0), 255));
        else if (key == "type")
          a.type = area_kind(line, arg(0));
        else if (key == "status")
          set_status(line, a, rest);
        else if (key == "msgs" || key == "bytes") {
          // Both keys fill eight counters in the order given. With fewer than eight values arg(k)
          // ends the run at the first missing one; values after the eighth are not read.
          auto& counters = key == "msgs" ? a.msgs : a.bytes;
          for (std::size_t k = 0; k < 8; ++k)
            counters[k] =
                static_cast<std::uint32_t>(number(line, arg(k), 0xFFFFFFFFul));
        } else if (key == "since")
          a.recorded_since = timestamp(line, arg(0), arg(1));
        else if (key == "last")
          a.last_traffic = timestamp(line, arg(0), arg(1));
        else if (key == "links") {
          // Addresses are appended, so several links lines for one area add up.
          for (const std::string& l : rest) a.links.push_back(address(line, l));
        } else
          fail(line, "unknown area key '" + key + "'");
        break;
      }
      case none:
        // Reached when a key comes before the first section header.
        fail(line, "'" + key + "' outside a section");
    }
  }

  const std::string dir = argv[2];
  std::error_code ec;
  // Creates missing parent directories too; a directory that already exists is not an error.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::cerr << "mkimail: " << dir << ": " << ec.message() << "\n";
    return 1;
  }
  // The group file is built from 255 entries however many were described, the others being empty.
  // number() allows no group above 255, so nothing is cut off.
  groups.resize(255);
  // The files are written in this order and && stops at the first failure, leaving those already
  // written in place.
  bool ok = write_file(dir + "/imail.cf", vornel::build_config(config)) &&
            write_file(dir + "/imail.ar", vornel::build_area_file(areas)) &&
            write_file(dir + "/imail.gr", vornel::build_group_file(groups));
  return ok ? 0 : 1;
}
