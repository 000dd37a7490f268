/* yardstick: the least a plain C program must do to write the reports that
 * bench/whole_run.sh times, as the floor vornel is measured against.
 *
 *   yardstick [--in-place] sdm|sdk|gs|da<days>
 *
 * Does what "vornel -sdm", "-sdk", "-gs" or "-da<days>" does with no other
 * option: reads "imail.cf" (checking its version) and "imail.ar" from the
 * directory named by IMAIL in blocks of 128 KiB, keeps the selected records
 * (echomail kind 8, not barred; for da also dead), counts their
 * links, sums the totals of this day, sorts them with one qsort on the
 * report order, formats the report bytes of vornel (CR LF line ends) into
 * one buffer and writes it with one write into a new temporary in the
 * current directory, renamed over "areastat.lst": the replace vornel does,
 * so that an old report is either still there whole or replaced whole.
 * With --in-place "areastat.lst" itself is opened without truncation and
 * its length set after the write instead (no atomic replace: the floor of
 * earlier measurements). The console text goes to standard error in one
 * write.
 *
 * Little-endian hosts only. bench/whole_run.sh checks that the report is
 * byte for byte the one vornel writes. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define BLOCK (128 * 1024)
#define REC 2228
#define CONFIG_SIZE 12632
#define GROUP_REC 215
#define TABLE_MAX 5000
#define LINKS_MAX 200
#define DAY 86400u

struct entry {
  char tag[51];
  uint8_t group, type, links, status;
  uint32_t msgs[8], bytes[8];
  uint32_t since, last;
};

static struct entry table[TABLE_MAX];
static size_t count;
static uint32_t total_msgs;
static double total_kb;
static uint16_t group_areas[256];
static uint32_t group_msgs[256];
static double group_kb[256];

static const char* const months[13] = {"---", "Jan", "Feb", "Mar", "Apr",
                                       "May", "Jun", "Jul", "Aug", "Sep",
                                       "Oct", "Nov", "Dec"};
static const char type_letters[] = "FHSJP";

static char* out; /* the report */
static size_t out_len;

static void fail(const char* what) {
  perror(what);
  exit(1);
}

static uint32_t le32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

/* Text with LF turned into CR LF. */
static void put(const char* s) {
  for (; *s; ++s) {
    if (*s == '\n') out[out_len++] = '\r';
    out[out_len++] = *s;
  }
}

static void putf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static void putf(const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  put(line);
}

static void put_sep(void) {
  memset(out + out_len, 0xC4, 76);
  out_len += 76;
  out[out_len++] = '\r';
  out[out_len++] = '\n';
}

/* v right-aligned in width blanks. */
static void put_num(uint64_t v, int width) {
  char d[24];
  int n = 0;
  do {
    d[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  while (width-- > n) out[out_len++] = ' ';
  while (n) out[out_len++] = d[--n];
}

/* "%*.*f" with 1 or 2 decimals of a non-negative double: the product by 10
 * or 100 is exact in a long double, so its fraction rounds exactly (ties to
 * even, as printf). */
static void put_fixed(double x, int width, int decimals) {
  const long double scaled = (long double)x * (decimals == 2 ? 100 : 10);
  uint64_t units = (uint64_t)scaled;
  const long double frac = scaled - (long double)units;
  if (frac > 0.5L || (frac == 0.5L && (units & 1))) ++units;
  const uint64_t div = decimals == 2 ? 100 : 10;
  put_num(units / div, width - 1 - decimals);
  out[out_len++] = '.';
  if (decimals == 2) out[out_len++] = (char)('0' + units % 100 / 10);
  out[out_len++] = (char)('0' + units % 10);
}

static void put_status(uint8_t s) {
  out[out_len++] = '[';
  out[out_len++] = (s & 1) ? ' ' : 'I';
  out[out_len++] = (s & 2) ? 'D' : ' ';
  out[out_len++] = (s & 4) ? 'U' : ' ';
  out[out_len++] = (s & 8) ? 'F' : ' ';
  out[out_len++] = (s & 16) ? 'A' : ' ';
  out[out_len++] = (s & 32) ? 'H' : ' ';
  out[out_len++] = ']';
}

static void put_tag(const char* tag, size_t max, size_t field) {
  size_t len = strlen(tag);
  if (len > max) len = max;
  memcpy(out + out_len, tag, len);
  out_len += len;
  memset(out + out_len, ' ', field - len);
  out_len += field - len;
}

static int type_index(uint8_t type) {
  switch (type & 15) {
    case 1: return 0;
    case 3: return 1;
    case 2: return 2;
    case 4: return 3;
    default: return 4;
  }
}

static void read_all(const char* path, uint8_t* buf, size_t size) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) fail(path);
  size_t got = 0;
  ssize_t n;
  while (got < size && (n = read(fd, buf + got, size - got)) > 0) got += n;
  close(fd);
  if (got < size) fail(path);
}

static void take(const uint8_t* r, int dead) {
  struct entry* e = &table[count++];
  size_t n = strnlen((const char*)r, 50);
  memcpy(e->tag, r, n);
  e->tag[n] = 0;
  e->group = r[176];
  e->type = r[228];
  memcpy(e->msgs, r + 317, 32);
  memcpy(e->bytes, r + 349, 32);
  e->since = le32(r + 381);
  e->last = le32(r + 389) - (dead ? DAY : 0);
  const uint8_t* link = r + 428;
  unsigned links = 0;
  while (links < LINKS_MAX && (link[0] | link[1])) {
    ++links;
    link += 9;
  }
  e->links = (uint8_t)links;
  e->status = (uint8_t)((r[310] & 1) | (r[312] >> 4 & 1) << 1 |
                        (r[311] >> 1 & 1) << 2 | (r[312] >> 1 & 1) << 3 |
                        (r[310] >> 6 & 1) << 4 | (r[311] >> 3 & 1) << 5);
  const uint8_t g = e->group;
  ++group_areas[g];
  total_msgs += e->msgs[0];
  total_kb += e->bytes[0] * 0.0009765625;
  group_msgs[g] += e->msgs[0];
  group_kb[g] += e->bytes[0] * 0.0009765625;
}

static int by_msgs(const void* a, const void* b) {
  const struct entry* x = *(const struct entry* const*)a;
  const struct entry* y = *(const struct entry* const*)b;
  if (x->msgs[0] != y->msgs[0]) return x->msgs[0] < y->msgs[0] ? 1 : -1;
  int c = strcmp(x->tag, y->tag);
  return c ? c : (x < y ? -1 : x > y);
}

static int by_bytes(const void* a, const void* b) {
  const struct entry* x = *(const struct entry* const*)a;
  const struct entry* y = *(const struct entry* const*)b;
  if (x->bytes[0] != y->bytes[0]) return x->bytes[0] < y->bytes[0] ? 1 : -1;
  int c = strcmp(x->tag, y->tag);
  return c ? c : (x < y ? -1 : x > y);
}

static int by_name(const void* a, const void* b) {
  const struct entry* x = *(const struct entry* const*)a;
  const struct entry* y = *(const struct entry* const*)b;
  int c = strcmp(x->tag, y->tag);
  return c ? c : (x < y ? -1 : x > y);
}

static void short_line(const struct entry* e) {
  const uint32_t m = e->msgs[0], b = e->bytes[0];
  if (m == 0 && b == 0) return; /* empty areas are left out */
  const double msg_share =
      total_msgs != 0 && m != 0 ? 100.0 / (double)total_msgs * m : 0.0;
  const double kb_share =
      total_kb != 0.0 && b != 0 ? 100.0 / total_kb * (b / 1024.0) : 0.0;
  const int full = msg_share >= 100.0;
  put_num(e->group, 3);
  out[out_len++] = ' ';
  out[out_len++] = type_letters[type_index(e->type)];
  out[out_len++] = ' ';
  put_tag(e->tag, 29, 30);
  put_status(e->status);
  put_num(m, 7);
  out[out_len++] = ' ';
  if (full) {
    memcpy(out + out_len, "100.0", 5);
    out_len += 5;
  } else {
    put_fixed(msg_share, 5, 2);
  }
  out[out_len++] = ' ';
  put_fixed(b / 1024.0, 8, 1);
  out[out_len++] = ' ';
  if (full) {
    memcpy(out + out_len, "100.0", 5);
    out_len += 5;
  } else {
    put_fixed(kb_share, 5, 2);
  }
  out[out_len++] = ' ';
  put_num(e->links, 3);
  out[out_len++] = '\r';
  out[out_len++] = '\n';
}

static void dead_line(const struct entry* e, uint32_t end_of_day) {
  struct tm t;
  time_t last = e->last;
  localtime_r(&last, &t);
  put_num(e->group, 3);
  out[out_len++] = ' ';
  out[out_len++] = type_letters[type_index(e->type)];
  out[out_len++] = ' ';
  put_tag(e->tag, 42, 43);
  put_status(e->status);
  out[out_len++] = ' ';
  out[out_len++] = ' ';
  put_num((uint64_t)t.tm_mday, 2);
  out[out_len++] = '.';
  memcpy(out + out_len, months[t.tm_mon + 1], 3);
  out_len += 3;
  out[out_len++] = '.';
  put_num((uint64_t)(t.tm_year + 1900), 0);
  out[out_len++] = ' ';
  out[out_len++] = ' ';
  put_num((end_of_day - e->last) / DAY, 3);
  out[out_len++] = ' ';
  out[out_len++] = '\r';
  out[out_len++] = '\n';
}

static void group_summary(const char* path) {
  static uint8_t groups[255 * GROUP_REC];
  int fd = open(path, O_RDONLY);
  if (fd < 0) return;
  size_t got = 0;
  ssize_t n;
  while (got < sizeof groups &&
         (n = read(fd, groups + got, sizeof groups - got)) > 0)
    got += n;
  close(fd);
  memset(groups + got, 0, sizeof groups - got);
  putf("Grp Description%*sMsgs            Kb   Areas\n", 35, " ");
  put_sep();
  uint32_t msgs = 0;
  double kb = 0;
  unsigned areas = 0;
  for (int g = 1; g <= 255; ++g) {
    if (group_areas[g] == 0) continue;
    const char* d = (const char*)groups + (g - 1) * GROUP_REC;
    char desc[GROUP_REC + 1];
    size_t len = strnlen(d, GROUP_REC);
    memcpy(desc, d, len);
    desc[len] = 0;
    putf("%3d %s %*s %12lu %13.1f    %4d\n", g, desc, 36 - (int)len, " ",
         (unsigned long)group_msgs[g], group_kb[g], group_areas[g]);
    msgs += group_msgs[g];
    kb += group_kb[g];
    areas += group_areas[g];
  }
  put_sep();
  putf("total: %*s %12lu %13.1f    %4d\n\n", 34, " ", (unsigned long)msgs, kb,
       (int)(uint16_t)areas);
}

int main(int argc, char** argv) {
  int in_place = 0;
  if (argc == 3 && strcmp(argv[1], "--in-place") == 0) {
    in_place = 1;
    ++argv;
    --argc;
  }
  unsigned dead_days = 0;
  if (argc == 2 && strncmp(argv[1], "da", 2) == 0)
    dead_days = (unsigned)strtoul(argv[1] + 2, NULL, 10);
  if (argc != 2 || (strcmp(argv[1], "sdm") && strcmp(argv[1], "sdk") &&
                    strcmp(argv[1], "gs") &&
                    (dead_days < 1 || dead_days > 9999))) {
    fputs("usage: yardstick [--in-place] sdm|sdk|gs|da<days>\n", stderr);
    return 2;
  }
  const char* mode = argv[1];
  const int dead = dead_days != 0;
  const char* dir = getenv("IMAIL");
  if (!dir) dir = ".";
  char cf[4096], ar[4096], gr[4096];
  snprintf(cf, sizeof cf, "%s/imail.cf", dir);
  snprintf(ar, sizeof ar, "%s/imail.ar", dir);
  snprintf(gr, sizeof gr, "%s/imail.gr", dir);

  static uint8_t config[CONFIG_SIZE];
  read_all(cf, config, sizeof config);
  if (config[2] != 5) {
    fputs("wrong IMAIL version!\n", stderr);
    return 2;
  }

  const time_t now = time(NULL);
  struct tm today;
  localtime_r(&now, &today);
  struct tm eod = today;
  eod.tm_hour = 23;
  eod.tm_min = 59;
  eod.tm_sec = 0;
  const uint32_t end_of_day = (uint32_t)mktime(&eod);

  /* Records in 128 KiB blocks; the piece of a record at the end of a block
   * moves to the front for the next. */
  static uint8_t buf[REC + BLOCK];
  int fd = open(ar, O_RDONLY);
  if (fd < 0) fail(ar);
  size_t have = 0;
  for (;;) {
    ssize_t n = read(fd, buf + have, BLOCK);
    if (n < 0) fail(ar);
    if (n == 0) break;
    have += (size_t)n;
    const uint8_t* r = buf;
    for (; have >= REC; have -= REC, r += REC) {
      if (count >= TABLE_MAX) {
        fputs("too many areas!\n", stderr);
        return 4;
      }
      if ((r[228] >> 4) != 8 || (r[310] & 0x20)) continue;
      if (dead) {
        const uint32_t last = le32(r + 389);
        if (last == 0 || le32(r + 317) != 0 || last > end_of_day ||
            end_of_day - last < (dead_days - 1) * DAY)
          continue;
      }
      take(r, dead);
    }
    memmove(buf, r, have);
  }
  close(fd);

  static struct entry* order[TABLE_MAX];
  for (size_t i = 0; i < count; ++i) order[i] = &table[i];
  const int gs = strcmp(mode, "gs") == 0;
  if (!gs)
    qsort(order, count, sizeof order[0],
          strcmp(mode, "sdm") == 0   ? by_msgs
          : strcmp(mode, "sdk") == 0 ? by_bytes
                                     : by_name);

  out = malloc(count * 100 + 64 * 1024);
  if (!out) fail("malloc");
  const int month = today.tm_mon + 1;
  if (dead) {
    putf("\n%*sDead Area Report\n\n", 31, " ");
    putf("%*sReport Date: %02d.%s.%d\n\n", 28, " ", today.tm_mday,
         months[month], today.tm_year + 1900);
    putf("Grp T Area %*s      Status  last traffic  days\n", 33, " ");
    put_sep();
    for (size_t i = 0; i < count; ++i) dead_line(order[i], end_of_day);
    put_sep();
    putf("%*s%d area%s without traffic for more than %d day%s\n\n", 15, " ",
         (int)count, count == 1 ? "" : "s", (int)dead_days,
         dead_days == 1 ? "" : "s");
  } else {
    putf(gs ? "\n%*sGroup Summary Report%s" : "\n%*sEchomail Flow Report%s",
         24, " ", "");
    put(" for today\n");
    putf("\n%*sReport Date: %02d.%s.%d\n\n", 27, " ", today.tm_mday,
         months[month], today.tm_year + 1900);
    if (gs) {
      group_summary(gr);
    } else {
      putf("Grp T Area %*s Status    Msgs   %%        Kb    %%   Lnk\n", 25,
           " ");
      put_sep();
      int listed = 0;
      for (size_t i = 0; i < count; ++i) {
        const size_t before = out_len;
        short_line(order[i]);
        listed += out_len != before;
      }
      put_sep();
      putf("%8d Area%s%*s%12lu Msg%s %9.1f Kb\n\n", listed,
           listed == 1 ? " " : "s", 25, " ", (unsigned long)total_msgs,
           total_msgs == 1 ? " " : "s", total_kb);
    }
  }
  put("report created by vornel v.1.70b\n\n");

  if (in_place) {
    fd = open("areastat.lst", O_WRONLY | O_CREAT, 0666);
    if (fd < 0) fail("areastat.lst");
    if (write(fd, out, out_len) != (ssize_t)out_len ||
        ftruncate(fd, (off_t)out_len) != 0 || close(fd) != 0)
      fail("areastat.lst");
  } else {
    static const char temp[] = ".areastat.lst.yardstick";
    fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) fail(temp);
    if (write(fd, out, out_len) != (ssize_t)out_len || close(fd) != 0 ||
        rename(temp, "areastat.lst") != 0)
      fail(temp);
  }

  char con[256];
  int n = snprintf(con, sizeof con, "\n\rreading %s \n\rcreating areastat.lst \n\rdone!\n", ar);
  if (write(2, con, (size_t)n) < 0) return 1;
  return 0;
}
