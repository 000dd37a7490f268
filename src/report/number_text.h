// Fast equivalents of the printf conversions of the short area line, for
// reports of thousands of areas. Each gives exactly the bytes printf gives.
#ifndef VORNEL_REPORT_NUMBER_TEXT_H_
#define VORNEL_REPORT_NUMBER_TEXT_H_

#include <string>

namespace vornel {

// "%*lu": v right-aligned in `width` blanks.
void append_unsigned(std::string& out, unsigned long v, int width);

// "%*d".
void append_int(std::string& out, int v, int width);

// "%*.*f" with 1 or 2 decimals, rounded as printf rounds (the exact binary
// value, ties to even).
void append_fixed(std::string& out, double x, int width, int decimals);

}  // namespace vornel

#endif  // VORNEL_REPORT_NUMBER_TEXT_H_
