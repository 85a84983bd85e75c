#pragma once

// Lists one folder of an agent's store, in the order the file system yields
// its entries ("." and ".." left out). Owns the open directory stream.

#include "base/result.h"

#include <dirent.h>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

class FolderListing {
public:
    // A folder that cannot be opened gives the OS error's text.
    static Result<FolderListing> open(std::filesystem::path const& path);

    // The next entry's name; null after the last one. A failing read gives
    // the OS error's text.
    Result<std::optional<std::string>> next();

    // The modification time of entry `name` itself, a symbolic link not
    // followed; the OS error's text when it cannot be read.
    Result<timespec> modification_time(std::string const& name) const;

private:
    struct CloseDir {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    explicit FolderListing(DIR* dir)
        : m_dir(dir)
    {
    }
    std::unique_ptr<DIR, CloseDir> m_dir;
};

inline bool is_later(timespec const& a, timespec const& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The entry of `folder` with the latest modification time (to the nanosecond,
// symbolic links not followed) among those whose name `is_candidate` accepts
// and whose time `is_recent_enough` accepts. The agents leave older files
// beside the live one; the newest is the one they wrote last. On equal times
// the first listed stays. Null when no entry qualifies; any listing or
// metadata failure gives the OS error's text.
Result<std::optional<std::filesystem::path>> find_newest_entry(std::filesystem::path const& folder,
    std::function<bool(std::string_view name)> const& is_candidate,
    std::function<bool(timespec const&)> const& is_recent_enough);
