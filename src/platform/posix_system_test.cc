/*
 * Runs posix_system against the real file system, environment, clock and descriptors. For most
 * lock tests a helper, either a child process or the flock program, holds the file while this
 * process tries to open it; the helper must report that it is ready before the attempt, and its
 * lock goes when it ends. Name lookup is checked by creating files in one letter case and asking
 * for them in another. The umask, the working directory and redirected descriptors belong to the
 * whole process, so they are put back before results are checked.
 */
#include "platform/posix_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/console_sink.h"
#include "testkit/expected_text.h"
#include "testkit/recording_console.h"
#include "testkit/scratch_dir.h"

namespace vornel::platform {
namespace {

using testkit::recording_console;
using testkit::scratch_dir;

using testkit::time_zone;

// GoogleTest builds a new fixture for each test, so no test sees another's dir or sys object. The
// recording console keeps console text away from the terminal.
class PosixSystem : public ::testing::Test {
 protected:
  // Opens and reads the whole file; "<errno text>" when the open fails.
  std::string contents(const std::string& path) {
    int err = 0;
    auto f = sys.open(path, open_mode::read, share::none, &err);
    if (!f) return std::string("<") + std::strerror(err) + ">";
    // A single read of at most 65,536 bytes, which is ample for the few bytes that these tests
    // store.
    std::string s(1 << 16, '\0');
    s.resize(f->read({reinterpret_cast<std::uint8_t*>(s.data()), s.size()}));
    return s;
  }
  // True when open, write and close all succeed. close() has to count because buffered bytes may
  // first reach the disk there and because create mode puts the file in place at that point. The
  // && chain also keeps a null file from being used; err then holds the reason.
  bool write_file(const std::string& path, open_mode mode,
                  std::string_view bytes, int* err) {
    auto f = sys.open(path, mode, share::none, err);
    return f && f->write(bytes) && f->close();
  }

  scratch_dir dir;
  posix_system sys{std::make_unique<recording_console>()};
};

TEST_F(PosixSystem, OpenModes) {
  int err = 0;
  dir.write("old", "0123456789");
  ASSERT_TRUE(write_file(dir.path("old"), open_mode::create, "new", &err));
  EXPECT_EQ(dir.read("old"), "new") << "create truncates";
  ASSERT_TRUE(write_file(dir.path("old"), open_mode::append, "+", &err));
  EXPECT_EQ(dir.read("old"), "new+");
  ASSERT_TRUE(write_file(dir.path("fresh"), open_mode::append, "a", &err));
  EXPECT_EQ(dir.read("fresh"), "a") << "append creates a missing file";
  ASSERT_TRUE(write_file(dir.path("made"), open_mode::create_new, "m", &err));
  EXPECT_EQ(dir.read("made"), "m");

  // O_EXCL makes the open fail on a name that exists, and the old contents are not touched.
  EXPECT_FALSE(write_file(dir.path("made"), open_mode::create_new, "x", &err));
  EXPECT_EQ(err, EEXIST);
  EXPECT_EQ(dir.read("made"), "m");

  const open_mode existing[] = {open_mode::read, open_mode::update};
  for (open_mode mode : existing) {
    // Reset so that a value left by an earlier open cannot satisfy the check.
    err = 0;
    EXPECT_EQ(sys.open(dir.path("missing"), mode, share::none, &err), nullptr);
    EXPECT_EQ(err, ENOENT);
    EXPECT_FALSE(dir.has("missing"));
  }
  err = 0;
  // The system lets a directory be opened for reading, so the refusal comes from the fstat() check
  // inside open().
  EXPECT_EQ(sys.open(dir.path(""), open_mode::read, share::none, &err),
            nullptr);
  EXPECT_EQ(err, EISDIR) << "a directory is no file to read";
  err = 0;
  EXPECT_EQ(sys.open(dir.path("nodir/x"), open_mode::create, share::none, &err),
            nullptr);
  EXPECT_EQ(err, ENOENT);
}

TEST_F(PosixSystem, NewFilesGetModeFromUmask) {
  // Files are asked for with 0666; the mask 027 removes write for the group and everything for
  // others, which leaves 0640.
  mode_t old = umask(027);
  int err = 0;
  bool ok = write_file(dir.path("f"), open_mode::create, "", &err);
  // Put back before the ASSERT, which would leave the function early and let later tests inherit
  // the mask.
  umask(old);
  ASSERT_TRUE(ok);
  struct stat st;
  ASSERT_EQ(stat(dir.path("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(PosixSystem, MakeDirectoryIsPrivateAndSaysWhyItFails) {
  // An empty mask removes no permission bits, so the 0700 found below must come from
  // make_directory() itself.
  mode_t old = umask(0);
  const int made = sys.make_directory(dir.path("d"));
  umask(old);
  ASSERT_EQ(made, 0);
  struct stat st;
  ASSERT_EQ(stat(dir.path("d").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "only the owner may enter it";

  dir.write("file", "x");
  struct test_case {
    std::string name;
    int err;
  };
  // An existing name fails whether it is a directory or a file. Below a missing parent the answer
  // is ENOENT, below a regular file it is ENOTDIR.
  const test_case cases[] = {
      {"d", EEXIST},  // made already
      {"file", EEXIST},
      {"missing/d", ENOENT},
      {"file/d", ENOTDIR},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sys.make_directory(dir.path(c.name)), c.err);
  }
  EXPECT_EQ(dir.read("file"), "x");
}

TEST_F(PosixSystem, DescriptorsAreClosedOnExec) {
  dir.write("f", "x");
  int err = 0;
  auto f = sys.open(dir.path("f"), open_mode::read, share::none, &err);
  ASSERT_NE(f, nullptr);
  // Find the file's descriptor among this process's own.
  int found = 0;
  // Linux shows each open descriptor as a link under /proc/self/fd; for numbers not in use,
  // readlink() fails and the loop goes on.
  for (int fd = 0; fd < 1024; ++fd) {
    char target[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), target, sizeof target);
    // readlink() adds no terminating zero, so the string is built from the returned length.
    if (n <= 0 ||
        std::string(target, static_cast<std::size_t>(n)) != dir.path("f"))
      continue;
    ++found;
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
  }
  // Exactly one match also proves that the flag check in the loop was reached.
  EXPECT_EQ(found, 1);
}

// Opens `path` with `mode` and `lock` in a child that keeps it open.
std::unique_ptr<holding_child> hold(const std::string& path, open_mode mode,
                                    share lock) {
  // Path, mode and lock are captured by value, so the body does not depend on this function's
  // arguments after it returns. A false result reaches the test through ok().
  return std::make_unique<holding_child>([=] {
    posix_system child_sys{std::make_unique<recording_console>()};
    int err = 0;
    auto f = child_sys.open(path, mode, lock, &err);
    if (!f) return false;
    f.release();  // NOLINT(bugprone-unused-return-value): stays open until
                  // the child ends
    return true;
  });
}

TEST_F(PosixSystem, LocksAgainstAnotherProcess) {
  // The first two fields say how the child holds the file, the next two how this process asks for
  // it, and the last whether that open succeeds.
  struct test_case {
    open_mode held_mode;
    share held;
    open_mode mode;
    share lock;
    bool opens;
  };
  // share::shared gives a shared lock in read mode but an exclusive one in the writing modes. So
  // two shared readers go together, while a shared reader shuts out an update that asks for
  // share::shared. The locks are advisory: an open with share::none takes no lock and succeeds
  // beside any holder.
  const test_case cases[] = {
      {open_mode::read, share::shared, open_mode::read, share::shared, true},
      {open_mode::read, share::shared, open_mode::read, share::none, true},
      {open_mode::read, share::shared, open_mode::update, share::none, true},
      {open_mode::read, share::shared, open_mode::update, share::exclusive,
       false},
      {open_mode::read, share::shared, open_mode::read, share::exclusive,
       false},
      {open_mode::read, share::shared, open_mode::update, share::shared, false},
      {open_mode::read, share::shared, open_mode::append, share::shared, false},
      {open_mode::update, share::exclusive, open_mode::read, share::shared,
       false},
      {open_mode::update, share::exclusive, open_mode::read, share::none, true},
      {open_mode::create, share::exclusive, open_mode::read, share::shared,
       false},
      {open_mode::append, share::shared, open_mode::read, share::shared, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(index++);
    dir.write("imail.ar", "record");
    // Declared inside the loop, so the child and its lock are gone before the next case starts.
    auto holder = hold(dir.path("imail.ar"), c.held_mode, c.held);
    ASSERT_TRUE(holder->ok());
    int err = 0;
    auto f = sys.open(dir.path("imail.ar"), c.mode, c.lock, &err);
    EXPECT_EQ(f != nullptr, c.opens) << std::strerror(err);
    if (!c.opens) {
      // A refused fcntl lock may give either value; a refused flock lock gives EWOULDBLOCK, which
      // is EAGAIN on Linux.
      EXPECT_TRUE(err == EAGAIN || err == EACCES) << err;
    }
  }
}

// Locks held by other programs, of the kinds that Linux tools take:
// flock(1) with -x and -s, and a lockf(3) lock (an exclusive record lock).
TEST_F(PosixSystem, LocksThatOtherToolsHold) {
  if (std::system("flock -V >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "flock (util-linux) is not installed";
  enum class holder { flock_exclusive, flock_shared, lockf };
  struct test_case {
    holder held;
    open_mode mode;
    share lock;
    bool opens;
  };
  // The holders are caught by different halves of take_lock(): a lockf lock conflicts with the
  // open file description lock, and a flock lock with the flock() call. Dropping either half would
  // let one kind of holder go unnoticed.
  const test_case cases[] = {
      // Reading IMAIL's files: shared.
      {holder::flock_exclusive, open_mode::read, share::shared, false},
      {holder::flock_shared, open_mode::read, share::shared, true},
      {holder::lockf, open_mode::read, share::shared, false},
      // The counter reset: exclusive.
      {holder::flock_exclusive, open_mode::update, share::exclusive, false},
      {holder::flock_shared, open_mode::update, share::exclusive, false},
      {holder::lockf, open_mode::update, share::exclusive, false},
      // A report file being written: exclusive, and the old bytes kept.
      {holder::flock_exclusive, open_mode::create, share::exclusive, false},
      {holder::flock_shared, open_mode::create, share::exclusive, false},
      {holder::lockf, open_mode::create, share::exclusive, false},
      {holder::flock_shared, open_mode::append, share::shared, false},
      // No lock asked, none met.
      {holder::flock_exclusive, open_mode::read, share::none, true},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(index++);
    const std::string path = dir.path("imail.ar");
    dir.write("imail.ar", "record");
    std::unique_ptr<running_program> tool;
    std::unique_ptr<holding_child> child;
    if (c.held == holder::lockf) {
      child = std::make_unique<holding_child>([&] {
        // Opened for writing because lockf() requires it, and left open because closing the
        // descriptor would give up the lock.
        int fd = ::open(path.c_str(), O_RDWR);
        // F_TLOCK fails at once instead of waiting. Length 0 from the start of the file covers all
        // of it, however far it grows.
        return fd >= 0 && lockf(fd, F_TLOCK, 0) == 0;
      });
      ASSERT_TRUE(child->ok());
    } else {
      // flock starts the shell once it has the lock, so the line "ready" proves that the lock is
      // held. cat then keeps the program, and with it the lock, alive until its input ends.
      tool = std::make_unique<running_program>(std::vector<std::string>{
          "flock", c.held == holder::flock_exclusive ? "-x" : "-s", path, "sh",
          "-c", "echo ready; exec cat >/dev/null"});
      ASSERT_EQ(tool->first_line(), "ready");
    }
    int err = 0;
    auto f = sys.open(path, c.mode, c.lock, &err);
    EXPECT_EQ(f != nullptr, c.opens) << std::strerror(err);
    if (!c.opens) {
      EXPECT_TRUE(err == EAGAIN || err == EACCES) << err;
      // In the create cases this shows that nothing was truncated before the lock was refused.
      EXPECT_EQ(dir.read("imail.ar"), "record");
    }
  }
}

// Our own locks are seen by flock(1) as well.
TEST_F(PosixSystem, FlockSeesOurLocks) {
  if (std::system("flock -V >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "flock (util-linux) is not installed";
  struct test_case {
    share lock;
    const char* kind;
    int code;  // flock -n exits 1 when the lock is taken
  };
  const test_case cases[] = {
      {share::shared, "-s", 0},
      {share::shared, "-x", 1},
      {share::exclusive, "-s", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    dir.write("imail.ar", "record");
    int err = 0;
    // f has to stay open while the command runs, since its locks go with the descriptor.
    auto f = sys.open(dir.path("imail.ar"), open_mode::read, c.lock, &err);
    ASSERT_NE(f, nullptr);
    std::string cmd = std::string("flock -n ") + c.kind + " " +
                      dir.path("imail.ar") + " true";
    // system() returns a wait status, from which the exit code must be taken. When flock gets the
    // lock it runs true, and the code is 0.
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code);
  }
}

TEST_F(PosixSystem, LockIsFreedWhenTheHolderCloses) {
  dir.write("imail.ar", "record");
  int err = 0;
  {
    auto holder = hold(dir.path("imail.ar"), open_mode::read, share::shared);
    ASSERT_TRUE(holder->ok());
  }
  // The returned file is a temporary that is destroyed at the end of this statement, so its
  // exclusive lock does not stand in the way of the next open.
  EXPECT_NE(
      sys.open(dir.path("imail.ar"), open_mode::update, share::exclusive, &err),
      nullptr);
  // Two opens in one process are two open file descriptions: they conflict
  // just as two processes do.
  auto first =
      sys.open(dir.path("imail.ar"), open_mode::read, share::shared, &err);
  ASSERT_NE(first, nullptr);
  // Record locks of the older fcntl kind belong to the process and would let this second open
  // through; the locks used here belong to the open file description.
  EXPECT_EQ(
      sys.open(dir.path("imail.ar"), open_mode::update, share::exclusive, &err),
      nullptr);
  first->close();
  first.reset();
  EXPECT_NE(
      sys.open(dir.path("imail.ar"), open_mode::update, share::exclusive, &err),
      nullptr);
}

TEST_F(PosixSystem, LockedOpenFailsWithTheSystemText) {
  dir.write("imail.cf", "config");
  auto holder = hold(dir.path("imail.cf"), open_mode::update, share::exclusive);
  ASSERT_TRUE(holder->ok());
  int err = 0;
  ASSERT_EQ(
      sys.open(dir.path("imail.cf"), open_mode::read, share::shared, &err),
      nullptr);

  // The report goes to standard error, captured here in a file.
  scratch_dir out;
  // Keeps a second descriptor for the real standard error, so that it can be put back afterwards.
  int saved = dup(2);
  int fd = ::open(out.path("stderr").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // From here descriptor 2 leads to the file. error_report() writes to that descriptor directly,
  // so no C or C++ stream has to be redirected.
  dup2(fd, 2);
  ::close(fd);
  sys.error_report(dir.path("imail.cf"), err);
  dup2(saved, 2);
  ::close(saved);
  EXPECT_EQ(out.read("stderr"),
            dir.path("imail.cf") + ": " + std::strerror(err) + "\n");
}

TEST_F(PosixSystem, LockedCreateKeepsTheBytes) {
  dir.write("areastat.lst", "other report");
  auto holder = hold(dir.path("areastat.lst"), open_mode::read, share::shared);
  ASSERT_TRUE(holder->ok());
  int err = 0;
  // The child's shared lock is enough to refuse an exclusive one. The lock is tried on the
  // existing file before any of it is replaced.
  EXPECT_EQ(sys.open(dir.path("areastat.lst"), open_mode::create,
                     share::exclusive, &err),
            nullptr);
  EXPECT_TRUE(err == EAGAIN || err == EACCES) << err;
  EXPECT_EQ(dir.read("areastat.lst"), "other report");
}

TEST_F(PosixSystem, LockedCreateTruncatesOnceLocked) {
  dir.write("areastat.lst", "old report");
  int err = 0;
  auto f = sys.open(dir.path("areastat.lst"), open_mode::create,
                    share::exclusive, &err);
  ASSERT_NE(f, nullptr);
  // The opened file starts empty although the old report has ten bytes. The new contents are read
  // back after close(), when they are in place under the name.
  EXPECT_EQ(f->size(), 0u);
  ASSERT_TRUE(f->write("new"));
  ASSERT_TRUE(f->close());
  EXPECT_EQ(dir.read("areastat.lst"), "new");
}

TEST_F(PosixSystem, FindsNamesWithoutRegardToCase) {
  dir.make_dir("IMAIL/NETMAIL");
  dir.write("IMAIL/IMAIL.CF", "cf");
  dir.write("IMAIL/NETMAIL/1.MSG", "msg");
  EXPECT_EQ(contents(dir.path("imail/imail.cf")), "cf");
  EXPECT_EQ(contents(dir.path("Imail/Netmail/1.msg")), "msg");
  EXPECT_TRUE(sys.exists(dir.path("imail/netmail")));
  EXPECT_TRUE(sys.exists(dir.path("IMAIL/netmail/1.Msg")));
  EXPECT_FALSE(sys.exists(dir.path("imail/netmail/2.msg")));
  EXPECT_EQ(contents(dir.path("imail/imail.ar")),
            std::string("<") + std::strerror(ENOENT) + ">");

  struct test_case {
    std::string asked;
    std::string found;
  };
  // Repeated and trailing slashes are kept, and "." and ".." are copied without a lookup. Once a
  // component is missing, the rest stays as given: below "nothere", imail.cf keeps its small
  // letters although IMAIL.CF exists one level up.
  const test_case cases[] = {
      {"imail/imail.cf", "IMAIL/IMAIL.CF"},
      {"IMAIL/IMAIL.CF", "IMAIL/IMAIL.CF"},
      {"imail//netmail/", "IMAIL//NETMAIL/"},
      {"imail/./netmail/../imail.cf", "IMAIL/./NETMAIL/../IMAIL.CF"},
      {"imail/nothere/imail.cf", "IMAIL/nothere/imail.cf"},
      {"imail/NEW.MSG", "IMAIL/NEW.MSG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(posix_system::resolve_case(dir.path(c.asked)), dir.path(c.found));
  }
}

TEST_F(PosixSystem, ResolvesRelativePaths) {
  dir.make_dir("Sub");
  dir.write("Sub/Imail.Ar", "ar");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // The first component has no parent in the path, so it is looked up in "."; the result still
  // starts with "Sub", not with "./".
  std::string found = posix_system::resolve_case("sub/imail.ar");
  std::string text = contents("SUB/IMAIL.AR");
  // Back to the old directory before the results are compared, because later tests share it.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(found, "Sub/Imail.Ar");
  EXPECT_EQ(text, "ar");
}

TEST_F(PosixSystem, ExactMatchWinsThenByteOrder) {
  dir.write("Imail.cf", "mixed");
  dir.write("imail.cf", "lower");
  dir.write("IMAIL.CF", "upper");
  EXPECT_EQ(contents(dir.path("imail.cf")), "lower");
  EXPECT_EQ(contents(dir.path("Imail.cf")), "mixed");
  // No entry has this exact spelling, so all three files match and the smallest name in byte order
  // wins. The order in which the directory lists them does not matter.
  EXPECT_EQ(contents(dir.path("imail.CF")), "upper") << "'I' sorts before 'i'";
}

TEST_F(PosixSystem, CreatingUsesAnExistingCaseVariant) {
  dir.make_dir("NETMAIL");
  dir.write("AREASTAT.LST", "old");
  int err = 0;
  ASSERT_TRUE(
      write_file(dir.path("areastat.lst"), open_mode::create, "new", &err));
  EXPECT_EQ(dir.read("AREASTAT.LST"), "new");
  // A second file in small letters would mean that the name was not resolved before the open.
  EXPECT_FALSE(dir.has("areastat.lst"));
  ASSERT_TRUE(
      write_file(dir.path("Areastat.Lst"), open_mode::append, "+", &err));
  EXPECT_EQ(dir.read("AREASTAT.LST"), "new+");

  // The name resolves to AREASTAT.LST, which exists, so O_EXCL refuses it although no file has the
  // spelling asked for.
  EXPECT_FALSE(
      write_file(dir.path("areastat.lst"), open_mode::create_new, "x", &err));
  EXPECT_EQ(err, EEXIST);

  // A new file goes into the resolved directory under the name given.
  ASSERT_TRUE(write_file(dir.path("netmail/New.Msg"), open_mode::create_new,
                         "m", &err));
  EXPECT_EQ(dir.read("NETMAIL/New.Msg"), "m");
  EXPECT_FALSE(dir.has("netmail"));
}

TEST_F(PosixSystem, ListsVisibleRegularFiles) {
  dir.make_dir("NetMail/SUB.MSG");
  dir.write("NetMail/B.MSG", "");
  dir.write("NetMail/a.msg", "");
  dir.write("NetMail/.hidden.msg", "");
  dir.write("NetMail/2.MSG", "");
  // Links are followed before the type is tested: link.msg leads to a regular file and is listed,
  // dead.msg leads nowhere and dirlink.msg to a directory, so both are left out.
  ASSERT_EQ(symlink("a.msg", dir.path("NetMail/link.msg").c_str()), 0);
  ASSERT_EQ(symlink("gone", dir.path("NetMail/dead.msg").c_str()), 0);
  ASSERT_EQ(symlink("SUB.MSG", dir.path("NetMail/dirlink.msg").c_str()), 0);
  // Sorted by byte value, in which digits come before capitals and capitals before small letters.
  const std::vector<std::string> expected = {"2.MSG", "B.MSG", "a.msg",
                                             "link.msg"};
  EXPECT_EQ(sys.list_files(dir.path("NetMail")), expected);
  EXPECT_EQ(sys.list_files(dir.path("netmail")), expected);
  EXPECT_EQ(sys.list_files(dir.path("netmail/")), expected);
  // A directory that cannot be opened gives an empty list, the same result as one without files.
  EXPECT_TRUE(sys.list_files(dir.path("missing")).empty());
}

TEST_F(PosixSystem, RenameNeverReplaces) {
  dir.write("tmp1", "first");
  EXPECT_EQ(sys.rename_noreplace(dir.path("tmp1"), dir.path("1.MSG")), 0);
  EXPECT_FALSE(dir.has("tmp1"));
  EXPECT_EQ(dir.read("1.MSG"), "first");

  dir.write("tmp2", "second");
  EXPECT_EQ(sys.rename_noreplace(dir.path("tmp2"), dir.path("1.MSG")), EEXIST);
  EXPECT_EQ(sys.rename_noreplace(dir.path("tmp2"), dir.path("1.msg")), EEXIST)
      << "the same name in another case";
  EXPECT_EQ(dir.read("1.MSG"), "first");
  EXPECT_EQ(dir.read("tmp2"), "second");
  EXPECT_FALSE(dir.has("1.msg"));

  // The target is checked first, so it must be a free name here; with 1.MSG the answer would be
  // EEXIST.
  EXPECT_EQ(sys.rename_noreplace(dir.path("gone"), dir.path("2.MSG")), ENOENT);
}

TEST_F(PosixSystem, Remove) {
  dir.write("X.TMP", "");
  EXPECT_EQ(sys.remove(dir.path("x.tmp")), 0);
  EXPECT_FALSE(dir.has("X.TMP"));
  // No spelling of the name is left, so the path is used as given and unlink() reports it missing.
  EXPECT_EQ(sys.remove(dir.path("x.tmp")), ENOENT);
}

TEST_F(PosixSystem, Environment) {
  setenv("VORNEL_TEST_VALUE", "C:\\IMAIL", 1);
  EXPECT_EQ(sys.env("VORNEL_TEST_VALUE"), "C:\\IMAIL");
  // A variable that is set but empty is still a value and must not be taken for an unset one.
  setenv("VORNEL_TEST_VALUE", "", 1);
  EXPECT_EQ(sys.env("VORNEL_TEST_VALUE"), "");
  unsetenv("VORNEL_TEST_VALUE");
  EXPECT_EQ(sys.env("VORNEL_TEST_VALUE"), std::nullopt);
}

TEST_F(PosixSystem, ClockReadsRealTime) {
  // time() reads the coarse clock, which may lag a tick behind: the bounds
  // come from the clock now() reads.
  auto real_seconds = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
  };
  std::time_t before = real_seconds();
  clock_reading r = sys.now();
  std::time_t after = real_seconds();
  EXPECT_GE(r.seconds, before);
  EXPECT_LE(r.seconds, after);
  EXPECT_GE(r.hundredths, 0);
  // Nanoseconds are divided by 10,000,000 and cut off, so even 999,999,999 gives 99 and never 100.
  EXPECT_LE(r.hundredths, 99);
}

TEST_F(PosixSystem, LocalTimeHonoursTz) {
  // In this notation the sign is reversed: CET-1 is one hour ahead of UTC. Summer time, two hours
  // ahead, runs from the last Sunday in March to the last Sunday in October.
  time_zone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  std::tm summer = sys.local_time(1593597600);  // 2020-07-01 10:00 UTC
  // tm_year counts from 1900 and tm_mon from 0, so 120 and 6 stand for July 2020.
  EXPECT_EQ(summer.tm_year, 120);
  EXPECT_EQ(summer.tm_mon, 6);
  EXPECT_EQ(summer.tm_mday, 1);
  EXPECT_EQ(summer.tm_hour, 12);
  EXPECT_EQ(summer.tm_isdst, 1);
  std::tm winter = sys.local_time(1577872800);  // 2020-01-01 10:00 UTC
  EXPECT_EQ(winter.tm_hour, 11);
}

TEST_F(PosixSystem, MakeTimeWorksOutDaylightSaving) {
  time_zone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  std::tm t{};
  t.tm_year = 120;
  t.tm_mon = 6;
  t.tm_mday = 1;
  t.tm_hour = 12;
  t.tm_isdst = 0;  // wrong for July: must be ignored
  // Noon in July is 10:00 UTC. If the 0 in tm_isdst were believed, the result would be 11:00 UTC,
  // 3,600 seconds more.
  EXPECT_EQ(sys.make_time(t), 1593597600);
  EXPECT_EQ(t.tm_isdst, 0) << "the argument is left as it was";
  t.tm_mon = 0;
  t.tm_isdst = 1;
  // The opposite case: noon in January is 11:00 UTC, and a believed tm_isdst of 1 would make it an
  // hour less.
  EXPECT_EQ(sys.make_time(t), 1577876400);  // 2020-01-01 11:00 UTC
}

TEST_F(PosixSystem, SleepWaits) {
  auto start = std::chrono::steady_clock::now();
  sys.sleep_ms(30);
  // There is no upper limit, since a busy machine may wake the process late. The steady clock is
  // not moved by changes to the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(30));
}

// Runs `body` with file descriptor `fd` redirected into a file and returns
// what was written there.
std::string captured(int fd, const std::function<void()>& body) {
  scratch_dir out;
  int saved = dup(fd);
  int file = ::open(out.path("capture").c_str(), O_WRONLY | O_CREAT, 0600);
  dup2(file, fd);
  ::close(file);
  // Objects made inside body are destroyed before the descriptor is put back, so what their
  // destructors write is caught too.
  body();
  dup2(saved, fd);
  ::close(saved);
  return out.read("capture");
}

TEST_F(PosixSystem, ErrorReportFollowsBufferedConsoleText) {
  std::string text = captured(2, [] {
    // A console on standard error that would hold its bytes for an hour.
    posix_system s{std::make_unique<posix_console>(
        2, false, console_charset::cp437, std::chrono::hours(1))};
    s.console().write("\n\rchecking ");
    // error_report() flushes the console first. Without that, its line would overtake the text
    // still held there, because it goes straight to descriptor 2.
    s.error_report("imail.ar", ENOENT);
    // Nothing flushes this by hand; it comes out when s is destroyed at the end of the body.
    s.console().write("after");
  });
  EXPECT_EQ(text, std::string("\nchecking imail.ar: ") + std::strerror(ENOENT) +
                      "\nafter");
}

TEST_F(PosixSystem, DestructionFlushesTheConsole) {
  std::string text = captured(2, [] {
    posix_system s{std::make_unique<posix_console>(
        2, true, console_charset::cp437, std::chrono::hours(1))};
    s.console().write("\n\rdone!\n");
    // The spinner's bytes are held back as well and must follow the line when the destructor
    // flushes.
    s.console().spinner("|\b");
  });
  EXPECT_EQ(text, "\n\rdone!\n|\b");
}

TEST_F(PosixSystem, OutWritesStandardOutput) {
  // A single write() may take less than it was given; out() goes on with the rest, so all 100,000
  // bytes must arrive.
  std::string big(100000, 'v');
  EXPECT_EQ(captured(1, [&] { sys.out(big); }), big);
}

}  // namespace
}  // namespace vornel::platform
