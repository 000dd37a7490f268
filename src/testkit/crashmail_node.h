// A FidoNet node run by a real tosser (crashmail, Debian package
// crashmail) in a scratch directory of its own, for tests of what other
// systems make of our messages: its inbound, outbound, netmail directory
// and any *.MSG echomail areas, its settings written from the parts a
// test gives.
#ifndef VORNEL_TESTKIT_CRASHMAIL_NODE_H_
#define VORNEL_TESTKIT_CRASHMAIL_NODE_H_

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/fido_files.h"
#include "testkit/scratch_dir.h"

namespace vornel::testkit {

// The crashmail program on PATH, if there is one.
inline std::optional<std::string> crashmail_program() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/crashmail";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

class crashmail_node {
 public:
  // `aka` as crashmail writes it ("2:246/1.0"); `links` the lines that
  // configure its links, routes and AreaFix, written before the areas.
  crashmail_node(const std::string& aka, const std::string& links) {
    for (const char* d : {"inb", "outb", "tmp", "netmail", "bad"})
      std::filesystem::create_directories(dir_ / d);
    const std::string& b = dir_.path();
    prefs_ = "SYSOP \"Sysop of " + aka + "\"\n" + "LOGFILE \"" + b +
             "/crashmail.log\"\nLOGLEVEL 3\nDUPEFILE \"" + b +
             "/dupes\" 200\nDUPEMODE BAD\nDEFAULTZONE 2\nINBOUND \"" + b +
             "/inb\"\nOUTBOUND \"" + b + "/outb\"\nTEMPDIR \"" + b +
             "/tmp\"\nCREATEPKTDIR \"" + b + "/tmp\"\nPACKETDIR \"" + b +
             "/outb\"\nSTATSFILE \"" + b + "/crashmail.stats\"\nAKA " + aka +
             "\nDOMAIN \"FidoNet\"\n" + links + "NETMAIL \"NETMAIL\" " + aka +
             " MSG \"" + b + "/netmail\"\nAREA \"BAD\" " + aka + " MSG \"" + b +
             "/bad\"\n";
    aka_ = aka;
  }

  // An echomail area in a *.MSG directory of its own, sent to `exports`.
  void add_area(const std::string& tag,
                const std::vector<std::string>& exports) {
    const std::string d = dir_ / ("area." + std::to_string(areas_++));
    std::filesystem::create_directories(d);
    prefs_ += "AREA \"" + tag + "\" " + aka_ + " MSG \"" + d + "\"\n";
    for (const std::string& e : exports) prefs_ += "EXPORT " + e + "\n";
  }

  // Writes the settings file, runs crashmail with `args` ("TOSS", "SCAN");
  // gives its exit code, and its output in `output`.
  int run(const std::string& args) {
    if (!written_) write_file(settings_path(), prefs_);
    written_ = true;
    const std::string cmd = *crashmail_program() + " SETTINGS " +
                            settings_path() + " " + args + " >" + dir_.path() +
                            "/output.txt 2>&1";
    const int status = std::system(cmd.c_str());
    output = read_file(dir_ / "output.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The settings as crashmail keeps them (its AreaFix rewrites them).
  std::string settings() const { return read_file(settings_path()); }

  // The links an area is sent to, from the settings file: the EXPORT
  // lines that follow its AREA line; null when there is no such area.
  std::optional<std::vector<std::string>> exports_of(
      const std::string& tag) const {
    std::stringstream lines(settings());
    std::string line;
    std::optional<std::vector<std::string>> out;
    bool in_area = false;
    while (std::getline(lines, line)) {
      if (line.rfind("AREA ", 0) == 0) {
        in_area = line.rfind("AREA \"" + tag + "\" ", 0) == 0;
        if (in_area) out.emplace();
      } else if (in_area && line.rfind("EXPORT ", 0) == 0) {
        std::stringstream words(line.substr(7));
        std::string w;
        while (words >> w) out->push_back(w);
      }
    }
    return out;
  }

  // Moves every packet of this node's outbound into `to`'s inbound, as a
  // mailer would; gives how many it moved.
  int send_packets_to(crashmail_node& to) {
    int moved = 0;
    for (const std::string& name : names_in(path("outb"))) {
      if (name.size() < 4 || name.substr(name.size() - 4) != ".pkt") continue;
      std::filesystem::rename(path("outb/" + name), to.path("inb/" + name));
      ++moved;
    }
    return moved;
  }

  std::string path(const std::string& name) const { return dir_ / name; }
  std::string output;

 private:
  std::string settings_path() const { return dir_ / "crashmail.prefs"; }

  scratch_dir dir_;
  std::string aka_;
  std::string prefs_;
  int areas_ = 0;
  bool written_ = false;
};

}  // namespace vornel::testkit

#endif  // VORNEL_TESTKIT_CRASHMAIL_NODE_H_
