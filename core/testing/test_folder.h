#pragma once

// Test-only helpers: a fresh temporary folder with its own HOME, and small
// file-system steps for building fixtures in it.

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>

// Sets or unsets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(char const* name)
        : m_name(name)
    {
        if (char const* value = std::getenv(name))
            m_saved = value;
    }
    ~ScopedEnvironment()
    {
        if (m_saved)
            ::setenv(m_name, m_saved->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    void set(std::string const& value) { ::setenv(m_name, value.c_str(), 1); }
    void unset() { ::unsetenv(m_name); }
    // Sets the value, or unsets the variable for nothing.
    void assign(std::optional<std::string> const& value) { value ? set(*value) : unset(); }

private:
    char const* m_name;
    std::optional<std::string> m_saved;
};

// A temporary folder holding "home", which HOME points at while it lives.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "loomdeck-test-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
        std::filesystem::create_directory(home());
        m_home.set(home());
    }
    ~TempFolder()
    {
        std::error_code ignored; // A leftover temporary folder must not fail the test.
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;

    std::string const& path() const { return m_path; }
    std::string home() const { return m_path + "/home"; }
    std::string operator/(std::string_view name) const { return m_path + "/" + std::string(name); }

private:
    std::string m_path;
    ScopedEnvironment m_home { "HOME" };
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
