#pragma once

// Test support: a fresh home folder in the temporary directory, removed with
// everything in it when the test ends. Used by the locator tests to build the
// agents' stores from real files, folders and SQLite databases.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/stat.h>

// A gtest parameter name made from a case's behaviour text.
inline std::string case_name(std::string_view behaviour)
{
    std::string name;
    for (char c : behaviour)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Names each case of a parameter table after its `behaviour`.
struct NameByBehaviour {
    template<typename Case>
    std::string operator()(testing::TestParamInfo<Case> const& info) const
    {
        return case_name(info.param.behaviour);
    }
};

class TempHome {
public:
    TempHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "loomdeck-home-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr) << "mkdtemp failed";
        m_path = pattern;
    }
    ~TempHome()
    {
        std::error_code ignored; // A leftover temporary folder fails no test.
        std::filesystem::remove_all(m_path, ignored);
    }
    TempHome(TempHome const&) = delete;
    TempHome& operator=(TempHome const&) = delete;

    std::filesystem::path const& path() const { return m_path; }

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
};
