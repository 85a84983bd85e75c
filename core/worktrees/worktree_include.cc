/*
 * Chooses the ignored files to bring into a new worktree and copies them there. The choice is the
 * intersection of two git listings; the copying runs as an idle source on the GLib main loop, a
 * bounded slice per turn, with its state in one heap-allocated job. Each file passes checks on its
 * relative path and on the real location of both parent folders before it is written. The first
 * failure ends the job and leaves the files already copied in place.
 */
#include "worktrees/worktree_include.h"

#include "worktrees/git_steps.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

namespace {

// Files copied per main-loop iteration.
constexpr std::size_t FILES_PER_SLICE = 64;

// Looks at whole path components, so ".env" and "a..b" pass while "a/../b" is refused, even though
// it would resolve to a place inside.
bool stays_inside(std::filesystem::path const& relative)
{
    if (relative.empty() || relative.is_absolute())
        return false;
    for (auto const& part : relative)
        if (part == ".." || part == ".")
            return false;
    return true;
}

// Compares components and not text: "/w/a" against "/w" gives "a" and is within, while "/w2/a"
// gives "../w2/a" and is not. No link is resolved here, so callers pass canonical paths.
bool is_within(std::filesystem::path const& inner, std::filesystem::path const& outer)
{
    auto relative = inner.lexically_relative(outer);
    return !relative.empty() && *relative.begin() != "..";
}

// Belongs to the idle source between slices; the slice that ends the job deletes it. `next` is the
// index of the first file not yet copied.
struct CopyJob {
    std::string from;
    std::string to;
    std::vector<std::string> relatives;
    std::size_t next = 0;
    std::function<void(Result<std::vector<std::string>>)> done;
};

gboolean copy_slice(gpointer data)
{
    auto* job = static_cast<CopyJob*>(data);
    // With 150 files the slices cover indexes 0 to 63, 64 to 127 and 128 to 149.
    auto end = std::min(job->relatives.size(), job->next + FILES_PER_SLICE);
    for (; job->next < end; ++job->next) {
        auto copied = copy_included_file(job->from, job->to, job->relatives[job->next]);
        if (!copied) {
            // Taking ownership here frees the job after `done` returns, and G_SOURCE_REMOVE keeps
            // GLib from calling again with the freed pointer.
            std::unique_ptr<CopyJob> owned(job);
            owned->done(copied.release_error());
            return G_SOURCE_REMOVE;
        }
    }
    if (job->next < job->relatives.size())
        return G_SOURCE_CONTINUE;
    // An empty list arrives here on the first call and is answered with an empty list.
    std::unique_ptr<CopyJob> owned(job);
    std::vector<std::string> listed;
    for (auto const& relative : owned->relatives)
        listed.push_back("./" + relative);
    owned->done(std::move(listed));
    return G_SOURCE_REMOVE;
}

}

std::vector<std::string> files_to_include(std::string const& matched_by_include, std::string const& ignored)
{
    auto ignored_fields = nul_fields(ignored);
    std::set<std::string> ignored_set(ignored_fields.begin(), ignored_fields.end());
    // The set drops duplicates and makes the result sorted, whatever order git listed the paths
    // in.
    std::set<std::string> chosen;
    for (auto const& path : nul_fields(matched_by_include))
        if (!path.empty() && ignored_set.contains(path))
            chosen.insert(path);
    return { chosen.begin(), chosen.end() };
}

Status copy_included_file(std::string const& from, std::string const& to, std::string const& relative)
{
    std::filesystem::path path(relative);
    auto refused = [&](std::string const& why) { return Error { "cannot copy " + relative + " into the worktree: " + why }; };
    if (!stays_inside(path))
        return refused("it is not inside the repository");
    std::error_code error;
    auto source = std::filesystem::path(from) / path;
    auto target = std::filesystem::path(to) / path;
    // A tracked symbolic link among the parents would carry the copy out of
    // the worktree: the folders are looked at before any is made.
    auto real_to = std::filesystem::canonical(to, error);
    // weakly_canonical accepts folders that do not exist yet, which is normal for the target at
    // this point; the source's parent must exist, so it gets canonical below.
    auto real_parent = error ? std::filesystem::path() : std::filesystem::weakly_canonical(target.parent_path(), error);
    if (error || !(real_parent == real_to || is_within(real_parent, real_to)))
        return refused("its folder leads out of the worktree");
    std::filesystem::create_directories(target.parent_path(), error);
    if (error)
        return refused(error.message());
    auto real_from = std::filesystem::canonical(from, error);
    auto real_source_parent = error ? std::filesystem::path() : std::filesystem::canonical(source.parent_path(), error);
    if (error || !(real_source_parent == real_from || is_within(real_source_parent, real_from)))
        return refused("its folder leads out of the repository");

    // symlink_status does not follow the link, so the link itself is copied and not what it points
    // to.
    auto status = std::filesystem::symlink_status(source, error);
    if (error)
        return refused(error.message());
    if (std::filesystem::is_symlink(status)) {
        // The link's text is kept as it is, so a relative link resolves from its new place in the
        // worktree.
        auto link = std::filesystem::read_symlink(source, error);
        if (!error)
            std::filesystem::create_symlink(link, target, error);
    } else if (std::filesystem::is_regular_file(status)) {
        // With copy_options::none an existing target is an error, so nothing in the worktree is
        // overwritten; create_symlink fails in the same case.
        std::filesystem::copy_file(source, target, std::filesystem::copy_options::none, error);
        if (!error)
            std::filesystem::permissions(target, status.permissions(), error);
    } else {
        return refused("it is not a file");
    }
    if (error)
        return refused(error.message());
    return ok();
}

void copy_included_files(std::string from, std::string to, std::vector<std::string> relatives,
    std::function<void(Result<std::vector<std::string>>)> done)
{
    // GLib carries only a raw pointer, so the job is released to it here. `done` is called from
    // the main loop and not from inside this function.
    auto* job = new CopyJob { std::move(from), std::move(to), std::move(relatives), 0, std::move(done) };
    g_idle_add(copy_slice, job);
}
