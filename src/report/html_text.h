// Text for HTML pages: every outside text is escaped, and CP437 texts
// (area tags, group descriptions) become UTF-8 on the way.
#ifndef VORNEL_REPORT_HTML_TEXT_H_
#define VORNEL_REPORT_HTML_TEXT_H_

#include <string>
#include <string_view>

namespace vornel {

// Appends UTF-8 `text` with & < > " ' written as character references, so
// that it is safe both as element content and inside a quoted attribute;
// control characters other than tab and line ends become U+FFFD.
void append_html_escaped(std::string& out, std::string_view text);

// Appends CP437 `text` as escaped UTF-8: bytes from 0x80 become their CP437
// characters, and the control bytes 0x01 to 0x1F and 0x7F their CP437
// graphics (a tag cannot hold a line break or other control character of
// HTML). NUL becomes U+FFFD.
void append_html_cp437(std::string& out, std::string_view text);

// `text` (CP437) as UTF-8, unescaped, its control bytes as the graphics
// append_html_cp437 shows.
std::string cp437_glyphs_utf8(std::string_view text);

}  // namespace vornel

#endif  // VORNEL_REPORT_HTML_TEXT_H_
