/*
 * Judges a run by its settings alone, before anything is changed. Two of the functions answer with
 * the refusal's text, and an empty string lets the run go on. refusal_after_warnings takes it on
 * trust that a warning was drawn, and asks run_writes only when no job is named.
 */
#include "driver/run_checks.h"

namespace vornel {

bool run_writes(const report_opts& opts) {
  return opts.posting.post_netmail || !opts.posting.pkt_area.empty() ||
         (opts.reset.reset_counters && !opts.reset.dry_run) ||
         opts.history.record || tidies_history(opts.history);
}

std::string refusal_after_warnings(const run_request& req) {
  // The job is tested before run_writes, so a job that only reports is refused too.
  if (!req.job.empty())
    return "job " + req.job +
           ": nothing done, as an argument drew the warning above";
  if (run_writes(req.settings))
    return "nothing posted, reset or recorded, as an argument drew the "
           "warning above";
  return "";
}

std::string reset_selection_conflict(const report_opts& opts) {
  if (!opts.reset.reset_counters) return "";
  const selection_settings& s = opts.selection;
  std::string given;
  auto add = [&](bool set, const char* name) {
    if (!set) return;
    if (!given.empty()) given += " ";
    given += name;
  };
  add(!s.tag_pattern.empty(), "-b");
  add(!s.include_groups.empty(), "-ig");
  add(!s.exclude_groups.empty(), "-xg");
  add(!s.include_status.empty(), "-is");
  add(!s.exclude_status.empty(), "-xs");
  add(!s.exclude_types.empty(), "-xt");
  add(!s.link_text.empty(), "-link");
  add(s.only_empty, "-eonly");
  // With both flags set only -eonly is named, so one choice is not listed twice.
  add(s.include_empty && !s.only_empty, "-e");
  if (given.empty()) return "";
  const char* reset = opts.reset.reset_dates ? "-resetalld" : "-resetall";
  return std::string(reset) + " resets the counters of every area; " + given +
         " cannot narrow it, so nothing was reset";
}

}  // namespace vornel
