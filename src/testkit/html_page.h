// Looking into a written HTML page.
#ifndef VORNEL_TESTKIT_HTML_PAGE_H_
#define VORNEL_TESTKIT_HTML_PAGE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vornel::testkit {

// How often `what` stands in `text`, not overlapping.
inline std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size()))
    ++n;
  return n;
}

// The text of <section id="id"> up to its end; "" when there is none.
inline std::string section(const std::string& page, std::string_view id) {
  const std::size_t start =
      page.find("<section id=\"" + std::string(id) + "\">");
  if (start == std::string::npos) return "";
  return page.substr(start, page.find("</section>", start) - start);
}

}  // namespace vornel::testkit

#endif  // VORNEL_TESTKIT_HTML_PAGE_H_
