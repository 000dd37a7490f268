/*
 * Decides which raw area records a report takes. make_area_filter() does the work that depends on
 * the options alone: it upper-cases texts, splits the group lists and tries them on all 256 group
 * numbers. area_selected() then reads one record at a time against that filter and returns false
 * at the first test that fails, so the tests combine as "and". selected_by() wraps both into a
 * predicate for loading.
 */
#include "select/area_filter.h"

#include <string_view>
#include <utility>

#include "platform/ascii.h"
#include "select/pattern.h"

namespace vornel {
namespace {

// Skips empty elements but keeps blanks: ",1,,2 ," gives "1" and "2 ". After the last element
// start becomes size + 1, which ends the loop.
std::vector<std::string> split_elements(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    if (comma > start) out.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

// A value with pattern bytes must match the whole text; any other value
// must equal it byte for byte.
bool value_matches(const std::string& value, const std::string& text) {
  // A result other than match_ok counts as no match, so a malformed pattern such as "[" matches
  // nothing.
  if (has_wildcards(value))
    return match_pattern(value.c_str(), text.c_str()) == match_result::match_ok;
  return value == text;
}

bool any_element_matches(const std::vector<std::string>& elements,
                         const std::string& text) {
  for (const std::string& e : elements)
    if (value_matches(e, text)) return true;
  return false;
}

// The letter of the message base, NUL for a value without one.
char base_letter(std::uint8_t base) {
  // A base without a letter gives NUL, which area_selected() takes as not excludable by type.
  switch (base) {
    case base_fido:
      return 'F';
    case base_squish:
      return 'S';
    case base_hudson:
      return 'H';
    case base_jam:
      return 'J';
    case base_passthrough:
      return 'P';
    default:
      return 0;
  }
}

// The letters of the statuses the area has, in the order I D U F A H.
std::string status_letters(area_record r) {
  std::string out;
  std::uint8_t s1 = r[area_status1_offset];
  std::uint8_t s2 = r[area_status2_offset];
  std::uint8_t s3 = r[area_status3_offset];
  if ((s1 & status1_active) == 0) out += 'I';
  if (s3 & status3_deadlinked) out += 'D';
  if (s2 & status2_unlinked) out += 'U';
  if (s3 & status3_fwd_pending) out += 'F';
  if (s1 & status1_auto_added) out += 'A';
  if (s2 & status2_hidden) out += 'H';
  return out;
}

bool shares_letter(const std::string& letters, const std::string& text) {
  return letters.find_first_of(text) != std::string::npos;
}

bool has_link(area_record r, const fido_addr& want) {
  for (std::size_t i = 0; i < area_link_max; ++i) {
    fido_addr a = area_link(r, i);
    // Zone 0 ends the list, so links behind such an entry are not seen.
    if (a.zone == 0) return false;
    if (a == want) return true;
  }
  return false;
}

}  // namespace

area_filter make_area_filter(const selection_settings& selection) {
  area_filter f;
  f.exclude_types = ascii_upper(selection.exclude_types);
  f.exclude_status = ascii_upper(selection.exclude_status);
  f.include_status = ascii_upper(selection.include_status);
  f.tag_pattern = ascii_upper(selection.tag_pattern);
  // Taken from the option text, not from the split list: ",," is present but has no elements, so
  // as an include list it lets no group through and as an exclude list it stops none.
  f.exclude_groups_present = !selection.exclude_groups.empty();
  f.exclude_groups = split_elements(selection.exclude_groups);
  f.include_groups_present = !selection.include_groups.empty();
  f.include_groups = split_elements(selection.include_groups);
  f.link_test = !selection.link_text.empty();
  f.link_addr = selection.link_addr;
  for (std::size_t g = 0; g < f.group_passes.size(); ++g) {
    // Groups are compared as decimal text without leading zeros, so "1?" takes 10 to 19 and "01"
    // matches no group. A group in both lists fails, as exclusion alone is enough.
    const std::string group = std::to_string(g);
    f.group_passes[g] = !(f.exclude_groups_present &&
                          any_element_matches(f.exclude_groups, group)) &&
                        !(f.include_groups_present &&
                          !any_element_matches(f.include_groups, group));
  }
  return f;
}

bool area_selected(area_record record, const area_filter& f) {
  std::uint8_t type = area_type(record);
  // The high four bits are the kind, the low four the message base: 0x81 passes, 0x91 does not.
  if ((type >> 4) != 8) return false;
  if (record[area_status1_offset] & status1_never_selected) return false;

  if (!f.exclude_types.empty()) {
    char letter = base_letter(type & 0x0F);
    if (letter != 0 && f.exclude_types.find(letter) != std::string::npos)
      return false;
  }

  std::string statuses;
  if (!f.exclude_status.empty() || !f.include_status.empty())
    statuses = status_letters(record);
  if (!f.exclude_status.empty() && shares_letter(statuses, f.exclude_status))
    return false;

  if (!f.group_passes[area_group(record)]) return false;

  // Only the option was upper-cased. The tag is compared as stored, so one with lower-case letters
  // does not match "FIDO*".
  if (!f.tag_pattern.empty() && !value_matches(f.tag_pattern, area_tag(record)))
    return false;

  if (f.link_test && !has_link(record, f.link_addr)) return false;

  // An area without any status letter shares none, so it fails whatever letters are asked for.
  if (!f.include_status.empty() && !shares_letter(statuses, f.include_status))
    return false;
  return true;
}

area_predicate selected_by(area_filter f) {
  // The filter moves into the lambda, so the predicate does not depend on the settings or the
  // caller's copy.
  return [f = std::move(f)](area_record record) {
    return area_selected(record, f);
  };
}

}  // namespace vornel
