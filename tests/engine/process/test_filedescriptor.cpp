// The owner of a descriptor: it is closed exactly when its last owner lets go, never earlier and
// never twice. Each case owns the write end of a pipe, so "closed" is what the reading end sees (end
// of file), not a guess from a descriptor number another file may have taken since.
#include "engine/process/filedescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>
#include <utility>

#include <gtest/gtest.h>

namespace {

// A pipe whose read end is kept by the test and whose write end is handed to the code under test.
struct Pipe {
    int read_end = -1;
    int write_end = -1;

    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            read_end = ends[0];
            write_end = ends[1];
        }
    }
    ~Pipe() { ::close(read_end); }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    // Whether some descriptor of the write end is still open somewhere in this process.
    bool writer_open() const
    {
        char byte = 0;
        const ssize_t n = ::read(read_end, &byte, 1);
        return n < 0 && errno == EAGAIN;
    }
};

TEST(FileDescriptor, EveryWayOfLettingGoClosesWhatItOwned)
{
    struct Case {
        const char *name;
        std::function<void(std::optional<FileDescriptor> &owner, int other)> let_go;
    };
    const Case cases[] = {
        {"destroyed", [](std::optional<FileDescriptor> &owner, int) { owner.reset(); }},
        {"reset to nothing", [](std::optional<FileDescriptor> &owner, int) { owner->reset(); }},
        {"reset to another descriptor", [](std::optional<FileDescriptor> &owner, int other) { owner->reset(other); }},
        {"another owner moved over it",
         [](std::optional<FileDescriptor> &owner, int other) { *owner = FileDescriptor(other); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        Pipe other;
        ASSERT_GE(pipe.write_end, 0);
        ASSERT_GE(other.write_end, 0);
        std::optional<FileDescriptor> owner(std::in_place, pipe.write_end);
        ASSERT_TRUE(pipe.writer_open());
        c.let_go(owner, other.write_end);
        EXPECT_FALSE(pipe.writer_open());
        // What took its place is owned now, and goes with the owner.
        if (owner && owner->is_open()) {
            EXPECT_EQ(owner->get(), other.write_end);
            owner.reset();
        } else {
            ::close(other.write_end);
        }
        EXPECT_FALSE(other.writer_open());
    }
}

TEST(FileDescriptor, MovingHandsOverWithoutClosing)
{
    Pipe pipe;
    ASSERT_GE(pipe.write_end, 0);
    std::optional<FileDescriptor> last;
    {
        FileDescriptor first(pipe.write_end);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.is_open());
        EXPECT_EQ(first.get(), -1);
        last.emplace();
        *last = std::move(second);
        EXPECT_FALSE(second.is_open());
    }
    // The two earlier owners are gone; the descriptor lives on in the last one.
    EXPECT_TRUE(pipe.writer_open());
    EXPECT_EQ(last->get(), pipe.write_end);
    last.reset();
    EXPECT_FALSE(pipe.writer_open());
}

TEST(FileDescriptor, ReleaseGivesTheDescriptorUpUntouched)
{
    Pipe pipe;
    ASSERT_GE(pipe.write_end, 0);
    int released = -1;
    {
        FileDescriptor owner(pipe.write_end);
        released = owner.release();
        EXPECT_FALSE(owner.is_open());
    }
    EXPECT_EQ(released, pipe.write_end);
    EXPECT_TRUE(pipe.writer_open());
    ::close(released);
    EXPECT_FALSE(pipe.writer_open());
}

}  // namespace
