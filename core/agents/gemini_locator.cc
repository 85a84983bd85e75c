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

// The project path a project folder is marked with, as the agent reads it:
// blanks around it do not count. A marker that cannot be read or is not text
// counts as empty.
std::string read_project_root(std::filesystem::path const& marker)
{
    auto text = read_whole_file(marker);
    if (!text || !is_valid_utf8(*text))
        return {};
    auto const blanks = " \t\n\r\f\v";
    auto first = text->find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text->substr(first, text->find_last_not_of(blanks) - first + 1);
}

// Whether `folder` is a project folder whose marker names `target`.
bool is_marked_for(std::filesystem::path const& folder, std::string_view target)
{
    if (!is_folder(folder))
        return false;
    auto marker = folder / ".project_root";
    return has_metadata(marker) && without_trailing_slashes(read_project_root(marker)) == target;
}

// The folder name that the agent's own registry gives the project, when the
// registry can be read and names one. The agent accepts only these
// characters, which also keeps the name inside the store.
std::optional<std::string> registered_folder_name(std::filesystem::path const& registry, std::string_view target)
{
    auto text = read_whole_file(registry);
    if (!text)
        return std::nullopt;
    auto document = parse_document(*text);
    if (!document || !document->is_object())
        return std::nullopt;
    auto projects = document->find("projects");
    if (projects == document->end() || !projects->is_object())
        return std::nullopt;
    for (auto const& [path, name] : projects->items()) {
        if (without_trailing_slashes(path) != target || !name.is_string())
            continue;
        auto const& folder = name.get_ref<std::string const&>();
        bool plain = !folder.empty()
            && folder.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
        return plain ? std::optional<std::string>(folder) : std::nullopt;
    }
    return std::nullopt;
}

// The folder the registry names, when its marker agrees; otherwise the first
// folder, in listing order, whose marker names `target` (how older versions,
// without a registry, are found).
Result<std::optional<std::filesystem::path>> find_project_folder(
    std::filesystem::path const& gemini, std::string_view target)
{
    auto projects = gemini / "tmp";
    if (auto name = registered_folder_name(gemini / "projects.json", target)) {
        auto folder = projects / *name;
        if (is_marked_for(folder, target))
            return std::optional<std::filesystem::path>(std::move(folder));
    }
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
        if (is_marked_for(folder, target))
            return std::optional<std::filesystem::path>(std::move(folder));
    }
}

// A name's extension as a path library sees it: after the last dot, unless
// that dot begins the name.
std::string_view extension_of(std::string_view name)
{
    auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view {} : name.substr(dot + 1);
}

bool is_chat_name(std::string_view name)
{
    auto extension = extension_of(name);
    return extension == "json" || extension == "jsonl";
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
    if (extension_of(chat.filename().native()) == "jsonl") {
        auto head = read_file_head(chat, GEMINI_CHAT_HEAD_BYTES);
        if (!head)
            return head.release_error();
        return gemini_session_id_in_chat_lines(*head);
    }
    auto text = read_whole_file(chat);
    if (!text)
        return text.release_error();
    return gemini_session_id_in_chat(*text);
}

Result<std::optional<std::string>> find_session(
    std::filesystem::path const& home, std::string_view project_path, std::optional<std::int64_t> min_ts_ms)
{
    auto gemini = home / ".gemini";
    if (!has_metadata(gemini / "tmp"))
        return std::optional<std::string> {};
    auto folder = find_project_folder(gemini, without_trailing_slashes(project_path));
    if (!folder)
        return folder.release_error();
    if (!*folder)
        return std::optional<std::string> {};

    auto chats = **folder / "chats";
    if (!has_metadata(chats))
        return std::optional<std::string> {};
    auto chat = find_newest_entry(chats, is_chat_name,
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

Result<std::optional<std::string>> gemini_session_id_in_chat_lines(std::string_view head)
{
    // The agent passes over blank lines when it reads a chat back.
    for (std::size_t start = 0; start < head.size();) {
        auto end = head.find('\n', start);
        auto line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            if (end == std::string_view::npos)
                break;
            start = end + 1;
            continue;
        }
        if (end == std::string_view::npos && head.size() >= GEMINI_CHAT_HEAD_BYTES)
            return Error { "the chat's first line is longer than " + std::to_string(GEMINI_CHAT_HEAD_BYTES) + " bytes" };
        return gemini_session_id_in_chat(line);
    }
    return std::optional<std::string> {};
}
