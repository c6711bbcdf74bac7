// parvok_host_extract SFX OUTDIR: runs a self-extractor that mksfx wrote through the whole
// program (start-up checks, dialog, unattended extraction) on the host build, with the host's
// own file system as drive Z:. The extraction benchmark times it against Info-ZIP's unzip and
// unzipsfx on the same archive. Exits 0 when every member came out, 1 otherwise.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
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

// The loader would map the stub's data with the configuration the builder wrote; on the host
// the block is read from the file at its marker.
bool LoadConfigFrom(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string marker(reinterpret_cast<const char*>(SfxMarker()), SFX_MARKER_SIZE);
    size_t at = bytes.find(marker);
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
