// The volume files of a spanned set as sources to read at offsets, opened one at a time: a
// set may have thousands of volumes, more than a process may hold open at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/mksfx/byte_source.h"

namespace mksfx {

class VolumeFiles {
public:
    // Opens each file once to take its size. Throws BuildError as FileSource does.
    explicit VolumeFiles(const std::vector<std::string>& paths);
    ~VolumeFiles();
    VolumeFiles(const VolumeFiles&) = delete;
    VolumeFiles& operator=(const VolumeFiles&) = delete;
    // Volume k's file at k; valid while this lives.
    const std::vector<const ByteSource*>& Sources() const { return sources_; }

private:
    class Volume;
    // The open file of volume index, opening it (and closing the one open before) when needed.
    const FileSource& Open(size_t index) const;

    std::vector<std::unique_ptr<Volume>> volumes_;
    std::vector<const ByteSource*> sources_;
    mutable size_t openIndex_ = 0;
    mutable std::unique_ptr<FileSource> open_;
};

}  // namespace mksfx
