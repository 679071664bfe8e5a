/*
 * Swaps the owned descriptor, closing the old one unless replacement is the same number.
 */
#include "engine/process/filedescriptor.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

void FileDescriptor::reset(int replacement) noexcept
{
    if (fd >= 0 && fd != replacement) {
#ifdef _WIN32
        ::_close(fd);
#else
        ::close(fd);
#endif
    }
    fd = replacement;
}
