// Descriptor helpers shared by the platform's own units; not for callers outside src/support.
#pragma once

#include <string_view>

namespace relalg {

// Writes all of `text` to `fd`: 0, or the error number of the write that failed. A write that
// moves nothing is taken for a full disk, as the system would say it on the next try.
int write_all(int fd, std::string_view text);

// Closes `fd`: 0, or -1 with errno saying why.
int close_fd(int fd);

}  // namespace relalg
