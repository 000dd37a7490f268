#include "imail/group_file.h"

#include <cerrno>
#include <memory>
#include <span>

#include "imail/area_record.h"

namespace vornel {
namespace {

// Reads the next group record; bytes past the end of the file read as 0.
void read_group(platform::file& f, imail_group& record) {
  record.fill(0);
  platform::read_full(f, record);
}

}  // namespace

std::optional<group_descriptions> read_group_descriptions(
    platform::system& sys, const std::string& path, int* err) {
  int dummy = 0;
  if (err == nullptr) err = &dummy;
  std::unique_ptr<platform::file> f =
      sys.open(path, platform::open_mode::read, platform::share::shared, err);
  if (!f) {
    // A system without groups has no such file.
    if (*err == ENOENT || *err == ENOTDIR) *err = 0;
    return std::nullopt;
  }
  group_descriptions groups;
  imail_group record{};
  for (int g = first_group; g <= last_group; ++g) {
    read_group(*f, record);
    groups[static_cast<std::size_t>(g)] = group_description(record);
  }
  *err = f->error();
  f->close();
  if (*err != 0) return std::nullopt;
  return groups;
}

}  // namespace vornel
