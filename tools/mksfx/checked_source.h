// A libzip data source for a file that the folder walk checked. Between the walk and the
// moment libzip reads a file, someone may replace it with a symbolic link to a file outside
// the folder, or swap a folder on its path for a link; opening by name then would pack what
// was never checked. This source opens the file without following a link, makes sure that
// what it opened is the very file the walk saw (device, inode, size), and counts what it
// reads against that size, so that what was checked is what is packed, or the packing fails
// naming the file.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>

namespace mksfx {

// What the walk saw of a file, and where to open it.
struct CheckedFile {
    std::string path;               // opened without following a link in its last part
    std::string shown;              // how messages name it
    uint64_t device = 0, inode = 0;
    uint64_t size = 0;
    int64_t mtime = 0;              // seconds; the member's time and the encryption check byte
    int64_t ctimeNs = 0;            // the change time in nanoseconds: any write moves it
    uint32_t mode = 0;              // st_mode, for the member's Unix attributes
};

// Opens path as the walk does: without following a link, a regular file. Fills file from
// the descriptor it opened. Throws BuildError naming shown when it cannot.
CheckedFile CheckFile(const std::string& path, const std::string& shown);

// A source that reads file as CheckFile saw it. When the file on disk is another one by the
// time libzip opens it, or its size changes, or it is written to (its change time moves,
// though the size and the modification time may be put back), reading fails and *problem
// says why (the first problem stays). A write within the file system's clock step of the
// walk's look (a few milliseconds) leaves the change time as it was and is not seen. Returns null when libzip cannot make the source.
zip_source_t* CheckedFileSource(zip_t* archive, const CheckedFile& file, std::string* problem);

}  // namespace mksfx
