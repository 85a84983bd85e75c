#pragma once

// Test support: a fresh folder under the system's temporary folder, removed
// with everything in it when the test ends, and small file-system steps for
// building fixtures in it (the agents' stores, projects, scripts).

#include "testing/scoped_environment.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>

class TempFolder {
public:
    // Whether HOME points at a "home" folder inside, for as long as the
    // folder lives.
    enum class Home { Untouched, Inside };

    explicit TempFolder(Home home = Home::Untouched)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "loomdeck-test-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr) << "mkdtemp failed";
        m_path = pattern;
        if (home == Home::Inside) {
            std::filesystem::create_directory(this->home());
            m_environment.set("HOME", this->home());
        }
    }
    ~TempFolder()
    {
        std::error_code ignored; // A leftover temporary folder fails no test.
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }
    std::string home() const { return (m_path / "home").string(); }

    // Writes `bytes` to `relative` (folders made as needed) and returns its
    // full path.
    std::filesystem::path write(std::filesystem::path const& relative, std::string_view bytes) const
    {
        auto full = m_path / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good()) << "writing " << full;
        return full;
    }

    // Writes one line feed after each line, as an agent appends its history.
    std::filesystem::path write_lines(std::filesystem::path const& relative, std::initializer_list<std::string_view> lines) const
    {
        std::string bytes;
        for (auto line : lines)
            (bytes += line) += '\n';
        return write(relative, bytes);
    }

    std::filesystem::path make_folder(std::filesystem::path const& relative) const
    {
        auto full = m_path / relative;
        std::filesystem::create_directories(full);
        return full;
    }

    // Sets the modification time of `relative` itself (a link is not
    // followed), to the nanosecond.
    void set_modified(std::filesystem::path const& relative, std::int64_t seconds, long nanoseconds = 0) const
    {
        timespec times[2] = { { static_cast<time_t>(seconds), nanoseconds }, { static_cast<time_t>(seconds), nanoseconds } };
        EXPECT_EQ(::utimensat(AT_FDCWD, (m_path / relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

private:
    std::filesystem::path m_path;
    ScopedEnvironment m_environment;
};

inline void write_file(std::string const& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Sets the modification time of `path` itself (not of a link's target).
inline void set_modification_time(std::string const& path, time_t seconds)
{
    timespec times[2] = { { 0, UTIME_OMIT }, { seconds, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

inline std::set<std::string> names_in(std::string const& folder)
{
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}
