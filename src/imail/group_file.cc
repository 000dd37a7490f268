#include "imail/group_file.h"

#include <memory>
#include <span>

#include "imail/area_record.h"

namespace vornel {
namespace {

// Reads the next group record; bytes past the end of the file read as 0.
void read_group(platform::file& f, imail_group& record) {
  record.fill(0);
  std::size_t got = 0;
  while (got < record.size()) {
    std::size_t n = f.read(std::span(record).subspan(got));
    if (n == 0) break;
    got += n;
  }
}

}  // namespace

std::optional<group_descriptions> read_group_descriptions(
    platform::system& sys, const std::string& path) {
  int err = 0;
  std::unique_ptr<platform::file> f =
      sys.open(path, platform::open_mode::read, platform::share::shared, &err);
  if (!f) return std::nullopt;
  group_descriptions groups;
  imail_group record{};
  for (int g = first_group; g <= last_group; ++g) {
    read_group(*f, record);
    groups[static_cast<std::size_t>(g)] = group_description(record);
  }
  f->close();
  return groups;
}

}  // namespace vornel
