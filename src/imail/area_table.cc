#include "imail/area_table.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace vornel {
namespace {

// Entry slots come in blocks; slot 0 of each block links the blocks, so
// that they stay reachable to the end of the process. Free slots are
// poisoned for AddressSanitizer, which so still sees a use after release.
constexpr std::size_t slots_per_block = 257;

union entry_slot {
  entry_slot* next;  // a free slot: the next free one; slot 0: the next block
  alignas(area_entry) unsigned char bytes[sizeof(area_entry)];
};

entry_slot* blocks = nullptr;
entry_slot* free_slots = nullptr;

void poison(entry_slot* slot) {
  ASAN_POISON_MEMORY_REGION(slot, sizeof(entry_slot));
}

void unpoison(entry_slot* slot) {
  ASAN_UNPOISON_MEMORY_REGION(slot, sizeof(entry_slot));
}

void* take_slot() noexcept {
  if (free_slots == nullptr) {
    auto* block = static_cast<entry_slot*>(
        std::malloc(sizeof(entry_slot) * slots_per_block));
    if (block == nullptr) return nullptr;
    block[0].next = blocks;
    blocks = block;
    for (std::size_t i = slots_per_block - 1; i >= 1; --i) {
      block[i].next = free_slots;
      free_slots = &block[i];
      poison(&block[i]);
    }
  }
  entry_slot* slot = free_slots;
  unpoison(slot);
  free_slots = slot->next;
  return slot;
}

}  // namespace

void* area_entry::operator new(std::size_t size) {
  void* p = operator new(size, std::nothrow);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* area_entry::operator new(std::size_t, const std::nothrow_t&) noexcept {
  return take_slot();
}

void area_entry::operator delete(void* p) noexcept {
  if (p == nullptr) return;
  auto* slot = static_cast<entry_slot*>(p);
  slot->next = free_slots;
  free_slots = slot;
  poison(slot);
}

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
