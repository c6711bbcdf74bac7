// Guards extraction of archives that real tools wrote: Info-ZIP zip (stored, deflated at
// several levels, and streamed to a pipe so members carry data descriptors), Python's zipfile
// (to a file and to an unseekable stream) and 7-Zip. Each archive is laid out by the builder's
// normaliser, wrapped into a host self-extractor image and extracted; every file must come
// out byte for byte with the archive's time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "test_image.h"
#include "test_zip.h"
#include "tools/mksfx/zip_normaliser.h"
#include "tools/mksfx/zip_reader.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spill(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The source tree every tool packs: text, binary noise, a long run, an empty file, nested and
// empty folders.
struct SourceTree {
    std::string dir;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, content
    SourceTree() {
        char pattern[] = "/tmp/parvok-real-XXXXXX";
        dir = mkdtemp(pattern);
        std::string text;
        for (int i = 0; i < 2000; i++) text += "Line " + std::to_string(i) + " of the sample text.\n";
        const std::string noise = testzip::Noise(300000, 12345);
        files = {{"readme.txt", text},
                 {"data/noise.bin", noise},
                 {"data/deep/run.bin", std::string(100000, 'r')},
                 {"data/deep/empty.txt", ""}};
        std::system(("mkdir -p " + dir + "/src/data/deep " + dir + "/src/hollow").c_str());
        for (auto& f : files) Spill(dir + "/src/" + f.first, f.second);
    }
    ~SourceTree() { std::system(("rm -rf " + dir).c_str()); }
};

struct Tool {
    const char* name;
    std::string command;                    // run in <dir>/src, writes <dir>/out.zip
};

class RealArchives : public ::testing::Test {
  protected:
    void SetUp() override {
        host::Reset();
        testimage::ResetEngine();
        host::MapDrive('D', host::Root() + "/D");
    }
    SourceTree tree_;
};

TEST_F(RealArchives, ExtractByteForByteWithTheirTimes) {
    const std::string py = "python3 -c \"import zipfile,os,sys\n"
                           "def add(z):\n"
                           "  for r,ds,fs in os.walk('.'):\n"
                           "    for f in fs: z.write(os.path.join(r,f)[2:])\n";
    std::vector<Tool> tools = {
        {"zip -0", "zip -q -0 -r ../out.zip ."},
        {"zip -1", "zip -q -1 -r ../out.zip ."},
        {"zip -6", "zip -q -6 -r ../out.zip ."},
        {"zip -9", "zip -q -9 -r ../out.zip ."},
        {"zip to a pipe", "zip -q -r - . | cat > ../out.zip"},
        {"python stored", py + "add(zipfile.ZipFile('../out.zip','w',zipfile.ZIP_STORED))\""},
        {"python deflated", py + "add(zipfile.ZipFile('../out.zip','w',zipfile.ZIP_DEFLATED))\""},
        {"python unseekable",
         py + "z=zipfile.ZipFile(os.fdopen(sys.stdout.fileno(),'wb'),'w',zipfile.ZIP_DEFLATED)\n"
              "add(z); z.close()\" | cat > ../out.zip"},
        {"7z", "7z a -tzip -bd -bso0 ../out.zip . > /dev/null"},
    };
    for (const Tool& tool : tools) {
        SetUp();
        std::remove((tree_.dir + "/out.zip").c_str());
        ASSERT_EQ(std::system(("cd " + tree_.dir + "/src && " + tool.command).c_str()), 0) << tool.name;
        std::string raw = Slurp(tree_.dir + "/out.zip");
        mksfx::Bytes input(raw.begin(), raw.end());
        mksfx::ZipArchive parsed = mksfx::ReadZip(input);
        mksfx::NormalisedZip laid = mksfx::NormaliseZip(input, parsed, 0);
        std::string zip(laid.bytes.begin(), laid.bytes.end());
        // The streamed ones really carry zero local sizes that the normaliser had to complete.
        bool streamed = tool.command.find("| cat") != std::string::npos;
        EXPECT_EQ(laid.headersCompleted > 0, streamed) << tool.name;

        testimage::Install(testimage::Build(zip));
        ASSERT_TRUE(testimage::LoadInstalledImage());
        std::strcpy(DefaultFolder, "D:\\OUT");
        EXPECT_EQ(RunExtraction(), 0) << tool.name;
        for (const host::MessageBoxRecord& box : host::MessageBoxes()) ADD_FAILURE() << tool.name << ": " << box.text;
        for (auto& f : tree_.files) {
            std::string path = "D:\\OUT\\" + f.first;
            for (char& c : path) if (c == '/') c = '\\';
            EXPECT_EQ(host::ReadFile(path), f.second) << tool.name << " " << path;
        }
        // Every member got the time its local header records.
        for (const mksfx::ZipMember& m : parsed.members) {
            if (m.name.back() == '/') continue;
            std::string path = "D:\\OUT\\" + m.name;
            for (char& c : path) if (c == '/') c = '\\';
            uint16_t time = static_cast<uint16_t>(m.localFixed[10] | (m.localFixed[11] << 8));
            uint16_t date = static_cast<uint16_t>(m.localFixed[12] | (m.localFixed[13] << 8));
            OsFileTime expected;
            ASSERT_TRUE(OsDosDateTimeToFileTime(date, time, &expected));
            std::vector<host::FileTimes> times = host::FileTimesOf(path);
            ASSERT_EQ(times.size(), 1u) << tool.name << " " << path;
            EXPECT_EQ(times[0].write.low, expected.low) << tool.name << " " << path;
            EXPECT_EQ(times[0].write.high, expected.high) << tool.name << " " << path;
        }
    }
}

}  // namespace
