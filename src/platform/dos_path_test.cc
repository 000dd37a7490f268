/*
 * The cases run dos_to_posix against a test system whose variables are set by hand, so no real
 * environment matters, and pin join_path's plain joining.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <string>

#include "testkit/test_system.h"

namespace vornel::platform {
namespace {

using testkit::test_system;

TEST(DosPath, ToPosix) {
  test_system sys;
  // The three roots cover the ways a slash can meet the tail: none at the end, one at the end, and
  // the root directory itself. F is left unset to show that its path keeps the drive.
  sys.vars["VORNEL_DRIVE_C"] = "/srv/c";
  sys.vars["VORNEL_DRIVE_D"] = "/srv/d/";
  sys.vars["VORNEL_DRIVE_E"] = "/";
  struct test_case {
    std::string dos;
    std::string posix;
  };
  const test_case cases[] = {
      {"C:\\IMAIL", "/srv/c/IMAIL"},
      {"C:\\IMAIL\\NETMAIL", "/srv/c/IMAIL/NETMAIL"},
      {"c:\\imail\\netmail", "/srv/c/imail/netmail"},  // lower-case drive
      {"C:\\IMAIL\\", "/srv/c/IMAIL/"},                // trailing backslash
      {"C:\\", "/srv/c/"},
      {"C:", "/srv/c"},
      {"C:IMAIL", "/srv/c/IMAIL"},  // drive-relative: under the drive's root
      {"D:\\OUT", "/srv/d/OUT"},    // no doubled slash
      {"d:", "/srv/d/"},
      {"E:\\PKT", "/PKT"},
      {"F:\\IMAIL\\NETMAIL", "F:/IMAIL/NETMAIL"},  // unmapped drive
      {"\\IMAIL\\NETMAIL", "/IMAIL/NETMAIL"},      // no drive
      {"NETMAIL\\OUT\\", "NETMAIL/OUT/"},
      {"/already/posix", "/already/posix"},
      {"", ""},
      {"1:\\X", "1:/X"},    // not a drive letter
      {"CC:\\X", "CC:/X"},  // not a drive either
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(dos_to_posix(c.dos, sys), c.posix);
  }
}

TEST(DosPath, JoinAddsExactlyOneSlash) {
  EXPECT_EQ(join_path("/srv/imail", "imail.cf"), "/srv/imail/imail.cf");
  // join_path does not look at its arguments: an empty directory yields a path from the root, and
  // a trailing slash is doubled.
  EXPECT_EQ(join_path("", "imail.cf"), "/imail.cf");
  EXPECT_EQ(join_path("/srv/imail/", "imail.cf"), "/srv/imail//imail.cf");
  EXPECT_EQ(join_path(".", "1.MSG"), "./1.MSG");
}

}  // namespace
}  // namespace vornel::platform
