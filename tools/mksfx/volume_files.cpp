// Volume files opened while they are read.
#include "tools/mksfx/volume_files.h"

namespace mksfx {

// A ByteSource for one volume that keeps only its path and the size taken at construction; every
// read goes through the owner, so at most one volume file is open at a time.
class VolumeFiles::Volume : public ByteSource {
public:
    Volume(const VolumeFiles& owner, size_t index, const std::string& path, uint64_t size)
        : owner_(owner), index_(index), path_(path), size_(size) {}
    uint64_t Size() const override { return size_; }
    void ReadAt(uint64_t offset, void* buffer, size_t size) const override {
        // Testing offset > size_ first keeps size_ - offset from wrapping; a zero-byte read at the
        // very end passes.
        if (offset > size_ || size > size_ - offset) throw BuildError("a read ran past the end of the data");
        // This may close another volume's file and open this one.
        owner_.Open(index_).ReadAt(offset, buffer, size);
    }
    const std::string& Path() const { return path_; }

private:
    const VolumeFiles& owner_;
    size_t index_;
    std::string path_;
    uint64_t size_;
};

VolumeFiles::VolumeFiles(const std::vector<std::string>& paths) {
    for (size_t k = 0; k < paths.size(); ++k) {
        // The temporary FileSource is gone by the end of this statement, so no file stays open
        // after construction.
        const uint64_t size = FileSource(paths[k]).Size();
        volumes_.push_back(std::make_unique<Volume>(*this, k, paths[k], size));
        sources_.push_back(volumes_.back().get());
    }
}

VolumeFiles::~VolumeFiles() = default;

const FileSource& VolumeFiles::Open(size_t index) const {
    if (!open_ || openIndex_ != index) {
        // Closing the previous file before opening the next keeps one file open at most; if the
        // open or the size check throws, none stays open and the next call tries again.
        open_.reset();
        const Volume& v = *volumes_[index];
        auto file = std::make_unique<FileSource>(v.Path());
        // Its size was taken before; a file that changed since is not the set that was checked.
        if (file->Size() != v.Size()) throw BuildError("cannot read " + v.Path() + ": it changed while mksfx read it");
        open_ = std::move(file);
        openIndex_ = index;
    }
    return *open_;
}

}  // namespace mksfx
