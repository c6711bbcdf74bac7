// The checked file source: libzip's callback protocol over one descriptor, opened with
// O_NOFOLLOW and compared with what the walk recorded. O_NONBLOCK keeps a FIFO swapped in
// for a file from holding the open; fstat then refuses it.
#include "tools/mksfx/checked_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/mksfx/byte_order.h"
#include "tools/mksfx/file_io.h"

namespace mksfx {
namespace {

constexpr char kWrittenAgain[] =
    "changed while mksfx packed it (written again in place); pack it again when it is finished";

int64_t ChangeTime(const struct stat& st) {
    return static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

struct SourceState {
    CheckedFile file;
    std::string* problem;
    int fd = -1;
    uint64_t done = 0;              // bytes read since the open
    zip_error_t error;
};

// Records why the source failed; libzip hears only that reading failed.
zip_int64_t Refuse(SourceState& s, const std::string& why) {
    if (s.problem->empty()) *s.problem = s.file.shown + " " + why;
    zip_error_set(&s.error, ZIP_ER_READ, EIO);
    return -1;
}

// A descriptor opened on path must be the walk's file: a link in its place fails the open
// (ELOOP), and another file shows in device, inode or size.
zip_int64_t Open(SourceState& s) {
    s.fd = open(s.file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (s.fd < 0) {
        if (errno == ELOOP) return Refuse(s, "was replaced by a symbolic link while mksfx packed it; not packed");
        return Refuse(s, "cannot be opened any more: " + SystemCause());
    }
    struct stat st;
    if (fstat(s.fd, &st) != 0) return Refuse(s, "cannot be read: " + SystemCause());
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_dev) != s.file.device ||
        static_cast<uint64_t>(st.st_ino) != s.file.inode)
        return Refuse(s, "was replaced by another file while mksfx packed it; not packed");
    if (static_cast<uint64_t>(st.st_size) != s.file.size)
        return Refuse(s, "changed its size while mksfx packed it (" + std::to_string(s.file.size) + " bytes, then " +
                             std::to_string(st.st_size) + "); pack it again when it is finished");
    if (ChangeTime(st) != s.file.ctimeNs) return Refuse(s, kWrittenAgain);
    s.done = 0;
    return 0;
}

// At the end of the bytes: a write during the reading shows in the change time.
zip_int64_t CheckUnchanged(SourceState& s) {
    struct stat st;
    if (fstat(s.fd, &st) != 0) return Refuse(s, "cannot be read: " + SystemCause());
    if (ChangeTime(st) != s.file.ctimeNs) return Refuse(s, kWrittenAgain);
    return 0;
}

zip_int64_t Read(SourceState& s, void* data, zip_uint64_t length) {
    const uint64_t left = s.file.size - s.done;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length, left));
    if (want == 0) {
        // The end as the walk measured it; the file must end there too.
        char extra;
        if (read(s.fd, &extra, 1) != 0)
            return Refuse(s, "grew while mksfx packed it; pack it again when it is finished");
        return CheckUnchanged(s);
    }
    const ssize_t got = read(s.fd, data, want);
    if (got < 0) return Refuse(s, "cannot be read: " + SystemCause());
    if (got == 0) return Refuse(s, "shrank while mksfx packed it; pack it again when it is finished");
    s.done += static_cast<uint64_t>(got);
    return got;
}

zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    SourceState& s = *static_cast<SourceState*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        return Open(s);
    case ZIP_SOURCE_READ:
        return Read(s, data, length);
    case ZIP_SOURCE_CLOSE:
        if (s.fd >= 0) close(s.fd);
        s.fd = -1;
        return 0;
    case ZIP_SOURCE_STAT: {
        // The size and time the walk saw: the header and the encryption check byte agree.
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &s.error);
        if (st == nullptr) return -1;
        zip_stat_init(st);
        st->size = s.file.size;
        st->comp_size = s.file.size;
        st->comp_method = ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        st->mtime = static_cast<time_t>(s.file.mtime);
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD |
                     ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        zip_file_attributes_t* a = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &s.error);
        if (a == nullptr) return -1;
        a->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
        a->host_system = ZIP_OPSYS_UNIX;
        a->external_file_attributes = static_cast<zip_uint32_t>(s.file.mode) << 16;
        return sizeof(zip_file_attributes_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s.error, data, length);
    case ZIP_SOURCE_FREE:
        if (s.fd >= 0) close(s.fd);
        zip_error_fini(&s.error);
        delete &s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
        zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

}  // namespace

CheckedFile CheckFile(const std::string& path, const std::string& shown) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) throw BuildError(shown + " was replaced by a symbolic link while mksfx looked at it; not packed");
        throw BuildError("cannot open " + shown + ": " + SystemCause());
    }
    struct stat st;
    const bool statted = fstat(fd, &st) == 0;
    const std::string cause = statted ? "" : SystemCause();
    close(fd);
    if (!statted) throw BuildError("cannot read " + shown + ": " + cause);
    if (!S_ISREG(st.st_mode)) throw BuildError(shown + " is neither a file nor a folder; not packed");
    CheckedFile file;
    file.path = path;
    file.shown = shown;
    file.device = static_cast<uint64_t>(st.st_dev);
    file.inode = static_cast<uint64_t>(st.st_ino);
    file.size = static_cast<uint64_t>(st.st_size);
    file.mtime = static_cast<int64_t>(st.st_mtime);
    file.ctimeNs = ChangeTime(st);
    file.mode = static_cast<uint32_t>(st.st_mode);
    return file;
}

zip_source_t* CheckedFileSource(zip_t* archive, const CheckedFile& file, std::string* problem) {
    SourceState* state = new SourceState{file, problem, -1, 0, {}};
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function(archive, Callback, state);
    if (source == nullptr) {
        zip_error_fini(&state->error);
        delete state;
    }
    return source;
}

}  // namespace mksfx
