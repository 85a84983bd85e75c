#include "workspace/canvas_state_store.h"

#include "workspace/durable_file.h"
#include "base/environment.h"
#include "workspace/file_io.h"
#include "base/json.h"
#include "base/utf8_text.h"

#include <algorithm>
#include <blake3.h>
#include <fcntl.h>
#include <glib.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr char const* NOT_UTF8_TEXT = "stream did not contain valid UTF-8";

Result<std::string> state_folder()
{
    auto home = read_home_folder();
    if (!home)
        return home.release_error();
    // The documents name the user's projects: the folders are the owner's
    // alone, including ones an older version created open to everyone.
    auto own_folder = join_path(*home, ".tessaloom");
    auto folder = join_path(own_folder, "state");
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return Error::from_os_error(errno);
    for (auto const* path : { &own_folder, &folder }) {
        struct stat status { };
        if (::stat(path->c_str(), &status) == 0 && (status.st_mode & 077) != 0 && status.st_uid == ::geteuid())
            ::chmod(path->c_str(), status.st_mode & 0700); // On a read-only file system it stays as it is.
    }
    return folder;
}

// The digest must stay the standard unkeyed BLAKE3 of the exact bytes, or
// documents saved earlier would no longer be found.
std::string state_file_name(std::string const& project_path)
{
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, project_path.data(), project_path.size());
    std::uint8_t digest[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&hasher, digest, sizeof digest);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string name;
    for (auto byte : digest) {
        name += HEX[byte >> 4];
        name += HEX[byte & 0xF];
    }
    return name + ".json";
}

std::string too_large_text()
{
    return "Canvas document is larger than " + std::to_string(MAX_CANVAS_DOCUMENT_BYTES) + " bytes";
}

Result<std::string> read_utf8_file(std::string const& path)
{
    auto bytes = read_regular_file(path, MAX_CANVAS_DOCUMENT_BYTES, too_large_text());
    if (bytes && !is_valid_utf8(*bytes))
        return Error { NOT_UTF8_TEXT };
    return bytes;
}

std::string last_path_component(std::string_view path)
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::int64_t> integer_last_used(Json const& document)
{
    auto found = document.find("lastUsed");
    if (found == document.end() || !found->is_number_integer())
        return std::nullopt;
    if (found->is_number_unsigned()
        && found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return found->get<std::int64_t>();
}

// Documents without a usable "lastUsed" fall back to the file's time in
// seconds, so they sort after every document the page wrote in milliseconds.
std::int64_t modification_seconds(int folder_fd, char const* name)
{
    struct stat status { };
    if (::fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_mtim.tv_sec < 0)
        return 0;
    return status.st_mtim.tv_sec;
}

// The project a state file describes, nothing when it describes none, or why
// it cannot be read.
Result<std::optional<SavedProject>> read_saved_project(std::string const& folder, int folder_fd, char const* name)
{
    auto text = read_utf8_file(join_path(folder, name));
    if (!text)
        return text.release_error();
    return saved_project_from_document(*text, [&] { return modification_seconds(folder_fd, name); });
}

}

Result<std::string> canvas_state_path(std::string const& project_path)
{
    auto folder = state_folder();
    if (!folder)
        return folder.release_error();
    return join_path(*folder, state_file_name(project_path));
}

Status save_canvas_state(std::string const& project_path, std::string const& state)
{
    if (state.size() > MAX_CANVAS_DOCUMENT_BYTES)
        return Error { too_large_text() };
    auto path = canvas_state_path(project_path);
    if (!path)
        return path.release_error();
    return replace_file_contents(*path, state);
}

Result<std::optional<std::string>> load_canvas_state(std::string const& project_path)
{
    auto path = canvas_state_path(project_path);
    if (!path)
        return path.release_error();
    // A project that was never saved, or whose file cannot even be looked
    // at, simply has no document yet.
    struct stat status { };
    if (::stat(path->c_str(), &status) != 0)
        return std::optional<std::string> {};
    auto text = read_utf8_file(*path);
    if (!text)
        return text.release_error();
    return std::optional<std::string> { std::move(text).value() };
}

Result<SavedProjectListing> list_saved_projects()
{
    auto folder = state_folder();
    if (!folder)
        return folder.release_error();
    SavedProjectList projects;
    SavedProjectListing listing;
    // One damaged or planted document must not hide every other project.
    auto walked = for_each_dir_entry(*folder, [&](int folder_fd, char const* name) -> Status {
        if (!is_state_file_name(name))
            return ok();
        auto project = read_saved_project(*folder, folder_fd, name);
        if (!project)
            listing.skipped.push_back(std::string(name) + ": " + project.error().text);
        else if (*project)
            projects.add(std::move(**project));
        return ok();
    });
    if (!walked)
        return walked.release_error();
    listing.projects = std::move(projects).sorted();
    return listing;
}

bool is_state_file_name(std::string_view name)
{
    auto dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "json";
}

std::optional<SavedProject> saved_project_from_document(
    std::string_view text, std::function<std::int64_t()> const& fallback_last_used)
{
    auto document = Json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    auto project_path = document.find("projectPath");
    if (project_path == document.end() || !project_path->is_string() || project_path->get_ref<std::string const&>().empty())
        return std::nullopt;

    SavedProject project;
    project.path = project_path->get<std::string>();
    project.name = last_path_component(project.path);
    auto last_used = integer_last_used(document);
    project.last_used = last_used ? *last_used : fallback_last_used();
    return project;
}

void SavedProjectList::add(SavedProject project)
{
    // A copied state file names the same project twice: the newer one wins,
    // and on a tie the one read first stays.
    auto [found, inserted] = m_index_by_path.try_emplace(project.path, m_projects.size());
    if (inserted)
        m_projects.push_back(std::move(project));
    else if (project.last_used > m_projects[found->second].last_used)
        m_projects[found->second] = std::move(project);
}

std::vector<SavedProject> SavedProjectList::sorted() &&
{
    std::stable_sort(m_projects.begin(), m_projects.end(),
        [](SavedProject const& a, SavedProject const& b) { return a.last_used > b.last_used; });
    return std::move(m_projects);
}
