/*
 * Turns the uplink tables of the configuration file into checked uplinks and sends each its
 * AreaFix request. Loading finds and reads the file, then checks the tables, and passes the first
 * fault back as a message, an empty string meaning success. Sending picks the tags for one uplink,
 * splits them into messages, and either prints each message or stores it as netmail. The password
 * travels as the subject of the stored message, so the printed form replaces it by a note.
 */
#include "driver/areafix_run.h"

#include "driver/long_options.h"
#include "driver/posting.h"
#include "fidonet/msg_date.h"
#include "fidonet/netmail_writer.h"
#include "imail/imail_files.h"
#include "platform/format.h"
#include "platform/memory_file.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

// A part size no request reaches: the writer never splits a message that
// areafix_messages made.
constexpr std::uint16_t whole_message_kb = 0xffff;

std::string uplink_fault(const config_file& file, const config_uplink& u,
                         const char* what) {
  return file.path + ":" + std::to_string(u.line) + ": uplink: " + what;
}

}  // namespace

// Stops at the first fault, and `out` then still holds the uplinks accepted before it. A caller
// must look at the returned message before using the list.
std::string areafix_uplinks(const config_file& file,
                            std::vector<areafix_uplink>& out) {
  out.clear();
  for (const config_uplink& u : file.uplinks) {
    // The parser ignores what follows a valid start, so the address is written back in the two
    // forms of fido_addr_text and one must equal the text given. Zone 0 is refused even when it is
    // spelled correctly.
    const std::optional<fido_addr> addr = parse_fido_addr(u.address);
    // The whole text must be the address: "2:246/1x" is a typing error.
    if (!addr || addr->zone == 0 ||
        (u.address != fido_addr_text(*addr, point_part::when_set) &&
         u.address != fido_addr_text(*addr)))
      return uplink_fault(file, u, "address is no FidoNet address");
    if (u.password.empty())
      return uplink_fault(file, u, "password missing (the robot needs it)");
    // The example configuration's placeholder is no password of a link.
    if (u.password == "CHANGE-ME")
      return uplink_fault(file, u,
                          "password is the example's placeholder CHANGE-ME");
    // The subject field holds 71 characters: a longer password would be
    // cut, and refused.
    if (u.password.size() > 71)
      return uplink_fault(file, u, "password longer than 71 characters");
    if (u.areafix.empty()) return uplink_fault(file, u, "areafix name empty");
    out.push_back({*addr, u.areafix, u.password, u.exclude});
  }
  return "";
}

std::string load_areafix_uplinks(platform::system& sys,
                                 const std::string& asked,
                                 std::vector<areafix_uplink>& out) {
  const std::string path = find_config_path(sys, asked);
  if (path.empty())
    return "--areafix takes the uplinks from the configuration file "
           "(vornel.toml, [[uplink]] tables); there is none";
  // The loader is given the names of the long options and whether each takes a value, drawn from
  // the table itself, so a new option needs no second list here.
  std::vector<config_option> options;
  for (const long_option_row& row : long_option_table())
    options.push_back({row.name, row.takes_value});
  config_file file;
  if (std::string e = load_config(sys, path, options, file); !e.empty())
    return e;
  if (std::string e = areafix_uplinks(file, out); !e.empty()) return e;
  // A file without any uplink table passes the checks above, because there was nothing to check;
  // for --areafix that is still an error.
  if (out.empty()) return path + ": no [[uplink]] table for --areafix";
  return "";
}

std::string areafix_dry_run_text(const areafix_uplink& up,
                                 const fido_addr& orig, const std::string& text,
                                 std::size_t part, std::size_t parts) {
  std::string out = "AreaFix request to " + up.robot + " at " +
                    fido_addr_text(up.addr, point_part::when_set) + " from " +
                    netmail_to_name + " at " +
                    fido_addr_text(orig, point_part::when_set);
  // The part numbers appear only when a request was split; `part` counts from 1.
  if (parts > 1)
    out += ", message " + std::to_string(part) + " of " + std::to_string(parts);
  out += "\nSubject: (the uplink's password, not shown)\n";
  // Dropping the CRs leaves LF as the line end, and the LF added on return puts a blank line
  // between one message and the next.
  for (char c : text)
    if (c != '\r') out.push_back(c);
  return out + "\n";
}

int send_areafix_requests(platform::system& sys, progress& prog,
                          const std::string& netmail_dir,
                          const std::vector<areafix_area>& dead,
                          const areafix_plan& settings, std::time_t now) {
  platform::console& con = sys.console();
  // One sequence serves every message to every uplink of this call, so it must not move into the
  // loops.
  msgid_sequence seq;
  seq.lock_dir = imail_directory(sys);
  const netmail_flags flags = netmail_attributes(settings.attrib_letters);
  bool failed = false;
  for (const areafix_uplink& up : settings.uplinks) {
    const std::string where = fido_addr_text(up.addr, point_part::when_set);
    const std::vector<std::string> tags =
        areafix_tags(dead, up, settings.grace_days, now);
    // An uplink with nothing to drop gets a line on the console and no message, and it does not
    // count as a failure.
    if (tags.empty()) {
      con.write(
          string_format("\n\rno AreaFix request for %s: no dead area to drop",
                        where.c_str()));
      continue;
    }
    const std::vector<std::string> messages =
        areafix_messages(tags, settings.split_kb);
    con.write(string_format("\n\rAreaFix request for %s: %zu area%s",
                            where.c_str(), tags.size(),
                            tags.size() == 1 ? "" : "s"));
    for (std::size_t i = 0; i < messages.size(); ++i) {
      // A dry run leaves the round here, before anything that could write to the netmail
      // directory.
      if (settings.dry_run) {
        sys.out(areafix_dry_run_text(up, settings.orig, messages[i], i + 1,
                                     messages.size()));
        continue;
      }
      platform::memory_file text(messages[i]);
      message_desc desc;
      desc.dest = up.addr;
      desc.orig = settings.orig;
      desc.from = netmail_to_name;
      desc.to = up.robot;
      desc.subject = up.password;
      // The robot compares the subject with its password, so it has to arrive unchanged,
      // underscores included.
      desc.subject_as_is = true;
      desc.attribute = flags.attribute;
      desc.split_kb = whole_message_kb;
      desc.chrs = settings.chrs;
      desc.flags_text = flags.flags_text;
      const int rc = write_netmail(sys, prog, seq, text, netmail_dir, desc);
      con.write(" ");
      if (rc != netmail_ok) {
        failed = true;
        // Leaves only the loop over this uplink's messages. `failed` is never reset, so a later
        // success does not hide the failure in the exit status.
        break;  // the next message would fail alike; the next uplink is tried
      }
    }
  }
  return failed ? exit_posting_failed : exit_ok;
}

}  // namespace vornel
