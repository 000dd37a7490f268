#include "driver/addresses.h"

#include "fidonet/fido_addr.h"

namespace vornel {
namespace {

// The leading decimal integer of `text` after optional blanks and sign, as
// atoi reads it (clamped instead of overflowing); none gives 0.
long leading_integer(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (v < 1000000000L) v = v * 10 + (text[i] - '0');
  return negative ? -v : v;
}

}  // namespace

address_warnings resolve_addresses(report_opts& opts,
                                   const imail_config& config) {
  address_warnings w;
  const fido_addr main = config.main_addr();

  if (!opts.link_text.empty()) {
    if (auto a = parse_fido_addr(opts.link_text)) {
      opts.link_addr = *a;
    } else {
      w.link = true;
      opts.link_text.clear();
    }
  }

  if (!opts.dest_text.empty()) {
    if (auto a = parse_fido_addr(opts.dest_text)) {
      opts.dest_addr = *a;
    } else {
      w.destination = true;
      opts.dest_text.clear();
    }
  }
  if (opts.dest_text.empty()) opts.dest_addr = main;

  if (opts.orig_text.empty()) {
    opts.orig_addr = main;
  } else if (opts.orig_text.find_first_of(":/.") != std::string::npos) {
    if (auto a = parse_fido_addr(opts.orig_text)) {
      opts.orig_addr = *a;
    } else {
      w.origin = true;
      opts.orig_addr = main;
    }
  } else {
    long n = leading_integer(opts.orig_text);
    if (n >= 0 && n < static_cast<long>(config_aka_count)) {
      opts.orig_addr = config.aka(static_cast<std::size_t>(n));
    } else {
      w.origin = true;
      opts.orig_text.assign(1, '0');
      opts.orig_addr = main;
    }
  }
  return w;
}

}  // namespace vornel
