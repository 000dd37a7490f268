#include "driver/addresses.h"

#include "vocab/fido_addr.h"

namespace vornel {
namespace {

// The value of the decimal digits at the start of `text` (clamped instead
// of overflowing); a text that does not begin with a digit gives 0.
long leading_digits(std::string_view text) {
  long v = 0;
  for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9';
       ++i)
    if (v < 1000000000L) v = v * 10 + (text[i] - '0');
  return v;
}

}  // namespace

address_warnings resolve_addresses(report_opts& opts,
                                   const imail_config& config) {
  address_warnings w;
  const fido_addr main = config.main_addr();

  if (!opts.selection.link_text.empty()) {
    if (auto a = parse_fido_addr(opts.selection.link_text)) {
      opts.selection.link_addr = *a;
    } else {
      w.link = true;
      opts.selection.link_text.clear();
    }
  }

  if (!opts.posting.dest_text.empty()) {
    if (auto a = parse_fido_addr(opts.posting.dest_text)) {
      opts.posting.dest_addr = *a;
    } else {
      w.destination = true;
      opts.posting.dest_text.clear();
    }
  }
  if (opts.posting.dest_text.empty()) opts.posting.dest_addr = main;

  if (opts.posting.orig_text.empty()) {
    opts.posting.orig_addr = main;
  } else if (opts.posting.orig_text.find_first_of(":/.") != std::string::npos) {
    if (auto a = parse_fido_addr(opts.posting.orig_text)) {
      opts.posting.orig_addr = *a;
    } else {
      w.origin = true;
      opts.posting.orig_addr = main;
    }
  } else {
    // An AKA number beyond the table, or naming a slot that holds no
    // address (all zero), gives the main address: a message from 0:0/0.0
    // would be lost.
    const long n = leading_digits(opts.posting.orig_text);
    const bool in_table = n < static_cast<long>(config_aka_count);
    const fido_addr aka =
        in_table ? config.aka(static_cast<std::size_t>(n)) : fido_addr{};
    if (in_table && aka != fido_addr{}) {
      opts.posting.orig_addr = aka;
    } else {
      w.origin = true;
      opts.posting.orig_text.assign(1, '0');
      opts.posting.orig_addr = main;
    }
  }
  return w;
}

}  // namespace vornel
