#pragma once
// The one owner of a file descriptor: closed when the owner goes, handed on by moving only.

class FileDescriptor
{
public:
    FileDescriptor() = default;
    // Takes fd over; -1 owns nothing.
    explicit FileDescriptor(int fd) noexcept : fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor &&other) noexcept : fd(other.release()) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const noexcept { return fd; }
    bool is_open() const noexcept { return fd >= 0; }
    // Gives fd up without closing it; owns nothing afterwards.
    int release() noexcept
    {
        const int given = fd;
        fd = -1;
        return given;
    }
    // Closes what it owns, then owns replacement. A failed close is not retried: on Linux the
    // descriptor is gone even then, and its number may already name another thread's file.
    void reset(int replacement = -1) noexcept;

private:
    int fd = -1;
};
