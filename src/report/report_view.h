// The settings as the report writers see them.
#ifndef VORNEL_REPORT_REPORT_VIEW_H_
#define VORNEL_REPORT_REPORT_VIEW_H_

#include "vocab/report_opts.h"

namespace vornel {

// What the writers read of the settings: the parts a report shows. The
// output target, the order, the counter reset and the run's own switches
// are not theirs.
struct report_view {
  // NOLINTNEXTLINE(google-explicit-constructor): a view of the settings
  report_view(const report_opts& o)
      : layout(o.layout),
        selection(o.selection),
        history(o.history),
        posting(o.posting) {}
  const layout_settings& layout;
  const selection_settings& selection;  // -e, -eonly, groups, -link, -da
  const history_settings& history;      // the range of --since, --until
  const posting_settings& posting;      // a posted report has no footer
};

}  // namespace vornel

#endif  // VORNEL_REPORT_REPORT_VIEW_H_
