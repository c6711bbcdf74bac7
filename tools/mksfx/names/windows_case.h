// Names as Windows tells them apart: without regard to case, by its one-to-one upper-case
// table, and without the dots and blanks it drops from the end of each name part.
#pragma once

#include <cstdint>
#include <string>

namespace mksfx {

// The upper case of a UTF-16 unit as Windows compares file names: the Unicode simple
// upper-case mapping of the scripts names are written in (scripts/make_case_table.py).
// Anything else, and every unit above the table, maps to itself.
uint32_t WindowsUpper(uint32_t code);

// The name as Windows tells files apart, in UTF-8: each character in upper case, '\' as '/',
// the dots and blanks that Windows drops from the end of each component dropped, and no
// trailing '/'. utf8: the name is UTF-8 (bit 11, or a packed file's name); otherwise it is
// read in code page 1252, as verify reads it. Two members with one key are one file there.
std::string WindowsKey(const std::string& name, bool utf8 = false);

}  // namespace mksfx
