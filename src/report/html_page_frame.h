// The frame of the HTML page: its head (policy, style sheet, title, the
// report date and system) and its tail.
#ifndef VORNEL_REPORT_HTML_PAGE_FRAME_H_
#define VORNEL_REPORT_HTML_PAGE_FRAME_H_

#include <string>
#include <string_view>

#include "report/report_writer.h"

namespace vornel {

// The page's style sheet, and the policy's source that allows exactly it
// ("'sha256-...'").
extern const std::string_view html_style_sheet;
std::string html_style_source();

// The rules a page with the traffic history adds to the style sheet: the
// small line of weeks in each row of the area table.
extern const std::string_view html_history_style;
// The policy's source that allows exactly `sheet`.
std::string html_style_source(std::string_view sheet);

}  // namespace vornel

namespace vornel::html {

// The title of the statistics page and of the group summary.
std::string title_text(const report_input& in);

// The page up to its <main>.
void append_head(std::string& out, std::string_view title,
                 const report_input& in);

// The page from the end of its <main>.
void append_tail(std::string& out);

}  // namespace vornel::html

#endif  // VORNEL_REPORT_HTML_PAGE_FRAME_H_
