// One prepared SQLite statement, finalized at the end of its scope, and
// the status of an SQLite result of a connection.
#ifndef VORNEL_HISTORY_STATEMENT_H_
#define VORNEL_HISTORY_STATEMENT_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "history/db_status.h"

namespace vornel::history {

class statement {
 public:
  statement(sqlite3* db, const char* sql) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;
  ~statement() { sqlite3_finalize(stmt_); }

  int prepared() const { return rc_; }
  void bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void bind_text(int i, std::string_view s) {
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()),
                      SQLITE_TRANSIENT);
  }
  void bind_blob(int i, std::string_view s) {
    sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()),
                      SQLITE_TRANSIENT);
  }
  // The same without a copy: `s` must stay as it is until the statement
  // has run.
  void bind_blob_in_place(int i, std::string_view s) {
    sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()),
                      SQLITE_STATIC);
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int step() { return sqlite3_step(stmt_); }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // Runs a statement that gives no rows, ready to be bound again.
  int run() {
    const int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return rc == SQLITE_ROW ? SQLITE_DONE : rc;
  }
  bool is_null(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
  }
  std::int64_t integer(int col) const {
    return sqlite3_column_int64(stmt_, col);
  }
  std::string blob(int col) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    const int n = sqlite3_column_bytes(stmt_, col);
    return p != nullptr ? std::string(static_cast<const char*>(p),
                                      static_cast<std::size_t>(n))
                        : std::string();
  }
  // The blob itself, valid until the statement steps again or is reset.
  std::string_view blob_view(int col) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    const int n = sqlite3_column_bytes(stmt_, col);
    return p != nullptr ? std::string_view(static_cast<const char*>(p),
                                           static_cast<std::size_t>(n))
                        : std::string_view();
  }
  // The same into `out`, whose room is used again.
  void blob_into(int col, std::string& out) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    const int n = sqlite3_column_bytes(stmt_, col);
    if (p == nullptr)
      out.clear();
    else
      out.assign(static_cast<const char*>(p), static_cast<std::size_t>(n));
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

// A read transaction for the rest of the scope, unless one is open
// already.
class read_transaction {
 public:
  explicit read_transaction(sqlite3* h)
      : h_(h),
        open_(sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr) ==
              SQLITE_OK) {}
  read_transaction(const read_transaction&) = delete;
  read_transaction& operator=(const read_transaction&) = delete;
  ~read_transaction() {
    if (open_) sqlite3_exec(h_, "COMMIT", nullptr, nullptr, nullptr);
  }

 private:
  sqlite3* h_;
  bool open_;
};

// One stored blob read in pieces (incremental I/O), so that no copy of
// the whole of it is held: the unread bytes are given from the front.
class blob_stream {
 public:
  blob_stream(sqlite3* db, const char* table, const char* column,
              std::int64_t row) {
    rc_ = sqlite3_blob_open(db, "main", table, column, row, 0, &blob_);
    if (rc_ == SQLITE_OK) left_ = sqlite3_blob_bytes(blob_);
  }
  blob_stream(const blob_stream&) = delete;
  blob_stream& operator=(const blob_stream&) = delete;
  ~blob_stream() { sqlite3_blob_close(blob_); }

  // SQLITE_OK, or why the blob cannot be read (also when the row is
  // missing).
  int opened() const { return rc_; }
  // The unread bytes at hand: at least `need` of them unless the blob
  // ends before (`rc` the error of a read that failed, else SQLITE_OK).
  std::string_view view(std::size_t need, int& rc) {
    rc = SQLITE_OK;
    if (buf_.size() - at_ >= need || left_ == 0)
      return std::string_view(buf_).substr(at_);
    buf_.erase(0, at_);
    at_ = 0;
    const int n = left_ < piece ? left_ : piece;
    const std::size_t had = buf_.size();
    buf_.resize(had + static_cast<std::size_t>(n));
    rc = sqlite3_blob_read(blob_, buf_.data() + had, n, offset_);
    if (rc != SQLITE_OK) {
      buf_.resize(had);
      left_ = 0;
      return std::string_view(buf_);
    }
    offset_ += n;
    left_ -= n;
    return std::string_view(buf_);
  }
  // Takes `n` bytes of the view.
  void take(std::size_t n) { at_ += n; }
  bool at_end() const { return left_ == 0 && at_ == buf_.size(); }

 private:
  static constexpr int piece = 16384;
  sqlite3_blob* blob_ = nullptr;
  int rc_ = SQLITE_OK;
  int left_ = 0;  // bytes of the blob not read yet
  int offset_ = 0;
  std::string buf_;
  std::size_t at_ = 0;
};

// The status of the result `rc` of the connection `db` (which may be
// null) to the database at `path`.
db_status failure(sqlite3* db, const std::string& path, int rc);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_STATEMENT_H_
