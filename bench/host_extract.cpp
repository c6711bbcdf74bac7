// parvok_host_extract SFX OUTDIR: runs a self-extractor that mksfx wrote through the whole
// program (start-up checks, dialog, unattended extraction) on the host build, with the host's
// own file system as drive Z:. The extraction benchmark times it against Info-ZIP's unzip and
// unzipsfx on the same archive. Exits 0 when every member came out, 1 otherwise.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/host_machine.h"
#include "startup/self_image.h"
#include "startup/sfx_main.h"

namespace {

std::string WindowsPath(const std::string& hostPath) {
    std::string path = "Z:" + hostPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// The loader maps the stub's image, the configuration block with it, and never the payload
// (its section has a virtual size of one page). On the host the block is read from the file at
// its marker, looking no further than the stub: pieces of READ_PIECE bytes from the start until
// the marker turns up, so the run reads the archive only as the program itself does.
constexpr size_t READ_PIECE = 4096;
constexpr size_t STUB_LIMIT = 1 << 20;  // no stub is larger; the marker lies in its data

bool LoadConfigFrom(const std::string& file) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return false;
    const std::string marker(reinterpret_cast<const char*>(SfxMarker()), SFX_MARKER_SIZE);
    std::string bytes;
    char piece[READ_PIECE];
    size_t at = std::string::npos;
    while (bytes.size() < STUB_LIMIT) {
        const size_t got = std::fread(piece, 1, sizeof piece, in);
        if (got == 0) break;
        const size_t from = bytes.size() < SFX_MARKER_SIZE ? 0 : bytes.size() - SFX_MARKER_SIZE;
        bytes.append(piece, got);
        at = bytes.find(marker, from);
        if (at != std::string::npos) break;
    }
    // The whole block must be read too.
    while (at != std::string::npos && bytes.size() < at + sizeof SfxConfig) {
        const size_t got = std::fread(piece, 1, sizeof piece, in);
        if (got == 0) break;
        bytes.append(piece, got);
    }
    std::fclose(in);
    if (at == std::string::npos || at + sizeof SfxConfig > bytes.size()) return false;
    std::memcpy(&SfxConfig, bytes.data() + at, sizeof SfxConfig);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || argv[1][0] != '/' || argv[2][0] != '/') {
        std::fprintf(stderr, "usage: parvok_host_extract /abs/path/SFX.exe /abs/path/OUTDIR\n");
        return 2;
    }
    host::Reset();
    host::MapDrive('Z', "/");
    // The paint log and the file-time records are for tests; a long run would only grow them.
    host::KeepRecords(false);
    if (!LoadConfigFrom(argv[1])) {
        std::fprintf(stderr, "%s: no configuration block\n", argv[1]);
        return 1;
    }
    std::string self = WindowsPath(argv[1]);
    std::string commandLine = "\"" + self + "\" /auto \"" + WindowsPath(argv[2]) + "\"";
    host::SetModuleFileName(self);
    host::SetCommandLine(commandLine);
    std::string tail = commandLine.substr(self.size() + 2);
    SfxMain(nullptr, &tail[0]);
    bool ok = true;
    for (const host::MessageBoxRecord& box : host::MessageBoxes()) {
        std::fprintf(stderr, "box: %s\n", box.text.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}
