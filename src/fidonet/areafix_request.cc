/*
 * Picks the areas to drop at an uplink and turns their tags into request texts. The two public
 * functions share no state: the tag list of the first is meant as input to the second, and both
 * keep the order they are given.
 */
#include "fidonet/areafix_request.h"

#include <algorithm>

#include "platform/ascii.h"
#include "select/pattern.h"

namespace vornel {
namespace {

constexpr std::uint32_t seconds_per_day = 86400;

// An exclude keeps an area, so it errs on keeping: the tag is upper-cased
// as the pattern is (robots take tags in any case).
bool tag_matches(const std::string& upper_pattern, const std::string& tag) {
  const std::string upper_tag = ascii_upper(tag);
  if (has_wildcards(upper_pattern))
    return match_pattern(upper_pattern.c_str(), upper_tag.c_str()) ==
           match_result::match_ok;
  return upper_pattern == upper_tag;
}

// The first test also guards the subtraction: a negative age cast to unsigned would pass as a huge
// one. The limit is inclusive, so 30 days of grace are met at exactly 2592000 seconds. A time of 0
// gives an age as large as now itself.
bool old_enough(std::uint32_t recorded_since, std::uint16_t grace_days,
                std::time_t now) {
  if (recorded_since > now) return false;
  return static_cast<std::uint64_t>(now - recorded_since) >=
         std::uint64_t{grace_days} * seconds_per_day;
}

}  // namespace

std::vector<std::string> areafix_tags(const std::vector<areafix_area>& areas,
                                      const areafix_uplink& up,
                                      std::uint16_t grace_days,
                                      std::time_t now) {
  std::vector<std::string> patterns;
  for (const std::string& p : up.exclude) patterns.push_back(ascii_upper(p));
  std::vector<std::string> out;
  for (const areafix_area& a : areas) {
    if (std::find(a.links.begin(), a.links.end(), up.addr) == a.links.end())
      continue;
    if (!old_enough(a.recorded_since, grace_days, now)) continue;
    if (std::any_of(
            patterns.begin(), patterns.end(),
            [&a](const std::string& p) { return tag_matches(p, a.tag); }))
      continue;
    out.push_back(a.tag);
  }
  return out;
}

std::vector<std::string> areafix_messages(const std::vector<std::string>& tags,
                                          std::uint16_t split_kb) {
  std::vector<std::string> out;
  std::string text;
  // Counts the tag lines of all messages and is not reset at a split; the end lines are left out.
  std::uint64_t position = 0;
  std::uint32_t part = 1;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const std::string line = "-" + tags[i] + "\r\n";
    text += line;
    position += line.size();
    const std::uint32_t limit = part * std::uint32_t{split_kb} * 1024u;
    // The last tag never splits, which leaves at least one line for the final message and avoids
    // one holding only the end line. With split_kb 0 the limit is 0, so each tag gets its own
    // message.
    if (position > limit && i + 1 < tags.size()) {
      out.push_back(text + areafix_end_line + "\r\n");
      text.clear();
      ++part;
    }
  }
  if (!text.empty()) out.push_back(text + areafix_end_line + "\r\n");
  return out;
}

}  // namespace vornel
