#pragma once

// Test support: a real git repository in a temporary folder, with a git
// identity and no global or system configuration of the machine's user, and
// a wait for an asynchronous answer on the main loop.

#include "base/main_loop.h"
#include "base/result.h"
#include "testing/temp_folder.h"

#include <glib.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct GitResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs git synchronously in `folder` (the tests set up and look; the code
// under test runs it asynchronously).
inline GitResult run_git_now(std::string const& folder, std::vector<std::string> const& arguments)
{
    std::vector<char*> argv { const_cast<char*>("git") };
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = -1;
    GitResult result;
    if (g_spawn_sync(folder.c_str(), argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, nullptr)) {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = out ? out : "";
        result.err = err ? err : "";
    }
    g_free(out);
    g_free(err);
    return result;
}

class GitRepository {
public:
    // A repository at <temp>/app on branch main with one commit of `README`.
    GitRepository()
        : m_folder(TempFolder::Home::Inside)
    {
        with_identity(m_environment);
        m_environment.set("GIT_CONFIG_NOSYSTEM", "1");
        m_environment.set("XDG_CONFIG_HOME", (m_folder / "config").string());
        m_repo = m_folder.make_folder("app").string();
        git({ "init", "-q", "-b", "main" });
        write("README", "one\ntwo\nthree\n");
        commit_all("first");
    }

    // The author and committer every test commit carries.
    static void with_identity(ScopedEnvironment& environment)
    {
        environment.set("GIT_AUTHOR_NAME", "Test");
        environment.set("GIT_AUTHOR_EMAIL", "test@example.com");
        environment.set("GIT_COMMITTER_NAME", "Test");
        environment.set("GIT_COMMITTER_EMAIL", "test@example.com");
    }

    std::string const& repo() const { return m_repo; }
    TempFolder const& folder() const { return m_folder; }
    ScopedEnvironment& environment() { return m_environment; }

    // git in the repository, or in `where`; fails the test when git does.
    std::string git(std::vector<std::string> const& arguments, std::string const& where = {}) const
    {
        auto result = run_git_now(where.empty() ? m_repo : where, arguments);
        EXPECT_EQ(result.status, 0) << "git " << arguments.front() << ": " << result.err;
        return result.out;
    }

    void write(std::string const& relative, std::string const& text, std::string const& where = {}) const
    {
        auto path = std::filesystem::path(where.empty() ? m_repo : where) / relative;
        std::filesystem::create_directories(path.parent_path());
        write_file(path.string(), text);
    }

    void commit_all(std::string const& message, std::string const& where = {}) const
    {
        git({ "add", "-A" }, where);
        git({ "commit", "-q", "-m", message }, where);
    }

    std::string head(std::string const& where = {}) const
    {
        auto out = git({ "rev-parse", "HEAD" }, where);
        return out.substr(0, out.find('\n'));
    }

    // A worktree as Loomdeck makes one, made here with plain git: the branch
    // loomdeck/NAME from `base`, beside the repository, its base recorded.
    std::string add_worktree(std::string const& name, std::string const& base = "main") const
    {
        auto path = m_repo + ".worktrees/" + name;
        git({ "worktree", "add", "-q", "-b", "loomdeck/" + name, path, base });
        git({ "config", "branch.loomdeck/" + name + ".loomdeckbase", base });
        return path;
    }

    bool has_branch(std::string const& branch) const
    {
        return run_git_now(m_repo, { "rev-parse", "--verify", "--quiet", "refs/heads/" + branch }).status == 0;
    }

private:
    TempFolder m_folder;
    ScopedEnvironment m_environment;
    std::string m_repo;
};

// Starts an asynchronous operation with a callback and runs the main loop
// until it answers.
template<typename T>
Result<T> await_answer(std::function<void(std::function<void(Result<T>)>)> const& start)
{
    std::optional<Result<T>> answer;
    start([&answer](Result<T> result) { answer.emplace(std::move(result)); });
    bool answered = run_main_loop_until([&answer] { return answer.has_value(); }, std::chrono::seconds(60));
    EXPECT_TRUE(answered) << "no answer within a minute";
    if (!answered)
        return Error { "no answer" };
    return std::move(*answer);
}
