// The program's exit codes; only the driver turns a status into one.
#ifndef VORNEL_VOCAB_EXIT_STATUS_H_
#define VORNEL_VOCAB_EXIT_STATUS_H_

namespace vornel {

enum exit_status : int {
  exit_ok = 0,
  exit_config_open = 1,        // "imail.cf" cannot be opened
  exit_config_bad = 2,         // wrong version, or too short to be one
  exit_area_open = 3,          // "imail.ar" cannot be opened
  exit_table_full = 4,         // area table full or memory exhausted
  exit_report_open = 5,        // statistics report cannot be opened or written
  exit_reset_write = 6,        // the counter reset could not write a record
  exit_posting_failed = 7,     // a netmail or echomail posting failed
  exit_group_file = 8,         // "imail.gr" exists but cannot be opened or read
  exit_reset_journal = 9,      // the reset journal does not fit "imail.ar"
  exit_dead_report_open = 10,  // dead area report cannot be opened or written
  exit_history_open = 11,      // history database unusable, or no history
  exit_history_locked = 12,    // history database in use by another program
  exit_history_damaged = 13,   // history database damaged or not one
  exit_history_newer = 14,     // history database of a newer vornel
  exit_history_full = 15,      // no room left for the history database
  exit_usage = 64,  // an unknown long option, a refused value, or options
                    // that do not go together
};

}  // namespace vornel

#endif  // VORNEL_VOCAB_EXIT_STATUS_H_
