#include "driver/posting.h"

#include <memory>

#include "driver/pipeline.h"
#include "fidonet/msg_date.h"
#include "fidonet/netmail_writer.h"
#include "fidonet/packet_writer.h"
#include "platform/dos_path.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

std::unique_ptr<platform::file> open_report(platform::system& sys,
                                            const std::string& path) {
  int err = 0;
  std::unique_ptr<platform::file> f =
      sys.open(path, platform::open_mode::read, platform::share::shared, &err);
  if (!f) sys.error_report(path, err);
  return f;
}

}  // namespace

void post_report(platform::system& sys, const report_opts& opts,
                 const imail_config& config, progress& prog,
                 const std::string& report_path) {
  // One sequence for the run, so that no two serials are alike, under the
  // lock on the IMAIL directory that every run shares.
  msgid_sequence seq;
  seq.lock_dir = imail_directory(sys);
  if (opts.post_netmail) {
    if (std::unique_ptr<platform::file> report =
            open_report(sys, report_path)) {
      netmail_flags flags = netmail_attributes(opts.attrib_letters);
      write_netmail(sys, prog, seq, *report,
                    platform::dos_to_posix(config.netmail_dir(), sys),
                    opts.dest_addr, opts.orig_addr, program_text,
                    netmail_to_name, opts.subject, flags.attribute,
                    opts.split_kb, flags.flags_text);
      sys.console().write(" ");
      report->close();
    }
  }
  if (!opts.pkt_area.empty()) {
    if (std::unique_ptr<platform::file> report =
            open_report(sys, report_path)) {
      std::unique_ptr<packet> pkt = create_packet(
          sys, platform::dos_to_posix(config.outbound_packet_dir(), sys),
          opts.dest_addr, opts.orig_addr);
      if (pkt) {
        write_echomail(sys, prog, seq, *report, *pkt, opts.dest_addr,
                       opts.orig_addr, program_text, echomail_to_name,
                       opts.subject, 0, opts.pkt_area, opts.split_kb,
                       opts.origin_text);
        close_packet(sys, *pkt);
        sys.console().write(" ");
      }
      report->close();
    }
  }
}

}  // namespace vornel
