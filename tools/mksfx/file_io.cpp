// File access through the standard library only, so mksfx builds wherever C++17 does.
#include "tools/mksfx/file_io.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace mksfx {

Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError("cannot open " + path);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw BuildError("cannot read " + path);
    return bytes;
}

void WriteFileChecked(const std::string& path, const Bytes& bytes, void (*check)(const Bytes& written)) {
    const std::string temp = path + ".mksfx-tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw BuildError("cannot create " + temp);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            throw BuildError("cannot write " + temp);
        }
    }
    try {
        check(ReadWholeFile(temp));
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw BuildError("cannot replace " + path);
    }
}

std::string DefaultStubPath(const std::string& programPath) {
    std::vector<std::string> candidates;
#ifdef MKSFX_DEFAULT_STUB
    candidates.push_back(MKSFX_DEFAULT_STUB);
#endif
#ifdef MKSFX_BUILD_DIR
    {
        std::ifstream recorded(std::string(MKSFX_BUILD_DIR) + "/stub_path.txt");
        std::string line;
        if (recorded && std::getline(recorded, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            if (!line.empty()) candidates.push_back(line);
        }
    }
#endif
    if (!programPath.empty()) candidates.push_back((fs::path(programPath).parent_path() / "sfx.exe").string());
    for (const std::string& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c;
    }
    return "";
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

}  // namespace mksfx
