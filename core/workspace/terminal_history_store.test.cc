/*
 * Checks the history store against real files: where the file lies and who may read it, a save and
 * load round trip, removal, and the refusals on both the saving and the loading side. Several
 * tests go around the save function and write the file directly, because damaged or oversized
 * contents have to reach the loader as they are.
 */
#include "workspace/terminal_history_store.h"
#include "workspace/canvas_state_store.h"
#include "testing/temp_folder.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace {

class TerminalHistoryStore : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees a history that another one
    // saved.
    TempFolder m_folder { TempFolder::Home::Inside };
};

TEST_F(TerminalHistoryStore, LivesBesideTheCanvasDocumentOutOfTheProjectListAndTheOwnersAlone)
{
    auto canvas = canvas_state_path("/p");
    auto history = terminal_history_path("/p");
    ASSERT_TRUE(canvas && history);
    EXPECT_EQ(std::filesystem::path(*history).parent_path(), std::filesystem::path(*canvas).parent_path());
    EXPECT_EQ(std::filesystem::path(*history).stem(), std::filesystem::path(*canvas).stem());
    EXPECT_FALSE(is_state_file_name(std::filesystem::path(*history).filename().string()));

    ASSERT_TRUE(save_terminal_history("/p", "{\"windows\":{}}"));
    struct stat status { };
    ASSERT_EQ(::stat(history->c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    auto projects = list_saved_projects();
    ASSERT_TRUE(projects);
    EXPECT_TRUE(projects->projects.empty() && projects->skipped.empty()) << "a history file counted as a saved project";
}

TEST_F(TerminalHistoryStore, SavesLoadsAndRemovesWithAnEmptyHistory)
{
    auto loaded = load_terminal_history("/p");
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->has_value()) << "a project never saved has no history";

    // Mixes JSON escapes with a raw three-byte character, so a store that parsed or re-encoded the
    // text would fail the comparison below.
    std::string const text = "{\"windows\":{\"w\":\"\\u001b[1mbold\\u001b[0m \xE2\x94\x80\"}}";
    ASSERT_TRUE(save_terminal_history("/p", text));
    loaded = load_terminal_history("/p");
    ASSERT_TRUE(loaded && loaded->has_value());
    EXPECT_EQ(**loaded, text);

    ASSERT_TRUE(save_terminal_history("/p", ""));
    EXPECT_FALSE(std::filesystem::exists(*terminal_history_path("/p")));
    EXPECT_TRUE(save_terminal_history("/p", "")) << "removing what is not there is no error";
}

TEST_F(TerminalHistoryStore, RefusesAnOversizedSaveAndKeepsThePreviousOne)
{
    ASSERT_TRUE(save_terminal_history("/p", "kept"));
    // One byte over the limit is refused before the path is even worked out, which is why the
    // earlier file survives.
    auto saved = save_terminal_history("/p", std::string(MAX_TERMINAL_HISTORY_BYTES + 1, 'x'));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text, "Terminal history too large to save (more than 67108864 bytes)");
    EXPECT_EQ(**load_terminal_history("/p"), "kept");
}

TEST_F(TerminalHistoryStore, DamagedBytesLoadAsReplacementCharacters)
{
    // Neither 0xFF nor 0xFE can begin a UTF-8 character, so each is a damaged sequence of its own
    // and two replacement characters are expected.
    write_file(*terminal_history_path("/p"), std::string("ok \xFF\xFE end"));
    auto loaded = load_terminal_history("/p");
    ASSERT_TRUE(loaded && loaded->has_value()) << (loaded ? "" : loaded.error().text);
    EXPECT_EQ(**loaded, "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
}

TEST_F(TerminalHistoryStore, AHistoryTooLargeToReadOrToRepairFailsWithoutReadingIt)
{
    auto path = *terminal_history_path("/p");
    std::string const refused = "Terminal history is not a regular file of at most 67108864 bytes";
    struct LoadCase {
        char const* what;
        std::function<void()> make;
        std::string error;
    };
    // The first two cases must stop at the file checks. The last one is within the read limit, at
    // 25165824 bytes, and fails only once the repaired size is known, so it expects a different
    // error.
    LoadCase const cases[] = {
        // Sparse: no room on the disk, hundreds of megabytes in memory.
        { "a 300 MB file", [&] {
             write_file(path, "{}");
             std::filesystem::resize_file(path, 300'000'000);
         },
            refused },
        { "a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, refused },
        // Each damaged byte would become three: 72 MiB.
        { "24 MiB of damaged bytes", [&] { write_file(path, std::string(24 << 20, '\xFF')); },
            "Terminal history is damaged: repaired, it would be larger than 67108864 bytes" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.what);
        // The cases share one path, and mkfifo fails if anything is already there, so the file of
        // the case before has to go first.
        std::filesystem::remove(path);
        test.make();
        auto loaded = load_terminal_history("/p");
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().text, test.error);
    }
}

}
