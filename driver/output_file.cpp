/*
 * Holds one output stream in a unique_ptr whose deleter spares standard output. A failed open
 * leaves no stream held, though path_ keeps the name; close takes the stream out, so a second
 * close fails with EBADF.
 */
#include "driver/output_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lift {
inline namespace LIFT_BUILD {

void OutputFile::Close::operator()(std::FILE* f) const noexcept {
    if (f != stdout) std::fclose(f);
}

bool OutputFile::open(const std::string& path, int* err) {
    path_ = path;
    file_.reset();
    if (path == "-") {
        file_.reset(stdout);
        return true;
    }
    if (path.empty()) {
        *err = EINVAL;
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        *err = errno;
        return false;
    }
    file_.reset(f);
    // One byte through to the file: a file that opens but takes nothing is refused now.
    errno = 0;
    // The flush matters: fputc alone only fills the buffer, and a full device would go unnoticed.
    if (std::fputc('\n', f) == EOF || std::fflush(f) != 0) {
        *err = errno != 0 ? errno : EIO;
        file_.reset();
        return false;
    }
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
        // Truncation does not move the file offset, so without the seek the contents would start
        // after a zero byte.
        if (ftruncate(fileno(f), 0) != 0 || std::fseek(f, 0, SEEK_SET) != 0) {
            *err = errno;
            file_.reset();
            return false;
        }
    }
    return true;
}

bool OutputFile::close(int* err) {
    if (!file_) {
        *err = EBADF;
        return false;
    }
    std::FILE* f = file_.release();
    errno = 0;
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    int why = errno;
    if (f == stdout) {
        *err = why;
        return flushed;
    }
    errno = 0;
    const bool closed = std::fclose(f) == 0;
    // An error of the flush came first and keeps precedence.
    if (!closed && why == 0) why = errno;
    *err = why;
    return flushed && closed;
}

}  // namespace LIFT_BUILD
}  // namespace lift
