// Which records of "imail.ar" take part in a report: the selection options
// of report_opts, prepared once, applied to one raw record at a time.
#ifndef VORNEL_SELECT_AREA_FILTER_H_
#define VORNEL_SELECT_AREA_FILTER_H_

#include <array>
#include <string>
#include <vector>

#include "imail/area_loader.h"
#include "imail/area_record.h"
#include "vocab/fido_addr.h"
#include "vocab/report_opts.h"

namespace vornel {

// An option is present when its text is not empty. The letter texts and
// the tag value are upper-case copies; the group texts are split at commas
// into their non-empty elements (a present list may hold none).
struct area_filter {
  std::string exclude_types;   // -xt, message base letters
  std::string exclude_status;  // -xs, status letters
  std::string include_status;  // -is, status letters
  std::string tag_pattern;     // -b, a pattern or an exact tag
  bool exclude_groups_present = false;
  std::vector<std::string> exclude_groups;  // -xg elements
  bool include_groups_present = false;
  std::vector<std::string> include_groups;  // -ig elements
  bool link_test = false;                   // -link
  fido_addr link_addr;
  // The group lists applied to every group number once: whether an area
  // of group g passes -xg and -ig.
  std::array<bool, 256> group_passes{};
};

area_filter make_area_filter(const selection_settings& selection);

// True when the area passes every present option (and is of area kind 8
// without the never-selected bit). Never fails, prints nothing.
bool area_selected(area_record record, const area_filter& f);

// The loading predicate of a filter (which it keeps).
area_predicate selected_by(area_filter f);

}  // namespace vornel

#endif  // VORNEL_SELECT_AREA_FILTER_H_
