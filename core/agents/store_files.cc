#include "agents/store_files.h"

#include "base/glib_ptr.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads from the current offset until end of file, or until `limit` bytes
// were read. The file may grow while we read (the agent appends); what
// arrived by then is read too, as a plain read-to-end would.
Result<std::string> read_to_end(int fd, std::size_t expected_bytes, std::size_t limit = SIZE_MAX)
{
    std::string bytes;
    // One byte more than expected, so the read that sees end of file needs
    // no second buffer.
    bytes.resize(std::min(limit, std::max<std::size_t>(expected_bytes + 1, 4096)));
    std::size_t filled = 0;
    while (filled < limit) {
        if (filled == bytes.size())
            bytes.resize(std::min(limit, bytes.size() * 2));
        ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Error::from_os_error(errno);
        }
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return bytes;
}

struct OpenFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

// The size comes from the open file: the path may have been replaced since
// the caller first looked at it.
Result<OpenFile> open_for_reading(std::filesystem::path const& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_valid())
        return Error::from_os_error(errno);
    struct stat metadata;
    if (::fstat(fd.get(), &metadata) != 0)
        return Error::from_os_error(errno);
    return OpenFile { std::move(fd), static_cast<std::uint64_t>(std::max<off_t>(metadata.st_size, 0)) };
}

}

Result<std::optional<std::string>> read_file_tail(std::filesystem::path const& path, std::uint64_t window_bytes)
{
    if (!has_metadata(path))
        return std::optional<std::string> {};

    auto file = open_for_reading(path);
    if (!file)
        return file.release_error();
    auto size = file->size;
    if (size == 0)
        return std::optional<std::string>(std::string());

    auto window = std::min(size, window_bytes);
    if (::lseek(file->fd.get(), static_cast<off_t>(size - window), SEEK_SET) < 0)
        return Error::from_os_error(errno);
    auto bytes = read_to_end(file->fd.get(), static_cast<std::size_t>(window));
    if (!bytes)
        return bytes.release_error();
    return std::optional<std::string>(std::move(*bytes));
}

bool has_metadata(std::filesystem::path const& path)
{
    struct stat metadata;
    return ::stat(path.c_str(), &metadata) == 0;
}

Result<std::string> read_whole_file(std::filesystem::path const& path)
{
    auto file = open_for_reading(path);
    if (!file)
        return file.release_error();
    return read_to_end(file->fd.get(), static_cast<std::size_t>(file->size));
}

Result<std::string> read_file_head(std::filesystem::path const& path, std::uint64_t max_bytes)
{
    auto file = open_for_reading(path);
    if (!file)
        return file.release_error();
    auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, SIZE_MAX));
    return read_to_end(file->fd.get(), static_cast<std::size_t>(std::min(file->size, max_bytes)), limit);
}
