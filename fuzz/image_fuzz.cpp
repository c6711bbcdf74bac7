// Fuzz target: the start-up checks of the program's own file over arbitrary files: the
// configuration block as the loader would hold it (taken from the file at its marker, as the
// builder wrote it), the self-check, the text block, the end record and the entry point. Every
// input either loads or ends in the program's own failure path; none reads or writes outside
// its buffers, leaves a handle open or leaks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/unit/test_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::Reset();
    testimage::ResetEngine();
    const std::string file(reinterpret_cast<const char*>(data), size);
    const std::string marker(reinterpret_cast<const char*>(SfxMarker()), SFX_MARKER_SIZE);
    const size_t at = file.find(marker);
    if (at != std::string::npos && at + sizeof SfxConfig <= file.size()) {
        std::memcpy(&SfxConfig, file.data() + at, sizeof SfxConfig);
    } else {
        // No block in the file: the stub's own, pointing at the whole file as its archive.
        std::memset(reinterpret_cast<uint8_t*>(&SfxConfig) + SFX_MARKER_SIZE, 0, sizeof SfxConfig - SFX_MARKER_SIZE);
        SfxConfig.archiveOffset = static_cast<uint32_t>(size);
    }
    testimage::Install(file);
    if (testimage::LoadInstalledImage()) CheckEntryPoint();
    ReleaseRunState();
    if (host::OpenFileCount() != 0) std::abort();
    return 0;
}
