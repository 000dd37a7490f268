#include "imail/area_table.h"

#include <algorithm>

namespace vornel {

void fill_area_entry(area_record record, area_entry& entry) {
  // The tag field holds at most area_tag_max bytes; a tag that fills them
  // without a NUL is kept cut at that length.
  const std::uint8_t* tag = record.data() + area_tag_offset;
  std::size_t n = 0;
  while (n < area_tag_max && tag[n] != 0) ++n;
  entry.tag.fill('\0');
  std::copy(tag, tag + n, entry.tag.begin());

  entry.group = area_group(record);
  entry.type = area_type(record);
  for (int k = 0; k < 8; ++k) {
    entry.msgs[k] = area_msgs(record, k);
    entry.bytes[k] = area_bytes(record, k);
  }
  entry.recorded_since = area_recorded_since(record);
  entry.last_traffic = area_last_traffic(record);

  std::uint8_t s1 = record[area_status1_offset];
  std::uint8_t s2 = record[area_status2_offset];
  std::uint8_t s3 = record[area_status3_offset];
  std::uint8_t status = 0;
  if (s1 & status1_active) status |= entry_active;
  if (s3 & status3_deadlinked) status |= entry_deadlinked;
  if (s2 & status2_unlinked) status |= entry_unlinked;
  if (s3 & status3_fwd_pending) status |= entry_fwd_pending;
  if (s1 & status1_auto_added) status |= entry_auto_added;
  if (s2 & status2_hidden) status |= entry_hidden;
  entry.status = status;

  entry.link_count = static_cast<std::uint8_t>(area_link_count(record));
}

}  // namespace vornel
