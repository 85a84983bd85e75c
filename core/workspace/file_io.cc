#include "workspace/file_io.h"

#include "base/glib_ptr.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

std::string join_path(std::string_view base, std::string_view name)
{
    std::string path(base);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}

Status for_each_dir_entry(std::string const& path, std::function<Status(int folder_fd, char const* name)> const& visit)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
    if (!dir)
        return Error::from_os_error(errno);
    for (;;) {
        // readdir reports both the end and a failure as null; only errno
        // tells them apart.
        errno = 0;
        dirent* item = ::readdir(dir.get());
        if (!item)
            return errno == 0 ? ok() : Status(Error::from_os_error(errno));
        char const* name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (auto visited = visit(::dirfd(dir.get()), name); !visited)
            return visited;
    }
}

Result<std::string> read_whole_file(std::string const& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_valid())
        return Error::from_os_error(errno);

    // Read straight into the result: a viewer file may be tens of megabytes.
    // The size is only a first guess, since the file may change meanwhile.
    struct stat status { };
    std::size_t expected = ::fstat(fd.get(), &status) == 0 && status.st_size > 0 ? status.st_size : 0;
    std::string content(expected + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size())
            content.resize(content.size() * 2);
        ssize_t count = ::read(fd.get(), content.data() + filled, content.size() - filled);
        if (count > 0) {
            filled += static_cast<std::size_t>(count);
        } else if (count == 0) {
            content.resize(filled);
            return content;
        } else if (errno != EINTR) {
            return Error::from_os_error(errno);
        }
    }
}
