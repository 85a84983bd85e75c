#include "agents/gemini_locator.h"

#include "agents/folder_listing.h"
#include "agents/record_fields.h"
#include "agents/store_files.h"
#include "base/utf8_text.h"

#include <limits>
#include <sys/stat.h>

namespace {

bool is_folder(std::filesystem::path const& path)
{
    struct stat metadata;
    return ::stat(path.c_str(), &metadata) == 0 && S_ISDIR(metadata.st_mode);
}

// The project path a project folder is marked with. A marker that cannot be
// read or is not text counts as empty.
std::string read_project_root(std::filesystem::path const& marker)
{
    auto text = read_whole_file(marker);
    if (!text || !is_valid_utf8(*text))
        return {};
    return std::move(*text);
}

// The first folder, in listing order, whose marker names `target`.
Result<std::optional<std::filesystem::path>> find_project_folder(
    std::filesystem::path const& projects, std::string_view target)
{
    auto listing = FolderListing::open(projects);
    if (!listing)
        return listing.release_error();
    for (;;) {
        auto name = listing->next();
        if (!name)
            return name.release_error();
        if (!*name)
            return std::optional<std::filesystem::path> {};
        auto folder = projects / **name;
        if (!is_folder(folder))
            continue;
        auto marker = folder / ".project_root";
        if (!has_metadata(marker))
            continue;
        if (without_trailing_slashes(read_project_root(marker)) == target)
            return std::optional<std::filesystem::path>(std::move(folder));
    }
}

// A name's extension as a path library sees it: after the last dot, unless
// that dot begins the name.
bool has_json_extension(std::string_view name)
{
    auto dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "json";
}

std::int64_t to_milliseconds(timespec const& time)
{
    if (time.tv_sec < 0)
        return 0;
    constexpr auto largest_seconds = std::numeric_limits<std::int64_t>::max() / 1000 - 1;
    if (time.tv_sec > largest_seconds)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

Result<std::optional<std::string>> read_session_id(std::filesystem::path const& chat)
{
    auto text = read_whole_file(chat);
    if (!text)
        return text.release_error();
    return gemini_session_id_in_chat(*text);
}

Result<std::optional<std::string>> find_session(
    std::filesystem::path const& home, std::string_view project_path, std::optional<std::int64_t> min_ts_ms)
{
    auto projects = home / ".gemini" / "tmp";
    if (!has_metadata(projects))
        return std::optional<std::string> {};
    auto folder = find_project_folder(projects, without_trailing_slashes(project_path));
    if (!folder)
        return folder.release_error();
    if (!*folder)
        return std::optional<std::string> {};

    auto chats = **folder / "chats";
    if (!has_metadata(chats))
        return std::optional<std::string> {};
    auto chat = find_newest_entry(chats, has_json_extension,
        [&](timespec const& time) { return !min_ts_ms || to_milliseconds(time) >= *min_ts_ms; });
    if (!chat)
        return chat.release_error();
    if (!*chat)
        return std::optional<std::string> {};
    return read_session_id(**chat);
}

}

Result<std::optional<std::string>> find_gemini_latest_session(
    std::filesystem::path const& home, std::string_view project_path)
{
    return find_session(home, project_path, std::nullopt);
}

Result<std::optional<std::string>> find_gemini_latest_session_after(
    std::filesystem::path const& home, std::string_view project_path, std::int64_t min_ts_ms)
{
    return find_session(home, project_path, min_ts_ms);
}

Result<std::optional<std::string>> gemini_session_id_in_chat(std::string_view chat)
{
    auto document = parse_document(chat);
    if (!document)
        return document.release_error();
    auto const* session_id = string_field(*document, "sessionId");
    return session_id ? std::optional<std::string>(*session_id) : std::nullopt;
}
