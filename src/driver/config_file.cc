/*
 * Turns TOML text into a config_file, and finds and loads the file that text comes from.
 * load_config reads the file whole, hands the text to parse_config and looks at the file's mode
 * last, since only the parsed result tells whether it holds a password. The parser walks the root
 * table and passes each key to a method that checks its type and writes to the caller's
 * config_file. A fault sets one shared message and returns false through the levels above, so the
 * first one ends the parse. What was stored before it stays in the output, which counts only when
 * the returned string is empty.
 */
#include "driver/config_file.h"

#include <array>
#include <cerrno>

// These must stand before the toml++ header, which reads them when it is included. With exceptions
// off, toml::parse returns a result that has to be tested before its table is used.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include "platform/format.h"
#include "vocab/iso_date.h"

namespace vornel {
namespace {

// The longest configuration file read; one that is longer is no
// configuration.
constexpr std::size_t config_size_max = 1 << 20;

// Group and others may read, write or run the file.
constexpr std::uint32_t open_to_others = 077;

// The long options that choose what the run is, not how a job runs.
bool job_may_set(std::string_view name) {
  // A name refused here gets the same "unknown key" message as one that is no option at all, since
  // job() tests both together.
  return name != "job" && name != "config" && name != "jobs" &&
         name != "show" && name != "list-tags";
}

// Keeps references to the caller's path and output and a view of its options, so all three must
// outlive the parser.
class config_parser {
 public:
  config_parser(const std::string& path,
                std::span<const config_option> long_options, config_file& out)
      : path_(path), options_(long_options), out_(out) {}

  std::string parse(std::string_view text) {
    toml::parse_result result = toml::parse(text, path_);
    // After a syntax error there is no table to walk: the output stays as it was, and the message
    // has a line but no key.
    if (!result) {
      const toml::parse_error& e = result.error();
      return string_format("%s:%u: %s", path_.c_str(),
                           static_cast<unsigned>(e.source().begin.line),
                           std::string(e.description()).c_str());
    }
    const toml::table& root = result.table();
    for (const auto& [key, node] : root) {
      const std::string name(key.str());
      if (!top_key(name, node)) return error_;
    }
    return "";
  }

 private:
  // Returns false in every case, so that a caller can store the message and give up in one
  // statement. The line is that of the node passed in, so callers pass the innermost node they
  // have.
  bool fail(const toml::node& node, const std::string& key,
            const std::string& what) {
    error_ = string_format("%s:%u: %s: %s", path_.c_str(),
                           static_cast<unsigned>(node.source().begin.line),
                           key.c_str(), what.c_str());
    return false;
  }

  bool text(const toml::node& node, const std::string& key,
            std::optional<std::string>& field) {
    const auto* s = node.as_string();
    if (s == nullptr) return fail(node, key, "must be a string");
    field = s->get();
    return true;
  }

  // For fields that are plain strings. The value goes through a temporary, so a default such as
  // "AreaFix" survives a value of the wrong type. The type of the field picks the overload.
  bool text(const toml::node& node, const std::string& key,
            std::string& field) {
    std::optional<std::string> value;
    if (!text(node, key, value)) return false;
    field = *value;
    return true;
  }

  // A day: a TOML date (2026-01-31) or a string that names one.
  bool day(const toml::node& node, const std::string& key,
           std::optional<std::string>& field) {
    if (const auto* d = node.as_date()) {
      field = string_format("%04d-%02d-%02d", d->get().year, d->get().month,
                            d->get().day);
    } else if (node.as_string() != nullptr) {
      field = node.as_string()->get();
    } else {
      field.reset();
    }
    // Both forms meet the same check. An unquoted 20260131 is a TOML integer, so it leaves the
    // field empty and fails here too.
    if (!field || !parse_iso_date(*field))
      return fail(node, key,
                  "must be a day (YYYY-MM-DD, for example 2026-01-31)");
    return true;
  }

  bool top_key(const std::string& key, const toml::node& node) {
    if (key == "imail") return text(node, key, out_.imail);
    if (key == "db") return text(node, key, out_.db);
    if (key == "metrics-dir") return text(node, key, out_.metrics_dir);
    if (key == "prune-before") return day(node, key, out_.prune_before);
    if (key == "wait") {
      const auto* n = node.as_integer();
      // The type must be a TOML integer: 1.5e1 is 15 but a float, so it is refused. Both ends of
      // the range are allowed, and 0 differs from an absent key, which leaves the field empty.
      if (n == nullptr || n->get() < 0 || n->get() > 86400)
        return fail(node, key, "must be a number of seconds from 0 to 86400");
      out_.wait = n->get();
      return true;
    }
    if (key == "drives") return drives(node);
    if (key == "uplink") return uplinks(node);
    if (key == "job") return jobs(node);
    return fail(node, key, "unknown key");
  }

  bool drives(const toml::node& node) {
    const auto* table = node.as_table();
    if (table == nullptr) return fail(node, "drives", "must be a table");
    for (const auto& [key, value] : *table) {
      const std::string letter(key.str());
      const std::string name = "drives." + letter;
      if (letter.size() != 1 || !((letter[0] >= 'A' && letter[0] <= 'Z') ||
                                  (letter[0] >= 'a' && letter[0] <= 'z')))
        return fail(value, name, "a drive is one letter from A to Z");
      std::string dir;
      if (!text(value, name, dir)) return false;
      // Clearing bit 0x20 makes an ASCII letter upper-case: 'd' (0x64) becomes 'D' (0x44). This
      // holds for letters only, so the check above must come first. If the table has both C and c,
      // c comes later in key order and its directory replaces the other.
      const char upper = static_cast<char>(letter[0] & ~0x20);
      out_.drives[upper] = dir;
    }
    return true;
  }

  bool uplinks(const toml::node& node) {
    const auto* array = node.as_array();
    if (array == nullptr || !array->is_array_of_tables())
      return fail(node, "uplink", "must be tables ([[uplink]])");
    for (const toml::node& element : *array) {
      // as_table() cannot be null here, because the check above let only arrays of tables through.
      if (!uplink(*element.as_table())) return false;
    }
    return true;
  }

  // Fills a local link and appends it only once the whole table is read, so a faulty table leaves
  // no partial link in the output. The address can be missed only after the loop, when every key
  // has been seen.
  bool uplink(const toml::table& table) {
    config_uplink link;
    link.line = static_cast<int>(table.source().begin.line);
    bool has_address = false;
    for (const auto& [key, value] : table) {
      const std::string name = "uplink." + std::string(key.str());
      if (key == "address") {
        if (!text(value, name, link.address)) return false;
        has_address = true;
      } else if (key == "areafix") {
        if (!text(value, name, link.areafix)) return false;
      } else if (key == "password") {
        if (!text(value, name, link.password)) return false;
      } else if (key == "exclude") {
        if (!patterns(value, name, link.exclude)) return false;
      } else {
        return fail(value, name, "unknown key");
      }
    }
    if (!has_address) return fail(table, "uplink", "needs an address");
    out_.uplinks.push_back(std::move(link));
    return true;
  }

  bool patterns(const toml::node& node, const std::string& key,
                std::vector<std::string>& out) {
    const auto* array = node.as_array();
    if (array == nullptr) return fail(node, key, "must be a list of strings");
    for (const toml::node& element : *array) {
      std::string pattern;
      // A fault in an element is reported under the key of the list, with the line of the element
      // itself.
      if (!text(element, key, pattern)) return false;
      out.push_back(std::move(pattern));
    }
    return true;
  }

  bool jobs(const toml::node& node) {
    const auto* table = node.as_table();
    if (table == nullptr) return fail(node, "job", "must be a table");
    for (const auto& [key, value] : *table) {
      const std::string name(key.str());
      const auto* body = value.as_table();
      if (body == nullptr)
        return fail(value, "job." + name,
                    "must be a table ([job." + name + "])");
      // TOML allows a quoted empty key, as in [job.""].
      if (name.empty()) return fail(value, "job", "a job needs a name");
      if (!job(name, *body)) return false;
    }
    return true;
  }

  // Returns a pointer into the caller's options, or null when no option has that name.
  const config_option* option(std::string_view name) const {
    for (const config_option& o : options_)
      if (o.name == name) return &o;
    return nullptr;
  }

  // Turns one job table into an argument list. For args = ["-lw"], format = "text" and quiet =
  // true the result is "--format=text", "--quiet", "-lw". The key args is taken before the option
  // lookup, so here it means the list even if an option had that name.
  bool job(const std::string& job_name, const toml::table& table) {
    config_job job;
    job.line = static_cast<int>(table.source().begin.line);
    std::vector<std::string> long_args;
    for (const auto& [key, value] : table) {
      const std::string name(key.str());
      const std::string where = "job." + job_name + "." + name;
      if (name == "args") {
        const auto* array = value.as_array();
        if (array == nullptr)
          return fail(value, where, "must be a list of strings");
        for (const toml::node& element : *array) {
          std::string arg;
          if (!text(element, where, arg)) return false;
          job.args.push_back(std::move(arg));
        }
        continue;
      }
      const config_option* o = option(name);
      if (o == nullptr || !job_may_set(name))
        return fail(value, where, "unknown key (not a long option of vornel)");
      if (!o->takes_value) {
        const auto* flag = value.as_boolean();
        if (flag == nullptr) return fail(value, where, "must be true or false");
        // A false flag adds no word, which is the same as leaving the key out.
        if (flag->get()) long_args.push_back("--" + name);
      } else if (const auto* s = value.as_string()) {
        // Name and value form one word, so a value with spaces or a leading dash stays a single
        // argument.
        long_args.push_back("--" + name + "=" + s->get());
      } else if (const auto* n = value.as_integer()) {
        // A job's wait ends up here as "--wait=30" and leaves the top-level wait field untouched.
        long_args.push_back("--" + name + "=" + std::to_string(n->get()));
      } else {
        return fail(value, where, "must be a string or a number");
      }
    }
    // The long options go first: the DOS scan ends at the first word that
    // is no option, and long options after it would not count.
    long_args.insert(long_args.end(), job.args.begin(), job.args.end());
    job.args = std::move(long_args);
    out_.jobs[job_name] = std::move(job);
    return true;
  }

  const std::string& path_;
  std::span<const config_option> options_;
  config_file& out_;
  std::string error_;
};

bool holds_password(const config_file& config) {
  for (const config_uplink& link : config.uplinks)
    if (!link.password.empty()) return true;
  return false;
}

}  // namespace

std::string parse_config(std::string_view text, const std::string& path,
                         std::span<const config_option> long_options,
                         config_file& out) {
  // Starts from defaults, so nothing from an earlier parse into the same object remains. `path`
  // must not refer to out.path, which this line empties.
  out = config_file{};
  out.path = path;
  return config_parser(path, long_options, out).parse(text);
}

std::string find_config_path(platform::system& sys, const std::string& asked) {
  // A path that was asked for is returned without a look at the disk; if it is missing,
  // load_config reports that when it opens the file.
  if (!asked.empty()) return asked;
  std::vector<std::string> places;
  // An empty variable counts as unset. Once XDG_CONFIG_HOME has a value, the place under HOME is
  // not tried at all.
  if (auto xdg = sys.env("XDG_CONFIG_HOME"); xdg && !xdg->empty())
    places.push_back(*xdg + "/vornel/vornel.toml");
  else if (auto home = sys.env("HOME"); home && !home->empty())
    places.push_back(*home + "/.config/vornel/vornel.toml");
  places.emplace_back("/etc/vornel/vornel.toml");
  for (const std::string& place : places)
    if (sys.kind(place) != platform::file_kind::missing) return place;
  return "";
}

std::string load_config(platform::system& sys, const std::string& path,
                        std::span<const config_option> long_options,
                        config_file& out) {
  int err = 0;
  std::unique_ptr<platform::file> f =
      sys.open(path, platform::open_mode::read, platform::share::none, &err);
  if (!f) return path + ": " + platform::error_text(err);
  std::string text;
  std::array<std::uint8_t, 8192> buffer{};
  while (std::size_t n = f->read(buffer)) {
    text.append(reinterpret_cast<const char*>(buffer.data()), n);
    // Checked after each block, so the text never grows more than one buffer past the limit. A
    // file of exactly 1048576 bytes passes.
    if (text.size() > config_size_max)
      return path + ": too long for a configuration file";
  }
  // The loop ends on a read of 0 bytes, at the end of the file or after a failure, and only the
  // error code tells the two apart. Without this test a file cut short could be parsed as if
  // whole.
  const int read_error = f->error();
  f->close();
  if (read_error != 0) return path + ": " + platform::error_text(read_error);
  if (std::string e = parse_config(text, path, long_options, out); !e.empty())
    return e;
  if (holds_password(out)) {
    const std::optional<std::uint32_t> mode = sys.permissions(path);
    // A mode that cannot be had counts as open. Otherwise 0640 & 077 leaves 040 and is refused,
    // while 0600 & 077 leaves 0 and passes.
    if (!mode || (*mode & open_to_others) != 0)
      return path +
             ": holds a password but group or others may read it; "
             "chmod 600 " +
             path;
  }
  return "";
}

}  // namespace vornel
