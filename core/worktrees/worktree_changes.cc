/*
 * Compares a worktree with the point where it left its base, either as bare counts or as a list of
 * files with their diffs. Both readers find the merge-base, ask git about tracked files, then list
 * the untracked ones and read those directly, since git diff leaves them out. Each git run starts
 * the next from its callback, and the callbacks share ownership of the reader, which keeps it
 * alive between runs. Whichever step fails, the answer goes out through finish. The diff is
 * sorted, bounded and repaired to valid UTF-8 just before it is sent.
 */
#include "worktrees/worktree_changes.h"

#include "base/utf8_text.h"
#include "worktrees/git_steps.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// An untracked file is read up to this for its line count and diff: larger
// ones are counted by what was read.
constexpr std::size_t MOST_UNTRACKED_BYTES = 8 * 1024 * 1024;
// git's own test for a binary file: a NUL in its first bytes.
constexpr std::size_t BINARY_PROBE_BYTES = 8000;

// A binary file keeps no content and zero lines, so it still counts as a changed file but adds
// nothing to the line totals.
struct UntrackedFile {
    bool binary = false;
    std::uint64_t lines = 0;
    std::string content;
};

UntrackedFile read_untracked(std::string const& root, std::string const& relative)
{
    UntrackedFile file;
    auto path = std::filesystem::path(root) / relative;
    std::error_code error;
    // A link is not followed: its content is the target path, which is also what git stores for
    // it. Following it could read a file outside the worktree.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
        file.content = std::filesystem::read_symlink(path, error).string();
    } else {
        std::ifstream in(path, std::ios::binary);
        file.content.resize(MOST_UNTRACKED_BYTES);
        in.read(file.content.data(), static_cast<std::streamsize>(file.content.size()));
        // Shrinks the buffer to what was really read. A file that cannot be opened gives zero
        // bytes and so counts as empty.
        file.content.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    }
    file.binary = file.content.substr(0, BINARY_PROBE_BYTES).find('\0') != std::string::npos;
    if (file.binary) {
        file.content.clear();
        return file;
    }
    file.lines = static_cast<std::uint64_t>(std::count(file.content.begin(), file.content.end(), '\n'));
    // A last line without a line feed is still a line: "a\nb" has one line feed and counts two.
    if (!file.content.empty() && file.content.back() != '\n')
        ++file.lines;
    return file;
}

std::vector<std::string> untracked_paths(std::string const& listing)
{
    std::vector<std::string> paths;
    for (auto& path : nul_fields(listing))
        if (!path.empty() && path.back() != '/') // A nested repository, not a file.
            paths.push_back(std::move(path));
    return paths;
}

// Anything but plain digits counts as zero, which covers the "-" that numstat prints for a binary
// file.
std::uint64_t count_of(std::string const& field)
{
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoull(field);
}

// Steps shared by the status and the diff: the folder must exist, and the
// merge-base is where counting starts.
template<typename Reply>
class ChangeReader : public std::enable_shared_from_this<ChangeReader<Reply>> {
public:
    ChangeReader(std::string path, std::string base, std::function<void(Result<Reply>)> done)
        : m_path(std::move(path))
        , m_base(std::move(base))
        , m_done(std::move(done))
    {
    }

protected:
    // The failure callback holds a shared pointer to the reader, so the reader outlives the wait
    // for git. This needs an object already owned by a shared_ptr, so no step may be started from
    // a constructor.
    void step(std::vector<std::string> arguments, std::function<void(GitOutput)> next)
    {
        git_step(m_path, std::move(arguments), [self = this->shared_from_this()](Error error) { self->finish(std::move(error)); },
            std::move(next));
    }

    void find_merge_base(std::function<void(std::string)> next)
    {
        // git would take a base that starts with "-" as an option, not as a revision.
        if (m_base.empty() || m_base.starts_with("-"))
            return finish(Error { "no such base: " + m_base });
        step({ "merge-base", m_base, "HEAD" }, [self = this->shared_from_this(), next](GitOutput output) {
            auto merge_base = trimmed(output.out);
            if (!output.succeeded() || merge_base.empty())
                return self->finish(Error { "no such base: " + self->m_base });
            next(merge_base);
        });
    }

    // Taking the callback out before calling it means a second call does nothing, so the caller
    // gets at most one answer.
    void finish(Result<Reply> result)
    {
        if (auto done = std::exchange(m_done, nullptr))
            done(std::move(result));
    }

    std::string m_path;
    std::string m_base;
    std::function<void(Result<Reply>)> m_done;
};

// Adds up the counts in a fixed chain: branch name, merge-base, tracked changes, untracked files.
// The totals gather in m_counts and are sent only after the last step, so an error on the way
// yields no partial counts.
class StatusReader : public ChangeReader<WorktreeCounts> {
public:
    using ChangeReader::ChangeReader;

    void start()
    {
        m_counts.base = m_base;
        std::error_code error;
        // A missing folder is a normal answer here, with only the base filled in; the diff reader
        // treats the same case as an error.
        if (!std::filesystem::is_directory(m_path, error))
            return finish(m_counts);
        m_counts.exists = true;
        auto self = std::static_pointer_cast<StatusReader>(shared_from_this());
        step({ "symbolic-ref", "--short", "-q", "HEAD" }, [self](GitOutput output) {
            // On a detached HEAD this command fails quietly. The branch is then left as it was and
            // counting goes on.
            if (output.succeeded())
                self->m_counts.branch = trimmed(output.out);
            self->find_merge_base([self](std::string merge_base) { self->count_tracked(merge_base); });
        });
    }

private:
    // Naming one revision compares it with the working tree, so committed, staged and unstaged
    // changes are counted together.
    void count_tracked(std::string const& merge_base)
    {
        auto self = std::static_pointer_cast<StatusReader>(shared_from_this());
        // Renames found as the diff shows them, so that both count one file.
        step({ "diff", "--numstat", "-z", "-M", "--no-ext-diff", merge_base, "--" }, [self](GitOutput output) {
            if (!output.succeeded())
                return self->finish(Error { output.first_line() });
            auto fields = nul_fields(output.out);
            for (std::size_t i = 0; i < fields.size(); ++i) {
                // "added<TAB>removed<TAB>path", or for a rename
                // "added<TAB>removed<TAB>" and two path fields; a binary file counts "-".
                auto const& field = fields[i];
                auto first = field.find('\t');
                auto second = first == std::string::npos ? first : field.find('\t', first + 1);
                if (second == std::string::npos)
                    continue;
                // For "3<TAB>1<TAB>a.txt" the tabs are at 1 and 3, which gives 3 added and 1
                // removed.
                self->m_counts.added += count_of(field.substr(0, first));
                self->m_counts.removed += count_of(field.substr(first + 1, second - first - 1));
                ++self->m_counts.files;
                // Nothing after the second tab means a rename. Its two path fields are skipped
                // here, or a path that itself contains tabs could be read as counts.
                if (second + 1 == field.size())
                    i += 2;
            }
            self->count_untracked();
        });
    }

    void count_untracked()
    {
        auto self = std::static_pointer_cast<StatusReader>(shared_from_this());
        step({ "ls-files", "-z", "--others", "--exclude-standard" }, [self](GitOutput output) {
            if (!output.succeeded())
                return self->finish(Error { output.first_line() });
            for (auto const& relative : untracked_paths(output.out)) {
                self->m_counts.added += read_untracked(self->m_path, relative).lines;
                ++self->m_counts.files;
            }
            self->finish(self->m_counts);
        });
    }

    WorktreeCounts m_counts;
};

// Builds the file list from three views of the same comparison, then appends the untracked files.
// Sorting and cutting wait until both kinds are in the list, so the limits apply to them together.
class DiffReader : public ChangeReader<WorktreeDiff> {
public:
    using ChangeReader::ChangeReader;

    void start()
    {
        std::error_code error;
        if (!std::filesystem::is_directory(m_path, error))
            return finish(Error { "the worktree " + m_path + " is gone" });
        m_diff.base = m_base;
        auto self = std::static_pointer_cast<DiffReader>(shared_from_this());
        find_merge_base([self](std::string merge_base) {
            self->m_diff.merge_base = merge_base;
            self->read_tracked();
        });
    }

private:
    void read_tracked()
    {
        auto self = std::static_pointer_cast<DiffReader>(shared_from_this());
        auto const& from = m_diff.merge_base;
        // The three outputs are later joined by position, not by path. The merge-base and rename
        // detection must therefore stay the same in each run.
        step({ "diff", "-z", "-M", "--name-status", "--no-ext-diff", from, "--" }, [self, from](GitOutput names) {
            if (!names.succeeded())
                return self->finish(Error { names.first_line() });
            self->step({ "diff", "-z", "-M", "--numstat", "--no-ext-diff", from, "--" }, [self, from, names](GitOutput numstat) {
                if (!numstat.succeeded())
                    return self->finish(Error { numstat.first_line() });
                // External diff programs and text converters set up by the user are turned off,
                // because their output would not have the patch form that is parsed later.
                self->step({ "diff", "-M", "-U3", "--no-color", "--no-ext-diff", "--no-textconv", from, "--" },
                    [self, names, numstat](GitOutput patch) {
                        if (!patch.succeeded())
                            return self->finish(Error { patch.first_line() });
                        self->m_diff.files = join_tracked_changes(names.out, numstat.out, patch.out);
                        self->read_untracked_files();
                    });
            });
        });
    }

    void read_untracked_files()
    {
        auto self = std::static_pointer_cast<DiffReader>(shared_from_this());
        step({ "ls-files", "-z", "--others", "--exclude-standard" }, [self](GitOutput output) {
            if (!output.succeeded())
                return self->finish(Error { output.first_line() });
            auto& files = self->m_diff.files;
            for (auto const& relative : untracked_paths(output.out)) {
                if (files.size() > MOST_DIFF_FILES)
                    break; // Only to know that the list was cut.
                auto file = read_untracked(self->m_path, relative);
                FileChange change;
                change.path = relative;
                change.status = "untracked";
                change.binary = file.binary;
                change.added = file.lines;
                // Untracked files have no patch from git, so one is made in the same form. A
                // binary file has empty content here and gets an empty diff.
                change.diff = added_file_hunks(file.content);
                files.push_back(std::move(change));
            }
            self->bound_and_finish();
        });
    }

    void bound_and_finish()
    {
        auto& files = m_diff.files;
        // Sorted before the cut, so the files kept are the first ones by path, tracked or not.
        std::sort(files.begin(), files.end(), [](FileChange const& a, FileChange const& b) { return a.path < b.path; });
        if (files.size() > MOST_DIFF_FILES) {
            files.resize(MOST_DIFF_FILES);
            m_diff.truncated = true;
        }
        std::size_t total = 0;
        for (auto& file : files) {
            // Each file may use its own limit or what is left of the total, whichever is smaller.
            // Once the total is used up the limit is 0 and the remaining diffs are emptied, but
            // their files stay listed.
            auto limit = std::min(MOST_FILE_DIFF_BYTES, MOST_DIFF_BYTES - total);
            file.truncated = cut_diff(file.diff, limit);
            // Cut for the whole answer's sake, not for its own size.
            if (file.truncated && limit < MOST_FILE_DIFF_BYTES)
                m_diff.truncated = true;
            // Counted after the cut and before the repair. The sum can then never pass
            // MOST_DIFF_BYTES, so the subtraction above cannot wrap around, even when the repair
            // lengthens the text.
            total += file.diff.size();
            file.diff = to_valid_utf8(file.diff);
            file.path = to_valid_utf8(file.path);
            file.old_path = to_valid_utf8(file.old_path);
        }
        finish(std::move(m_diff));
    }

    WorktreeDiff m_diff;
};

// The patch cut into one text per "diff --git" section, in git's order.
std::vector<std::string> patch_sections(std::string const& patch)
{
    std::vector<std::string> sections;
    std::size_t at = 0;
    while (at < patch.size()) {
        auto end = patch.find('\n', at);
        end = end == std::string::npos ? patch.size() : end + 1;
        // Lines inside a hunk begin with a space, a sign or a backslash, so file content that
        // reads "diff --git " does not open a section.
        if (patch.compare(at, 11, "diff --git ") == 0)
            sections.emplace_back();
        // Text ahead of the first header belongs to no file and is dropped.
        if (!sections.empty())
            sections.back().append(patch, at, end - at);
        at = end;
    }
    return sections;
}

// Drops the header lines and keeps the text from the first "@@ " line on. A section without hunks,
// such as a rename with no edits, gives an empty text.
std::string hunks_of(std::string const& section)
{
    std::size_t at = 0;
    while (at < section.size()) {
        if (section.compare(at, 3, "@@ ") == 0)
            return section.substr(at);
        auto end = section.find('\n', at);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return {};
}

}

// Takes the files and their order from the name-status output, then fills in counts and hunks by
// position. Fields that do not fit the expected form are skipped, and the shorter list ends each
// pairing.
std::vector<FileChange> join_tracked_changes(std::string const& name_status, std::string const& numstat, std::string const& patch)
{
    std::vector<FileChange> files;
    auto names = nul_fields(name_status);
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto const& code = names[i];
        if (code.empty())
            continue;
        FileChange file;
        switch (code.front()) {
        case 'A': file.status = "added"; break;
        case 'D': file.status = "deleted"; break;
        case 'R': file.status = "renamed"; break;
        default: file.status = "modified"; break;
        }
        // A rename takes three fields, such as "R100", "old", "new": the old path is read here and
        // the new one below. A copy has the same form but is reported as an added file without its
        // source.
        if (code.front() == 'R' || code.front() == 'C') {
            if (i + 2 >= names.size())
                break;
            file.old_path = names[++i];
            if (code.front() == 'C') {
                file.status = "added";
                file.old_path.clear();
            }
        }
        if (i + 1 >= names.size())
            break;
        file.path = names[++i];
        files.push_back(std::move(file));
    }

    // "added<TAB>removed<TAB>path" or, for a rename, "added<TAB>removed<TAB>",
    // then the old and the new path as fields of their own.
    auto counts = nul_fields(numstat);
    // Counts files separately from fields, because a rename takes three numstat fields but only
    // one place in the list.
    std::size_t index = 0;
    for (std::size_t i = 0; i < counts.size() && index < files.size(); ++i) {
        auto const& field = counts[i];
        auto first = field.find('\t');
        auto second = first == std::string::npos ? first : field.find('\t', first + 1);
        if (second == std::string::npos)
            continue;
        auto added = field.substr(0, first);
        auto& file = files[index++];
        file.binary = added == "-";
        file.added = count_of(added);
        file.removed = count_of(field.substr(first + 1, second - first - 1));
        if (second + 1 == field.size())
            i += 2;
    }

    // A binary file keeps an empty diff, yet its section still takes up a place in the pairing.
    auto sections = patch_sections(patch);
    for (std::size_t i = 0; i < files.size() && i < sections.size(); ++i)
        if (!files[i].binary)
            files[i].diff = hunks_of(sections[i]);
    return files;
}

// Writes the whole content as one hunk of added lines. For "a\nb" that is "@@ -0,0 +1,2 @@", then
// "+a" and "+b", then the marker for the missing line feed.
std::string added_file_hunks(std::string const& content)
{
    if (content.empty())
        return {};
    auto lines = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
    bool ends_in_line_feed = content.back() == '\n';
    if (!ends_in_line_feed)
        ++lines;
    // A unified diff header leaves out the length when it is 1, so a single line gives "+1" and
    // not "+1,1".
    std::string hunks = "@@ -0,0 +1" + (lines == 1 ? std::string() : "," + std::to_string(lines)) + " @@\n";
    std::size_t at = 0;
    while (at < content.size()) {
        auto end = content.find('\n', at);
        end = end == std::string::npos ? content.size() : end;
        hunks += '+';
        hunks.append(content, at, end - at);
        hunks += '\n';
        at = end + 1;
    }
    if (!ends_in_line_feed)
        hunks += "\\ No newline at end of file\n";
    return hunks;
}

// Cuts after the last whole line that fits and tells whether anything was removed. With a limit of
// 6, "+ab\n+cd\n" has its last usable line feed at index 3 and becomes "+ab\n". If not even the
// first line fits, nothing is left.
bool cut_diff(std::string& diff, std::size_t limit)
{
    if (diff.size() <= limit)
        return false;
    auto end = diff.rfind('\n', limit == 0 ? 0 : limit - 1);
    diff.resize(end == std::string::npos || limit == 0 ? 0 : end + 1);
    return true;
}

// Nothing here keeps the reader after start returns; the pending git callbacks own it from then
// on. When the folder is missing no git run is needed, and the callback runs before this function
// returns.
void worktree_status(std::string path, std::string base, std::function<void(Result<WorktreeCounts>)> done)
{
    std::make_shared<StatusReader>(std::move(path), std::move(base), std::move(done))->start();
}

void worktree_diff(std::string path, std::string base, std::function<void(Result<WorktreeDiff>)> done)
{
    // The callback can also run before this returns, for a missing folder or a base that is empty
    // or starts with "-".
    std::make_shared<DiffReader>(std::move(path), std::move(base), std::move(done))->start();
}
