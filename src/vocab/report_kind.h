// The report kinds that list areas from the table: each has its own
// predicate, order and writer function.
#ifndef VORNEL_VOCAB_REPORT_KIND_H_
#define VORNEL_VOCAB_REPORT_KIND_H_

namespace vornel {

enum class report_kind { statistics, dead_areas };

}  // namespace vornel

#endif  // VORNEL_VOCAB_REPORT_KIND_H_
