/*
 * Picks the server's folder, then makes or vets it. server_folder_path may name a folder that does
 * not exist yet; prepare_server_folder tries mkdir first and then inspects whatever stands at the
 * path, so a folder found there meets the same checks as a fresh one.
 */
#include "server/server_folder.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

std::filesystem::path server_folder_path(std::optional<std::string> const& runtime_folder, uid_t uid)
{
    if (runtime_folder && !runtime_folder->empty() && runtime_folder->front() == '/') {
        struct stat info {};
        // lstat does not follow links, so a symbolic link, even to a folder `uid` owns, leads to
        // the /tmp path.
        if (::lstat(runtime_folder->c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid)
            return std::filesystem::path(*runtime_folder) / "loomdeck";
    }
    return "/tmp/loomdeck-server-" + std::to_string(uid);
}

Result<ServerFolder> prepare_server_folder(std::filesystem::path const& folder)
{
    auto const name = "the server folder " + folder.string();
    bool made = ::mkdir(folder.c_str(), 0700) == 0;
    if (!made && errno != EEXIST)
        return Error::from_errno("cannot make " + name);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) < 0)
        return Error::from_errno(name);
    if (S_ISLNK(info.st_mode))
        return Error { name + " is a symbolic link; it must be a folder of your own (remove it, and it is made again)" };
    if (!S_ISDIR(info.st_mode))
        return Error { name + " is not a folder (remove it, and it is made again)" };
    if (info.st_uid != ::geteuid())
        return Error { name + " belongs to uid " + std::to_string(info.st_uid)
            + ", not to you; another user may have put files in it (remove it, and it is made again)" };
    // A umask may have taken more than group's and others' bits away.
    if (made && (info.st_mode & 07777) != 0700) {
        if (::chmod(folder.c_str(), 0700) < 0)
            return Error::from_errno("chmod " + folder.string());
        // Keeps the copy in step with the chmod: a umask of 0277 leaves 0500, and the check below
        // must see 0700.
        info.st_mode = (info.st_mode & ~07777) | 0700;
    }
    // The mask includes the setuid, setgid and sticky bits. A folder that was already there with
    // mode 0755 is refused, not repaired.
    if ((info.st_mode & 07777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
        return Error { name + " has mode " + mode + "; it must be 0700 (chmod 700 it, or remove it)" };
    }
    return ServerFolder { folder };
}
