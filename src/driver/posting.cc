#include "driver/posting.h"

#include <array>
#include <cstdint>
#include <memory>

#include "driver/hints.h"
#include "driver/pipeline.h"
#include "fidonet/msg_date.h"
#include "fidonet/netmail_writer.h"
#include "fidonet/packet_writer.h"
#include "platform/cp437.h"
#include "platform/dos_path.h"
#include "platform/memory_file.h"
#include "vocab/exit_status.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

std::unique_ptr<platform::file> open_report(platform::system& sys,
                                            const std::string& path,
                                            const std::string* written_text) {
  if (written_text != nullptr)
    return std::make_unique<platform::memory_file>(*written_text);
  int err = 0;
  std::unique_ptr<platform::file> f =
      sys.open(path, platform::open_mode::read, platform::share::shared, &err);
  if (!f) report_error_on_own_line(sys, path, err);
  return f;
}

// The report as FidoNet carries it: CP437 with CR LF line ends (the
// writers turn those into CRs). A UTF-8 report (--charset=utf-8) is read
// whole and converted back, so that its postings are the bytes and parts
// of the same report written in CP437. Null, after the system error
// report, when it cannot be read.
std::unique_ptr<platform::file> as_posted(
    platform::system& sys, const std::string& path,
    std::unique_ptr<platform::file> report, report_charset charset) {
  if (!report || charset == report_charset::cp437) return report;
  std::string utf8;
  std::array<std::uint8_t, 65536> buffer;
  while (std::size_t n = report->read(buffer))
    utf8.append(reinterpret_cast<const char*>(buffer.data()), n);
  const int err = report->error();
  report->close();
  if (err != 0) {
    report_error_on_own_line(sys, path, err);
    return nullptr;
  }
  const std::string cp437 = platform::utf8_to_cp437(utf8);
  std::string text;
  text.reserve(cp437.size() + cp437.size() / 32);
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    if (cp437[i] == '\n' && (i == 0 || cp437[i - 1] != '\r'))
      text.push_back('\r');
    text.push_back(cp437[i]);
  }
  return std::make_unique<platform::memory_file>(text);
}

// The messages of a posted report, from us to `to`.
message_desc report_message(const posting_settings& posting, const char* to) {
  message_desc m;
  m.dest = posting.dest_addr;
  m.orig = posting.orig_addr;
  m.from = program_text;
  m.to = to;
  m.subject = posting.subject;
  m.split_kb = posting.split_kb;
  m.chrs = posting.chrs;
  return m;
}

}  // namespace

int post_report(platform::system& sys, const posting_settings& posting,
                report_charset charset, const imail_config& config,
                progress& prog, const std::string& report_path,
                const std::string* written_text) {
  // One sequence for the run, so that no two serials are alike, under the
  // lock on the IMAIL directory that every run shares.
  msgid_sequence seq;
  seq.lock_dir = imail_directory(sys);
  bool failed = false;
  // The report is opened anew for each posting.
  const auto open_posted = [&] {
    return as_posted(sys, report_path,
                     open_report(sys, report_path, written_text), charset);
  };
  if (posting.post_netmail) {
    std::unique_ptr<platform::file> report = open_posted();
    if (!report) {
      failed = true;
    } else {
      const netmail_flags flags = netmail_attributes(posting.attrib_letters);
      message_desc message = report_message(posting, netmail_to_name);
      message.attribute = flags.attribute;
      message.flags_text = flags.flags_text;
      const int rc = write_netmail(
          sys, prog, seq, *report,
          platform::dos_to_posix(config.netmail_dir(), sys), message);
      if (rc != netmail_ok) {
        failed = true;
        hint_missing_drive(sys, config.netmail_dir());
      }
      sys.console().write(" ");
      report->close();
    }
  }
  if (!posting.pkt_area.empty()) {
    std::unique_ptr<platform::file> report = open_posted();
    if (!report) {
      failed = true;
    } else {
      std::unique_ptr<packet> pkt = create_packet(
          sys, platform::dos_to_posix(config.outbound_packet_dir(), sys),
          posting.dest_addr, posting.orig_addr);
      bool posted = false;
      if (pkt) {
        message_desc message = report_message(posting, echomail_to_name);
        message.area_tag = posting.pkt_area;
        message.origin_text = posting.origin_text;
        write_echomail(sys, prog, seq, *report, *pkt, message);
        posted = close_packet(sys, *pkt);
        sys.console().write(" ");
      }
      if (!posted) {
        failed = true;
        hint_missing_drive(sys, config.outbound_packet_dir());
      }
      report->close();
    }
  }
  return failed ? exit_posting_failed : exit_ok;
}

}  // namespace vornel
