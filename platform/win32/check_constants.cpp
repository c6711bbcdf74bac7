// Compile-time proof that every constant the logic uses (platform/constants.h) has the value
// that <windows.h> gives it. The values are captured under other names before <windows.h>
// defines the same names as macros, then compared one by one. Nothing here is linked in.
#define PLATFORM_WIN32_BACKEND
#include "platform/constants.h"

namespace declared {
#define OS_CAPTURE_CONSTANT(name, value) constexpr long long name##_value = (value);
OS_CONSTANTS(OS_CAPTURE_CONSTANT)
#undef OS_CAPTURE_CONSTANT
}  // namespace declared

#define NOMINMAX
#include <windows.h>
#include <shlobj.h>

// The cursor numbers are resource ids that <windows.h> wraps in MAKEINTRESOURCEA, a pointer
// cast that is no constant expression; compare the plain numbers instead.
#undef MAKEINTRESOURCEA
#define MAKEINTRESOURCEA(id) (id)

// Compared as the logic sees them (long long), so a sign that differs is caught too:
// HFILE_ERROR is -1 in both, WS_POPUP is 0x80000000 (unsigned) in both.
#define OS_CHECK_CONSTANT(name, value)                                                 \
    static_assert(declared::name##_value == static_cast<long long>(name),              \
                  #name " differs from <windows.h>");
OS_CONSTANTS(OS_CHECK_CONSTANT)
#undef OS_CHECK_CONSTANT
