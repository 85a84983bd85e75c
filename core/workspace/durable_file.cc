#include "workspace/durable_file.h"

#include "base/glib_ptr.h"
#include "workspace/file_io.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";
constexpr std::string_view UNIQUE_PART = ".XXXXXX";

struct Temporary {
    UniqueFd fd;
    std::string name; // In the folder.
};

// A temporary of this save's own. mkostemps creates it with O_EXCL, which
// never follows a link and never opens what is already there. The lock is
// held until the rename: a temporary whose lock can be taken belongs to a
// saver that is gone.
Result<Temporary> create_temporary(std::string const& folder, std::string const& name)
{
    std::string path = folder + name + std::string(UNIQUE_PART) + std::string(TEMPORARY_SUFFIX);
    UniqueFd fd(::mkostemps(path.data(), static_cast<int>(TEMPORARY_SUFFIX.size()), O_CLOEXEC));
    if (!fd.is_valid())
        return Error::from_errno("cannot create a temporary file in " + folder);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        auto error = Error::from_errno("cannot lock the temporary file " + path);
        ::unlink(path.c_str());
        return error;
    }
    return Temporary { std::move(fd), path.substr(folder.size()) };
}

Status write_all(int fd, std::string_view content)
{
    while (!content.empty()) {
        ssize_t count = ::write(fd, content.data(), content.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Error::from_os_error(errno);
        }
        content.remove_prefix(static_cast<std::size_t>(count));
    }
    return ok();
}

Status fill_and_rename(int folder_fd, int fd, std::string const& temporary, std::string const& name,
    std::string_view content)
{
    if (auto written = write_all(fd, content); !written)
        return written;
    // Without this flush the rename may reach the disk before the data, and
    // a power cut would leave an empty file where the old document was.
    if (::fsync(fd) != 0)
        return Error::from_os_error(errno);
    if (::renameat(folder_fd, temporary.c_str(), folder_fd, name.c_str()) != 0)
        return Error::from_os_error(errno);
    return ok();
}

bool is_temporary_of(std::string_view entry, std::string_view name)
{
    if (!entry.starts_with(name))
        return false;
    entry.remove_prefix(name.size());
    if (entry == TEMPORARY_SUFFIX)
        return true; // The fixed name older versions used.
    return entry.size() == UNIQUE_PART.size() + TEMPORARY_SUFFIX.size() && entry.starts_with('.')
        && entry.ends_with(TEMPORARY_SUFFIX);
}

// Removes the temporaries of `name` that no live save holds: whatever is not
// a regular file (nothing this code makes), and files whose lock is free.
// Removing an entry never touches what a link points to.
void remove_stale_temporaries(std::string const& folder, std::string const& name)
{
    (void)for_each_dir_entry(folder, [&](int folder_fd, char const* entry) -> Status {
        if (!is_temporary_of(entry, name))
            return ok();
        struct stat status { };
        if (::fstatat(folder_fd, entry, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return ok();
        if (!S_ISREG(status.st_mode)) {
            ::unlinkat(folder_fd, entry, 0);
            return ok();
        }
        UniqueFd fd(::openat(folder_fd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.is_valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folder_fd, entry, 0);
        return ok();
    });
}

}

Status replace_file_contents(std::string const& path, std::string_view content)
{
    auto slash = path.rfind('/');
    auto folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    auto name = slash == std::string::npos ? path : path.substr(slash + 1);
    UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd.is_valid())
        return Error::from_os_error(errno);

    auto temporary = create_temporary(folder, name);
    if (!temporary)
        return temporary.release_error();
    if (auto replaced = fill_and_rename(folder_fd.get(), temporary->fd.get(), temporary->name, name, content); !replaced) {
        // A half-written temporary is of no use to anyone; the old file stays.
        ::unlinkat(folder_fd.get(), temporary->name.c_str(), 0);
        return replaced;
    }
    temporary->fd = UniqueFd();
    remove_stale_temporaries(folder, name);
    // The rename itself is durable only once the folder is flushed.
    if (::fsync(folder_fd.get()) != 0)
        return Error::from_os_error(errno);
    return ok();
}
