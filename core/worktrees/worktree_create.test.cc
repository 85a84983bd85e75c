/*
 * Creates worktrees in temporary git repositories and then asks git and the file system what is
 * really there, rather than relying on the returned answer alone. Successful creations, a table of
 * refusals and a failure halfway through are covered, the last to show that everything made is
 * taken away again. The rules for names, for the worktree folder and for copying one file are also
 * tested directly, without a whole creation.
 */
#include "worktrees/worktree_create.h"
#include "worktrees/worktree_include.h"
#include "worktrees/worktree_list.h"
#include "worktrees/worktree_names.h"
#include "testing/case_name.h"
#include "testing/git_repository.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A file that cannot be opened reads as an empty string, so a missing copy shows up as a mismatch
// in the comparison.
std::string read_text(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

Result<MadeWorktree> create(WorktreeRequest request)
{
    return await_answer<MadeWorktree>([&](auto done) { create_worktree(request, done); });
}

class WorktreeCreate : public testing::Test {
protected:
    WorktreeRequest request(std::string const& name, std::optional<std::string> base = std::nullopt) const
    {
        // The empty folder setting selects the default place, REPO.worktrees, which the path
        // checks in these tests count on.
        return { m_git.repo(), name, std::move(base), "", m_git.folder().home() };
    }

    // What a failed creation must leave: no branch, no folder, no registered worktree.
    void expect_nothing_made(std::string const& name) const
    {
        EXPECT_FALSE(m_git.has_branch("loomdeck/" + name));
        EXPECT_FALSE(std::filesystem::exists(m_git.repo() + ".worktrees/" + name));
        EXPECT_EQ(m_git.git({ "worktree", "list", "--porcelain" }).find(name), std::string::npos);
        // `git config --get-regexp` exits with a failure when no key matches, which is a fine
        // outcome here, so only the output is searched.
        EXPECT_EQ(run_git_now(m_git.repo(), { "config", "--get-regexp", "loomdeckbase" }).out.find(name), std::string::npos);
    }

    GitRepository m_git;
};

TEST_F(WorktreeCreate, MakesTheBranchAndWorktreeBesideTheRepositoryAndRecordsTheBase)
{
    auto made = create(request("fix-login"));
    ASSERT_TRUE(made) << made.error().text;
    EXPECT_EQ(made->path, m_git.repo() + ".worktrees/fix-login");
    EXPECT_EQ(made->branch, "loomdeck/fix-login");
    EXPECT_EQ(made->base, "main");
    EXPECT_EQ(made->base_commit, m_git.head());
    EXPECT_EQ(made->repo, m_git.repo());
    // The repository has no .worktreeinclude, so creation ends without copying anything.
    EXPECT_TRUE(made->copied.empty());
    EXPECT_TRUE(std::filesystem::exists(made->path + "/README"));
    EXPECT_EQ(m_git.git({ "symbolic-ref", "--short", "HEAD" }, made->path), "loomdeck/fix-login\n");
    EXPECT_EQ(m_git.git({ "config", base_config_key("loomdeck/fix-login") }), "main\n");
    // Nothing new inside the repository, where `git add -A` would take it.
    EXPECT_EQ(m_git.git({ "status", "--porcelain" }), "");
}

TEST_F(WorktreeCreate, StartsFromAGivenBaseOrFromTheCommitOfADetachedHead)
{
    // Taken before the second commit, so that the given base differs from HEAD; a creation that
    // ignored the base would start from "second" and fail the checks.
    auto first = m_git.head();
    m_git.write("b.txt", "b\n");
    m_git.commit_all("second");
    auto made = create(request("old", first));
    ASSERT_TRUE(made) << made.error().text;
    EXPECT_EQ(made->base, first);
    EXPECT_EQ(m_git.head(made->path), first);

    m_git.git({ "checkout", "-q", "--detach", "HEAD" });
    auto detached = create(request("detached"));
    ASSERT_TRUE(detached) << detached.error().text;
    // The base is the commit's hash and not the word "HEAD", which would mean another commit as
    // soon as HEAD moved.
    EXPECT_EQ(detached->base, m_git.head());
}

TEST_F(WorktreeCreate, CopiesTheIgnoredFilesThatWorktreeincludeNames)
{
    m_git.write(".gitignore", ".env\nbuild/\nsecret.key\nlink\n");
    // A file must be both ignored and named to be copied. That holds for .env and link; secret.key
    // and build/ are only ignored, notes.txt is only named, and config/ matches nothing that
    // exists.
    m_git.write(".worktreeinclude", ".env\nconfig/\nlink\nnotes.txt\n");
    m_git.commit_all("ignore");
    m_git.write(".env", "TOKEN=1\n");
    ::chmod((m_git.repo() + "/.env").c_str(), 0600);
    m_git.write("secret.key", "not named, so not copied\n");
    m_git.write("notes.txt", "named but not ignored, so not copied\n");
    m_git.write("build/out", "ignored, not named\n");
    // The target is relative, so the same link copied into the worktree leads to the worktree's
    // own .env.
    std::filesystem::create_symlink(".env", m_git.repo() + "/link");

    auto made = create(request("with-env"));
    ASSERT_TRUE(made) << made.error().text;
    EXPECT_EQ(made->copied, (std::vector<std::string> { "./.env", "./link" }));
    EXPECT_EQ(read_text(made->path + "/.env"), "TOKEN=1\n");
    struct stat status {};
    ASSERT_EQ(::stat((made->path + "/.env").c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions, which must still be those set
    // on the source.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(std::filesystem::is_symlink(made->path + "/link"));
    EXPECT_EQ(std::filesystem::read_symlink(made->path + "/link"), ".env");
    EXPECT_FALSE(std::filesystem::exists(made->path + "/secret.key"));
    EXPECT_FALSE(std::filesystem::exists(made->path + "/notes.txt"));
    EXPECT_FALSE(std::filesystem::exists(made->path + "/build"));
}

// Both functions take the test's repository because its path is known only at run time. `prepare`
// runs first and may change the repository to set up the conflict; `error` then builds the exact
// message expected.
struct RefusalCase {
    char const* behaviour;
    std::function<WorktreeRequest(GitRepository&)> prepare;
    std::function<std::string(GitRepository&)> error;
};

RefusalCase const refusal_cases[] = {
    { "a name with a slash",
        [](GitRepository& git) { return WorktreeRequest { git.repo(), "a/b", {}, "", "" }; },
        [](GitRepository&) { return std::string("a/b is not a valid worktree name: use letters, digits, '.', '_' and '-'"); } },
    { "a folder outside any repository",
        [](GitRepository& git) { return WorktreeRequest { git.folder().make_folder("plain").string(), "x", {}, "", "" }; },
        [](GitRepository& git) { return (git.folder() / "plain").string() + " is not in a git repository"; } },
    { "a base that does not exist",
        [](GitRepository& git) { return WorktreeRequest { git.repo(), "x", "nope", "", "" }; },
        [](GitRepository&) { return std::string("no such base: nope"); } },
    { "a branch of that name",
        [](GitRepository& git) {
            // Only the branch exists, with no folder at the path, so the refusal has to come from
            // the branch check, which follows the path check.
            git.git({ "branch", "loomdeck/x" });
            return WorktreeRequest { git.repo(), "x", {}, "", "" };
        },
        [](GitRepository&) { return std::string("the branch loomdeck/x already exists"); } },
    { "a folder of that name",
        [](GitRepository& git) {
            // The repository's folder is called "app", so this is just where the worktree would
            // go. Even an empty folder there is refused.
            git.folder().make_folder("app.worktrees/x");
            return WorktreeRequest { git.repo(), "x", {}, "", "" };
        },
        [](GitRepository& git) { return "a worktree named x already exists at " + git.repo() + ".worktrees/x"; } },
    { "a worktree folder inside the repository",
        [](GitRepository& git) { return WorktreeRequest { git.repo(), "x", {}, git.repo() + "/trees", "" }; },
        [](GitRepository& git) { return "the worktree folder " + git.repo() + "/trees is inside the repository " + git.repo(); } },
};

class WorktreeCreateRefusal : public testing::TestWithParam<RefusalCase> { };

TEST_P(WorktreeCreateRefusal, ExplainsAndMakesNothing)
{
    GitRepository git;
    auto made = create(GetParam().prepare(git));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text, GetParam().error(git));
    // Looks for a checked out file instead of the folder x, because one case makes that folder
    // itself.
    EXPECT_FALSE(std::filesystem::exists(git.repo() + ".worktrees/x/README"));
    // Searches the registered worktrees and not the branches, since another case makes the branch
    // loomdeck/x beforehand.
    EXPECT_EQ(git.git({ "worktree", "list", "--porcelain" }).find("loomdeck/"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, WorktreeCreateRefusal, testing::ValuesIn(refusal_cases), NameByBehaviour());

TEST_F(WorktreeCreate, AFailureAfterTheWorktreeIsMadeRemovesItAndItsBranch)
{
    // The base holds a file "cache" where the repository has an ignored
    // folder cache/ that .worktreeinclude names: the copy fails once git has
    // made the branch and the worktree.
    m_git.write(".gitignore", "cache/\n");
    m_git.write(".worktreeinclude", "cache/\n");
    m_git.commit_all("ignore");
    // The branch that will be the base tracks a plain file at the very path where the main branch
    // has a folder.
    m_git.git({ "checkout", "-q", "-b", "with-file" });
    m_git.write("cache", "a file\n");
    m_git.commit_all("a file named cache");
    m_git.git({ "checkout", "-q", "main" });
    // Has to come after the return to main: that checkout takes the tracked file "cache" away, and
    // only then can a folder of the same name be made.
    m_git.write("cache/data", "x\n");

    auto made = create(request("broken", "with-file"));
    ASSERT_FALSE(made);
    // Only the start is compared, as what follows the colon is the reason for the failed copy.
    EXPECT_TRUE(made.error().text.starts_with("cannot copy cache/data into the worktree: ")) << made.error().text;
    expect_nothing_made("broken");
    // The parent folder did not exist before this creation, so the undo has to remove it as well,
    // once it is empty.
    EXPECT_FALSE(std::filesystem::exists(m_git.repo() + ".worktrees"));
    // The undo must touch only the worktree's side; the source of the copy stays.
    EXPECT_TRUE(std::filesystem::exists(m_git.repo() + "/cache/data"));
}

struct NameCase {
    char const* name;
    bool valid;
};

TEST(WorktreeNames, AllowOnlyWhatMakesAPlainFolderAndBranchName)
{
    // Several of these would break git or the command line: a ref name may not contain ".." or a
    // space, nor end in "." or ".lock", and a leading "-" reads as an option. "über" fails because
    // only ASCII letters pass.
    for (auto [name, valid] : std::initializer_list<NameCase> { { "fix-login", true }, { "v1.2_b", true }, { "", false },
             { ".hidden", false }, { "-x", false }, { "a..b", false }, { "a.lock", false }, { "a.", false }, { "a b", false },
             { "über", false }, { "a/b", false } })
        EXPECT_EQ(bool(check_worktree_name(name)), valid) << name;
    // The two sides of the length limit: 64 characters pass and 65 do not.
    EXPECT_FALSE(check_worktree_name(std::string(65, 'a')));
    EXPECT_TRUE(check_worktree_name(std::string(64, 'a')));
}

TEST(WorktreeNames, TheFolderIsBesideTheRepositoryUnlessTheSettingsSayAndNeverInsideIt)
{
    EXPECT_EQ(*worktrees_folder("/src/app", "", "/home/u"), "/src/app.worktrees");
    EXPECT_EQ(*worktrees_folder("/src/app", "~/trees", "/home/u"), "/home/u/trees");
    // The trailing slash is dropped, so paths built from the folder look the same with or without
    // it in the setting.
    EXPECT_EQ(*worktrees_folder("/src/app", "/wt/", "/home/u"), "/wt");
    EXPECT_EQ(worktrees_folder("/src/app", "/src/app/.trees", "/home/u").error().text,
        "the worktree folder /src/app/.trees is inside the repository /src/app");
    // The repository's own folder counts as inside it.
    EXPECT_FALSE(worktrees_folder("/src/app", "/src/app", "/home/u"));
    // The path is judged after ".." is resolved: this one comes to /src/app/y, which is still
    // inside.
    EXPECT_FALSE(worktrees_folder("/src/app", "/src/app/x/../y", "/home/u"));
}

}

namespace {

TEST(WorktreeInclude, NeverReadsOrWritesOutsideTheTwoFolders)
{
    TempFolder folder;
    auto repo = folder.make_folder("repo").string();
    auto worktree = folder.make_folder("worktree").string();
    auto outside = folder.make_folder("outside").string();
    // A proper path within the repository, so its refusal below can only come from where conf
    // leads in the worktree.
    folder.write("repo/conf/.env", "x\n");
    // Exists on purpose: "../secret" must be refused for its place, not because there is nothing
    // to copy.
    folder.write("secret", "not the repository's\n");
    // In the worktree, conf is a link out of it (a tracked link, say).
    std::filesystem::create_symlink(outside, worktree + "/conf");

    EXPECT_EQ(copy_included_file(repo, worktree, "../secret").error().text,
        "cannot copy ../secret into the worktree: it is not inside the repository");
    // Joining an absolute path to a folder discards the folder, so such a name would otherwise
    // point straight at the system's file.
    EXPECT_EQ(copy_included_file(repo, worktree, "/etc/passwd").error().text,
        "cannot copy /etc/passwd into the worktree: it is not inside the repository");
    EXPECT_EQ(copy_included_file(repo, worktree, "conf/.env").error().text,
        "cannot copy conf/.env into the worktree: its folder leads out of the worktree");
    // The refusal must come before any write, or .env would have landed here through the link.
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    // The lengths keep the NULs inside the strings. "b" is missing from the second list and falls
    // out, and the result is a, c although the second list has c first.
    EXPECT_EQ(files_to_include(std::string("a\0b\0c\0", 6), std::string("c\0a\0", 4)), (std::vector<std::string> { "a", "c" }));
}

}
