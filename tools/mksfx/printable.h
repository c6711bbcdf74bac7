// Text for the terminal: the lines mksfx prints carry file names and texts from outside
// (a folder's names, an archive's names, the stub's message boxes), which may hold line
// breaks, escape sequences or bytes that are not UTF-8. Printed raw, they would break a line
// in two or garble the terminal; escaped, every message stays one readable line.
#pragma once

#include <string>

namespace mksfx {

// The text with every control character (below 0x20, and 0x7F), every C1 control (U+0080 to
// U+009F) and every byte that is not part of well-formed UTF-8 written as \xNN (the byte's
// value, or for a C1 control its two bytes); other UTF-8 stays as it is. keepLineBreaks
// leaves '\n' alone, for texts whose own lines are wanted (a message box's text).
std::string Printable(const std::string& text, bool keepLineBreaks = false);

}  // namespace mksfx
