// Opening the history database: no link leads it elsewhere, no other user
// can put one in its way, a new one is the user's alone, first runs at the
// same moment all store their snapshot, and a damaged schema says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "history/db_path.h"
#include "history/history.h"
#include "imail/builder.h"
#include "testkit/scratch_dir.h"

namespace vornel::history {
namespace {

namespace fs = std::filesystem;

// Every snapshot here is stored under this one key, so a count over the whole snapshots table is
// the number of calls to store that succeeded.
const system_key main_system{{2, 246, 100, 0}, "/srv/imail"};

// A file that cannot be opened reads as "", since the iterator of a failed stream is at its end at
// once.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The names in `dir`, sorted.
std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<imail_area> one_area() {
  area_spec a;
  a.tag = "FIDO.SYSOP";
  a.msgs[6] = 5;
  return {build_area(a)};
}

// A snapshot stored through a database at `path`; the status of the open
// or of the store.
db_status store(const std::string& path, bool link_named = false) {
  // When the open fails, `db` is null and `st` keeps the status of the open; otherwise the status
  // of the recording replaces it. The database is closed on return, so one call stands for one
  // whole run.
  db_status st;
  std::unique_ptr<database> db =
      open_database(path, open_purpose::record, st, link_named);
  if (db) st = record_snapshot(*db, main_system, 1767571200, one_area());
  return st;
}

// Counts through a plain read-only connection instead of open_database, so the count neither
// passes through the checks under test nor makes a missing file. A failure at any step leaves -1,
// which no expected count equals.
std::int64_t snapshots_in(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::int64_t n = -1;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM snapshots", -1, &st,
                         nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

// Each case plants one obstacle and expects store to refuse it. The refusal must also leave no
// trace: the victim keeps its text, the target of a dangling link is not made, and the directory
// holds the same names as before.
TEST(HistoryOpen, NoLinkLeadsTheDatabaseElsewhere) {
  // "victim" stands for another user's file, "made" for where a dangling
  // link points.
  struct test_case {
    const char* what;
    std::function<void(const std::string& dir)> plant;  // in the db's dir
    bool named;       // the path given with --db
    const char* why;  // of the refusal; "" when it is used
  };
  const test_case cases[] = {
      {"the database a link to another file",
       [](const std::string& d) {
         fs::create_symlink(d + "/victim", d + "/h.db");
       },
       false, "it is a symbolic link (name it with --db to use it)"},
      {"a dangling link",
       [](const std::string& d) {
         fs::create_symlink(d + "/made", d + "/h.db");
       },
       false, "it is a symbolic link (name it with --db to use it)"},
      {"a dangling link named with --db",
       [](const std::string& d) {
         // Naming the link lifts the first refusal, so this case gets as far as resolving it. That
         // fails with ENOENT, whose text is the part in parentheses.
         fs::create_symlink(d + "/made", d + "/h.db");
       },
       true, "it is a symbolic link to nothing (No such file or directory)"},
      {"the write-ahead log a link",
       [](const std::string& d) {
         fs::create_symlink(d + "/victim", d + "/h.db-wal");
       },
       false, "-wal is a symbolic link"},
      {"the shared memory file a link",
       [](const std::string& d) {
         fs::create_symlink(d + "/victim", d + "/h.db-shm");
       },
       false, "-shm is a symbolic link"},
      {"the rollback journal a link",
       [](const std::string& d) {
         fs::create_symlink(d + "/victim", d + "/h.db-journal");
       },
       false, "-journal is a symbolic link"},
      {"a dangling rollback journal link",
       [](const std::string& d) {
         // A dangling link counts as present because the check uses lstat, which looks at the link
         // and not at its target. A check that followed it would take the journal for missing.
         fs::create_symlink(d + "/made", d + "/h.db-journal");
       },
       false, "-journal is a symbolic link"},
      {"the database a FIFO",
       [](const std::string& d) {
         // The type has to be checked before anything opens the file, since opening a FIFO can
         // block until another process opens its other end.
         ASSERT_EQ(::mkfifo((d + "/h.db").c_str(), 0600), 0);
       },
       true, "it is not a regular file"},
      {"a named link to a FIFO",
       [](const std::string& d) {
         ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
         // This link is the user's own and resolves, so it passes the checks on links. The refusal
         // comes from a second lstat, which looks at the target.
         fs::create_symlink(d + "/fifo", d + "/h.db");
       },
       true, "it is not a regular file"},
  };
  for (const test_case& t : cases) {
    SCOPED_TRACE(t.what);
    testkit::scratch_dir dir;
    const std::string victim_text = "another user's file\n";
    write_text(dir.path("victim"), victim_text);
    t.plant(dir.path());
    const std::vector<std::string> planted = entries_of(dir.path());
    const std::string db = dir.path("h.db");
    const db_status st = store(db, t.named);
    EXPECT_EQ(st.error, db_error::cannot_open);
    const std::string why = t.why;
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the path as it was given, even where a link was resolved on the way.
    EXPECT_EQ(
        st.message.rfind("cannot open the history database " + db + ": ", 0),
        0u)
        << st.message;
    EXPECT_NE(st.message.find(why), std::string::npos) << st.message;
    EXPECT_EQ(read_text(dir.path("victim")), victim_text);
    EXPECT_FALSE(fs::exists(dir.path("made")));
    // Nothing but what the case planted.
    EXPECT_EQ(entries_of(dir.path()), planted);
  }
}

TEST(HistoryOpen, ALinkNamedWithDbThatIsTheUsersOwnIsFollowed) {
  testkit::scratch_dir dir;
  fs::create_directory(dir.path("real"));
  ASSERT_TRUE(store(dir.path("real/h.db")).ok());
  fs::create_symlink(dir.path("real/h.db"), dir.path("h.db"));
  // Not named: refused; named with --db: the link's target is used, and
  // its own files lie beside the target.
  EXPECT_EQ(store(dir.path("h.db")).error, db_error::cannot_open);
  const db_status st = store(dir.path("h.db"), true);
  EXPECT_TRUE(st.ok()) << st.message;
  // The direct store and the one through the named link make 2; the refused store in between added
  // nothing.
  EXPECT_EQ(snapshots_in(dir.path("real/h.db")), 2);
  EXPECT_TRUE(fs::is_symlink(dir.path("h.db")));
  // SQLite names its log and shared memory files after the path it opens. Files beside the link
  // would show that it had been given the link's path and not the target's.
  EXPECT_FALSE(fs::exists(dir.path("h.db-wal")));
  EXPECT_FALSE(fs::exists(dir.path("h.db-shm")));
}

TEST(HistoryOpen, ANamedLinkOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link away needs root";
  testkit::scratch_dir dir;
  ASSERT_TRUE(store(dir.path("target.db")).ok());
  fs::create_symlink(dir.path("target.db"), dir.path("h.db"));
  // lchown changes the owner of the link itself, where chown would follow it and give away the
  // target. The new owner differs from the effective uid 0 the test runs with, which is what the
  // check compares.
  ASSERT_EQ(::lchown(dir.path("h.db").c_str(), 65534, 65534), 0);
  const db_status st = store(dir.path("h.db"), true);
  EXPECT_EQ(st.error, db_error::cannot_open);
  EXPECT_NE(st.message.find("it is a symbolic link of another user"),
            std::string::npos)
      << st.message;
  // The count is still the 1 of the direct store, so the refusal came before anything was written
  // to the target.
  EXPECT_EQ(snapshots_in(dir.path("target.db")), 1);
}

TEST(HistoryOpen, ADirectoryOtherUsersCanWriteIsRefused) {
  struct test_case {
    const char* what;
    mode_t outer, inner;  // the db lies in outer/inner
    bool refused;
  };
  // The same mode is judged by where it stands: 01777 is refused on the directory that holds the
  // file and accepted on one above it, while 0777 is refused in both places.
  const test_case cases[] = {
      {"its own directory writable by all", 0700, 0777, true},
      {"its own directory writable by the group", 0700, 0770, true},
      {"sticky, like /tmp", 0700, 01777, true},
      {"a directory above it writable by all", 0777, 0700, true},
      {"a sticky directory above it, like /tmp", 01777, 0700, false},
      {"the user's alone", 0755, 0700, false},
  };
  for (const test_case& t : cases) {
    SCOPED_TRACE(t.what);
    testkit::scratch_dir dir;
    const std::string outer = dir.path("outer");
    const std::string inner = outer + "/inner";
    fs::create_directories(inner);
    // The modes are set with chmod because the umask would clear bits from a mode given when the
    // directory is made, and the write bits are what the case is about.
    ASSERT_EQ(::chmod(inner.c_str(), t.inner), 0);
    ASSERT_EQ(::chmod(outer.c_str(), t.outer), 0);
    const db_status st = store(inner + "/h.db");
    if (!t.refused) {
      EXPECT_TRUE(st.ok()) << st.message;
      continue;
    }
    EXPECT_EQ(st.error, db_error::cannot_open);
    // The check climbs from the inner directory and stops at the first fault. With an inner mode
    // of 0770 the group's write bit makes inner the one named; with 0700 inside 0777 the climb
    // passes inner and names outer.
    const std::string culprit =
        (t.inner & (S_IWGRP | S_IWOTH)) != 0 ? inner : outer;
    EXPECT_EQ(st.message, "cannot open the history database " + inner +
                              "/h.db: " + culprit +
                              " can be written by other users, so another "
                              "user could put a link in its place; the "
                              "directory must be the user's alone");
    EXPECT_FALSE(fs::exists(inner + "/h.db"));
  }
}

TEST(HistoryOpen, ANewDatabaseIsTheUsersAloneAndMadeExclusively) {
  testkit::scratch_dir dir;
  const mode_t old_mask = ::umask(0);  // the mode alone decides
  const db_status st = store(dir.path("h.db"));
  ::umask(old_mask);
  ASSERT_TRUE(st.ok()) << st.message;
  for (const char* name : {"h.db", "h.db-wal", "h.db-shm"}) {
    SCOPED_TRACE(name);
    struct stat s;
    if (::stat(dir.path(name).c_str(), &s) != 0) continue;  // -shm may go
    // The mask drops the file type but keeps the set-id and sticky bits, so any bit beyond reading
    // and writing by the owner fails the test.
    EXPECT_EQ(s.st_mode & 07777, 0600u);
  }
  std::string real;
  // A file made meanwhile by another run is used as it is.
  EXPECT_TRUE(secure_db_file(dir.path("h.db"), false, true, real).ok());
  EXPECT_EQ(real, dir.path("h.db"));
}

TEST(HistoryOpen, EightFirstRunsAtOnceStoreEightSnapshots) {
  // How the processes interleave differs from run to run, so several rounds, each with a new
  // database, give a clash more chances to appear.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    testkit::scratch_dir dir;
    const std::string db = dir.path("h.db");
    std::vector<pid_t> children;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    // The children block reading a pipe into which nothing is written. The read returns 0 once no
    // write end is left open, so each child must close its own copy and the parent closes its copy
    // after the last fork; one copy left open would hold them all.
    for (int i = 0; i < 8; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(go[1]);
        char c;
        if (::read(go[0], &c, 1) < 0) _exit(99);  // all start together
        const db_status st = store(db);
        // _exit skips the exit handlers and stream buffers copied from the parent. The status
        // tells the cases apart: 0 for a stored snapshot, 10 plus the error's number for a failed
        // open or store, and 99 for a failed read of the pipe.
        _exit(st.ok() ? 0 : 10 + static_cast<int>(st.error));
      }
      children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // the read of every child returns
    // All children are waited for before the count, so it cannot run while a snapshot is still
    // being written.
    for (pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "child ended with " << status;
    }
    EXPECT_EQ(snapshots_in(db), 8);
  }
}

TEST(HistoryOpen, ADamagedSchemaIsDamagedForEveryPurpose) {
  struct test_case {
    const char* what;
    const char* sql;  // run on a database made by vornel
    const char* why;
  };
  // The first four cases leave a schema that fits no version. The last three set the version back,
  // so bringing it up to date meets a table or column that is already there, and the reason
  // expected is SQLite's own error text.
  const test_case cases[] = {
      {"schema_version without rows", "DELETE FROM schema_version",
       "its schema_version table holds no version"},
      {"a version of 0", "UPDATE schema_version SET version = 0",
       "its schema_version table holds no version"},
      {"a table of the version missing", "DROP TABLE system_current",
       "tables of its version are missing"},
      {"the table of recent rows missing", "DROP TABLE system_recent",
       "tables of its version are missing"},
      {"version 3 with the table of version 4",
       "UPDATE schema_version SET version = 3",
       "table system_recent already exists"},
      {"version 2 with a table of version 3",
       "UPDATE schema_version SET version = 2",
       "table snapshot_changes already exists"},
      {"version 1 with a table of version 2",
       "UPDATE schema_version SET version = 1", "duplicate column name: areas"},
  };
  for (const test_case& t : cases) {
    for (open_purpose p : {open_purpose::record, open_purpose::read}) {
      SCOPED_TRACE(std::string(t.what) +
                   (p == open_purpose::record ? ", record" : ", read"));
      // Each purpose gets a newly made database, so what the first open did cannot change what the
      // second one meets.
      testkit::scratch_dir dir;
      const std::string path = dir.path("h.db");
      ASSERT_TRUE(store(path).ok());
      sqlite3* h = nullptr;
      // The damage is done through a plain SQLite connection, closed before the open under test so
      // that it holds no lock then.
      ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(h, t.sql, nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(h);
      db_status st;
      EXPECT_EQ(open_database(path, p, st), nullptr);
      EXPECT_EQ(st.error, db_error::corrupt);
      EXPECT_EQ(st.message,
                "the history database " + path + " is damaged: " + t.why);
    }
  }
}

}  // namespace
}  // namespace vornel::history
