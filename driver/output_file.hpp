// A file a run writes, opened ahead of the run: created or emptied at once, so that it never
// holds what an earlier run wrote, and one byte written through to it (then taken back from a
// regular file; a device or a pipe keeps it, as a blank line ahead of the contents), so that a
// path that opens but takes no data (/dev/full, a file of /proc) is refused before any work.
// "-" is standard output. The --json record and the problem files use it.
#pragma once

#include "runtime/build.hpp"

#include <cstdio>
#include <memory>
#include <string>

namespace lift {
inline namespace LIFT_BUILD {

class OutputFile {
public:
    OutputFile() = default;

    // Opens path; on failure returns false and sets *err to the errno of the failure (EINVAL
    // for an empty path).
    [[nodiscard]] bool open(const std::string& path, int* err);

    [[nodiscard]] bool is_open() const noexcept { return file_ != nullptr; }
    [[nodiscard]] std::FILE* get() const noexcept { return file_.get(); }
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    [[nodiscard]] bool is_stdout() const noexcept { return file_.get() == stdout; }

    // Flushes and closes the file (standard output is flushed, not closed); false with *err
    // (0 when the stream knows no reason) when a write or the close failed.
    [[nodiscard]] bool close(int* err);

private:
    struct Close {
        void operator()(std::FILE* f) const noexcept;
    };
    std::string path_;
    std::unique_ptr<std::FILE, Close> file_;
};

}  // namespace LIFT_BUILD
}  // namespace lift
