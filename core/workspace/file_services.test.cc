/*
 * Checks the file services against real files, links, a FIFO, devices and /proc, so the expected
 * error texts and numbers are those of Linux. The listing tests fill a folder and compare names,
 * order, sizes, paths and ages; the reading tests run tables of cases, mostly through both
 * readers. The last two tests change state of the whole process, HOME and the working folder,
 * which other tests in the same process also see.
 */
#include "workspace/file_services.h"

#include "testing/temp_folder.h"
#include "base/glib_ptr.h"

#include <dirent.h>
#include <unistd.h>

namespace {

// googletest builds a new fixture object for each test, so every test has its own TempFolder,
// while the cases of a table inside one test share it.
class FileServicesTest : public testing::Test {
protected:
    TempFolder m_folder { TempFolder::Home::Inside };

    // The path comes back without a trailing slash; the tests append "/name" to it and compare the
    // result with the paths of entries.
    std::string make_folder(std::string const& name)
    {
        std::string path = m_folder / name;
        std::filesystem::create_directory(path);
        return path;
    }
};

std::vector<std::string> names_of(std::vector<FileEntry> const& entries)
{
    std::vector<std::string> names;
    for (auto const& entry : entries)
        names.push_back(entry.name);
    return names;
}

// The order in which the operating system yields the entries of `folder`.
std::vector<std::string> raw_listing_order(std::string const& folder)
{
    // Asks the system directly instead of using for_each_dir_entry, so the expected order does not
    // come from the code under test.
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (dirent* item = ::readdir(dir)) {
        std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

}

TEST_F(FileServicesTest, ListDirPutsFoldersFirstThenSortsByUnicodeLowerCase)
{
    auto folder = make_folder("project");
    // The literals are split because a hex escape takes in every hex digit that follows: "\x84"
    // and "1" written together would be one longer escape.
    for (auto name : { "b.txt", "A.txt", "\xC3\x84" "1", "\xC3\xA4" "0" }) // "Ä1", "ä0"
        write_file(folder + "/" + name, "x");
    // The dot has a lower code than the letters, so ".git" comes first. "alpha" before "Zeta"
    // shows that case is ignored, as plain byte order would put the capital first.
    for (auto name : { "Zeta", "alpha", ".git" })
        std::filesystem::create_directory(folder + "/" + name);

    auto entries = list_dir(folder);
    ASSERT_TRUE(entries) << entries.error().text;
    // Lower-casing only ASCII would put "Ä1" before "ä0".
    EXPECT_EQ(names_of(*entries),
        (std::vector<std::string> { ".git", "alpha", "Zeta", "A.txt", "b.txt", "\xC3\xA4" "0", "\xC3\x84" "1" }));
}

TEST_F(FileServicesTest, ListDirKeepsTheListingOrderOfNamesEqualInLowerCase)
{
    auto folder = make_folder("docs");
    // All four names have the key "readme", so only the stability of the sort decides their order.
    for (auto name : { "readme", "README", "ReadMe", "Readme" })
        write_file(folder + "/" + name, "");

    auto entries = list_dir(folder);
    ASSERT_TRUE(entries) << entries.error().text;
    // The order is up to the file system and cannot be written down here. The comparison holds
    // because the folder does not change between the two listings.
    EXPECT_EQ(names_of(*entries), raw_listing_order(folder));
}

TEST_F(FileServicesTest, ListDirDescribesEachEntryWithoutFollowingLinks)
{
    auto folder = make_folder("kinds");
    write_file(folder + "/file.txt", "12345");
    std::filesystem::create_directory(folder + "/sub");
    write_file(folder + "/sub/inside", "abc");
    std::filesystem::create_symlink(folder + "/sub", folder + "/link-to-folder");
    // The link itself exists, so it must be listed and not be mistaken for an entry that vanished.
    std::filesystem::create_symlink("missing-target", folder + "/dangling");
    // The byte 0xFF never occurs in UTF-8, yet Linux file systems commonly accept it in a name. It
    // must come back as U+FFFD in both name and path.
    write_file(folder + "/bad\xFF.txt", "");

    struct Expected {
        std::string name;
        bool is_dir;
        std::uint64_t size;
    };
    // The rows stand in the order of the listing, since the loop pairs them by index: the one real
    // folder, then the rest by lower-cased name. A folder's size is given as 0 whatever the system
    // reports, and a link's is the length of its target text, 14 for "missing-target".
    Expected const expected[] = {
        { "sub", true, 0 },
        { "bad\xEF\xBF\xBD.txt", false, 0 },
        { "dangling", false, std::string("missing-target").size() },
        { "file.txt", false, 5 },
        { "link-to-folder", false, (folder + "/sub").size() },
    };
    auto entries = list_dir(folder);
    ASSERT_TRUE(entries) << entries.error().text;
    // Stops the test on a difference in number, because the loop below indexes `expected` by the
    // number of entries.
    ASSERT_EQ(entries->size(), std::size(expected));
    for (std::size_t i = 0; i < entries->size(); ++i) {
        auto const& entry = (*entries)[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.path, folder + "/" + expected[i].name);
        EXPECT_EQ(entry.is_dir, expected[i].is_dir);
        EXPECT_EQ(entry.size, expected[i].size);
    }
}

TEST_F(FileServicesTest, ListDirJoinsThePathExactlyAsRequested)
{
    auto folder = make_folder("join");
    write_file(folder + "/x", "");
    struct JoinCase {
        std::string requested;
        std::string expected;
    };
    // The requested text is kept as it is and a slash is added only where none ends it, so "//"
    // and "/." survive into the path of the entry.
    JoinCase const cases[] = {
        { folder, folder + "/x" },
        { folder + "/", folder + "/x" },
        { folder + "//", folder + "//x" },
        { folder + "/.", folder + "/./x" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.requested);
        auto entries = list_dir(test.requested);
        ASSERT_TRUE(entries) << entries.error().text;
        ASSERT_EQ(entries->size(), 1u);
        EXPECT_EQ(entries->front().path, test.expected);
    }
}

TEST_F(FileServicesTest, ListDirGivesModifiedAsAnAgeInSeconds)
{
    auto folder = make_folder("times");
    // Taken before the listing, so the entry dated 60 seconds earlier is at least 60 seconds old
    // when it is looked at.
    time_t start = ::time(nullptr);
    write_file(folder + "/minute-old", "");
    set_modification_time(folder + "/minute-old", start - 60);
    write_file(folder + "/future", "");
    // An hour ahead is far more than the test takes, so the age is still negative at the listing
    // and must be answered as 0.
    set_modification_time(folder + "/future", start + 3600);

    auto entries = list_dir(folder);
    // Read after the listing, so it covers the time the listing took. On a slow run of 3 seconds
    // the upper bound below grows from 61 to 64.
    time_t elapsed = ::time(nullptr) - start;
    ASSERT_TRUE(entries) << entries.error().text;
    ASSERT_EQ(names_of(*entries), (std::vector<std::string> { "future", "minute-old" }));
    EXPECT_EQ((*entries)[0].modified, 0u);
    EXPECT_GE((*entries)[1].modified, 60u);
    EXPECT_LE((*entries)[1].modified, 61u + static_cast<std::uint64_t>(elapsed));
}

TEST_F(FileServicesTest, ListDirAnswersAnEmptyListOrTheSystemError)
{
    auto empty = make_folder("empty");
    write_file(m_folder / "plain.txt", "x");

    auto listed = list_dir(empty);
    ASSERT_TRUE(listed) << listed.error().text;
    EXPECT_TRUE(listed->empty());

    struct ErrorCase {
        std::string path;
        std::string error;
    };
    // A regular file is refused by the system's own folder check, and an empty path is an error
    // rather than another way to name the working folder.
    ErrorCase const cases[] = {
        { m_folder / "missing", "No such file or directory (os error 2)" },
        { m_folder / "plain.txt", "Not a directory (os error 20)" },
        { "", "No such file or directory (os error 2)" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.path);
        auto entries = list_dir(test.path);
        ASSERT_FALSE(entries);
        EXPECT_EQ(entries.error().text, test.error);
    }
}

namespace {

enum class Reader { Text, Base64 };

// An empty `error` means the read must succeed and give `expected`; otherwise only the error text
// is compared. The defaults let a row leave out the trailing members.
struct ReadCase {
    char const* behaviour;
    Reader reader;
    std::string content;
    std::optional<std::uint64_t> max_bytes;
    std::string expected;
    std::string error = {};
    // When set, the file is this many zero bytes, made without writing them.
    std::uint64_t sparse_size = 0;
};

Result<std::string> read_with(Reader reader, std::string const& path, std::optional<std::uint64_t> max_bytes)
{
    return reader == Reader::Text ? read_file_text(path, max_bytes) : read_file_base64(path, max_bytes);
}

}

TEST_F(FileServicesTest, ReadersApplyTheSizeLimitAndDecode)
{
    std::string const two_million(2'000'000, 'a');
    // A limit of 0 is a real limit, while nullopt selects the reader's default. The pairs around a
    // limit show that it is inclusive: 2,000,000 bytes are read, 2,000,001 are not. In the U+FFFD
    // row 0xFF and 0xFE are replaced one by one, but the cut-off sequence 0xE2 0x82 as a whole.
    // The bytes FB FF BF split into the six-bit values 62, 63, 62, 63, hence "+/+/", and 60 bytes
    // make 80 characters, more than the 76 at which MIME output breaks its lines.
    ReadCase const cases[] = {
        { "an empty file fits a zero limit", Reader::Text, "", 0, "" },
        { "one byte exceeds a zero limit", Reader::Text, "x", 0, "", "File too large to preview (1 bytes)." },
        { "exactly the default limit is read", Reader::Text, two_million, std::nullopt, two_million },
        { "one byte more than the default fails", Reader::Text, two_million + "a", std::nullopt, "",
            "File too large to preview (2000001 bytes)." },
        { "invalid UTF-8 becomes U+FFFD", Reader::Text, "ok\xFF\xFE end\xE2\x82", std::nullopt,
            "ok\xEF\xBF\xBD\xEF\xBF\xBD end\xEF\xBF\xBD" },
        { "an empty file encodes as nothing", Reader::Base64, "", std::nullopt, "" },
        { "three bytes need no padding", Reader::Base64, "Man", std::nullopt, "TWFu" },
        { "two bytes get one pad", Reader::Base64, "Ma", std::nullopt, "TWE=" },
        { "one byte gets two pads", Reader::Base64, "M", std::nullopt, "TQ==" },
        { "the standard alphabet's last two letters", Reader::Base64, "\xFB\xFF\xBF", std::nullopt, "+/+/" },
        { "more than a line of output has no line break", Reader::Base64, std::string(60, '\0'), std::nullopt,
            std::string(80, 'A') },
        { "a given limit applies to Base64", Reader::Base64, "abc", 2, "", "File too large to preview (3 bytes)." },
        { "the Base64 default is 25,000,000 bytes", Reader::Base64, "", std::nullopt, "",
            "File too large to preview (25000001 bytes).", 25'000'001 },
        { "the size is checked before anything is read", Reader::Text, "", 1'000'000'000'000, "",
            "File too large to preview (2000000000000 bytes).", 2'000'000'000'000 },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.behaviour);
        std::string path = m_folder / "file";
        // The cases share one file name, so each relies on this write replacing all that the case
        // before it left.
        write_file(path, test.content);
        // Growing the file this way leaves a hole that takes no data blocks where the file system
        // supports sparse files, so even the case of 2,000,000,000,000 bytes needs no such disk
        // space.
        if (test.sparse_size)
            std::filesystem::resize_file(path, test.sparse_size);
        auto read = read_with(test.reader, path, test.max_bytes);
        if (test.error.empty()) {
            ASSERT_TRUE(read) << read.error().text;
            EXPECT_EQ(*read, test.expected);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().text, test.error);
        }
    }
}

TEST_F(FileServicesTest, ReadersRefuseFoldersAndReportMissingFiles)
{
    auto folder = make_folder("folder");
    // The readers follow links, unlike the listing: this one is refused as the folder it leads to,
    // and the dangling one fails just like a missing path.
    std::filesystem::create_directory_symlink(folder, m_folder / "link-to-folder");
    std::filesystem::create_symlink(m_folder / "nowhere", m_folder / "dangling");

    struct PathCase {
        std::string path;
        std::string error;
    };
    PathCase const cases[] = {
        { folder, "Path is a directory" },
        { m_folder / "link-to-folder", "Path is a directory" },
        { m_folder / "missing", "No such file or directory (os error 2)" },
        { m_folder / "dangling", "No such file or directory (os error 2)" },
    };
    // These failures come before any decoding, so both readers must answer the same text.
    for (auto reader : { Reader::Text, Reader::Base64 }) {
        for (auto const& test : cases) {
            SCOPED_TRACE(test.path);
            auto read = read_with(reader, test.path, std::nullopt);
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().text, test.error);
        }
    }
}

TEST_F(FileServicesTest, ReadersTakeOnlyRegularFilesAndStopPastTheLimit)
{
    // A FIFO without a writer would block an ordinary open; /dev/zero never
    // ends; files under /proc claim a size of 0 but hold more.
    auto fifo = m_folder / "fifo";
    // Without the FIFO its row would test a missing path instead, so the test stops here if it
    // cannot be made.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Hides the ReadCase declared above for the rest of this test. It has no expected content,
    // because the text of /proc/self/status differs between runs; a successful read only has to be
    // non-empty.
    struct ReadCase {
        std::string path;
        std::optional<std::uint64_t> max_bytes;
        std::string error; // Empty: the read succeeds.
    };
    // Devices and the FIFO are refused by type, before size or limit matter. The /proc file passes
    // the size check with its 0, even under a limit of 0, and is caught by the extra byte: with a
    // limit of 10, the read stops at 11 bytes. Without a given limit it fits easily in either
    // default.
    ReadCase const cases[] = {
        { "/dev/zero", 10, "Path is not a regular file" },
        { "/dev/null", std::nullopt, "Path is not a regular file" },
        { fifo, std::nullopt, "Path is not a regular file" },
        { "/proc/self/status", 0, "File too large to preview (more than 0 bytes)." },
        { "/proc/self/status", 10, "File too large to preview (more than 10 bytes)." },
        { "/proc/self/status", std::nullopt, "" },
    };
    for (auto reader : { Reader::Text, Reader::Base64 }) {
        for (auto const& test : cases) {
            SCOPED_TRACE(test.path + " " + std::to_string(test.max_bytes.value_or(0)));
            auto read = read_with(reader, test.path, test.max_bytes);
            if (test.error.empty()) {
                ASSERT_TRUE(read) << read.error().text;
                EXPECT_FALSE(read->empty());
            } else {
                ASSERT_FALSE(read);
                EXPECT_EQ(read.error().text, test.error);
            }
        }
    }
}

TEST_F(FileServicesTest, AnEntryThatVanishedSinceTheListingIsLeftOut)
{
    auto folder = make_folder("listed");
    write_file(folder + "/kept", "x");
    UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A name that was never created stands for one deleted after the listing, a moment that could
    // not be hit reliably through list_dir.
    auto gone = read_folder_entry(folder_fd.get(), folder, "deleted-meanwhile");
    // Two layers are checked: the call succeeds, and the optional inside it is empty.
    ASSERT_TRUE(gone) << gone.error().text;
    EXPECT_FALSE(gone->has_value());
    auto kept = read_folder_entry(folder_fd.get(), folder, "kept");
    ASSERT_TRUE(kept && kept->has_value());
    EXPECT_EQ((*kept)->path, folder + "/kept");
    EXPECT_EQ((*kept)->size, 1u);
    // Any other failure still fails the listing.
    auto too_long = read_folder_entry(folder_fd.get(), folder, std::string(300, 'n').c_str());
    // Linux file systems commonly allow 255 bytes in a name, so 300 fail with an error other than
    // ENOENT, the only one that counts as a vanished entry.
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().text, "File name too long (os error 36)");
}

TEST_F(FileServicesTest, DefaultRootIsHomeOrElseTheWorkingFolder)
{
    ScopedEnvironment home;
    auto working_folder = std::filesystem::current_path().string();
    struct HomeCase {
        char const* behaviour;
        std::optional<std::string> home;
        std::string expected;
    };
    // An empty HOME still counts as set; the working folder is answered only when HOME is missing
    // or is not valid UTF-8.
    HomeCase const cases[] = {
        { "HOME is answered unchanged", "/some/where/", "/some/where/" },
        { "an empty HOME is answered as it is", "", "" },
        { "without HOME the working folder", std::nullopt, working_folder },
        { "a HOME that is not UTF-8 is not usable", "/home/\xFF", working_folder },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.behaviour);
        home.assign("HOME", test.home);
        auto root = default_root();
        ASSERT_TRUE(root) << root.error().text;
        EXPECT_EQ(*root, test.expected);
    }
}

TEST_F(FileServicesTest, DefaultRootFailsWhenTheWorkingFolderIsGone)
{
    ScopedEnvironment home;
    // With a usable HOME, default_root would answer it and never ask for the working folder.
    home.unset("HOME");
    // Must be asked before the folder is removed, as afterwards the process has no working path to
    // return to.
    auto previous = std::filesystem::current_path();
    auto doomed = make_folder("doomed");
    ASSERT_EQ(::chdir(doomed.c_str()), 0);
    // Linux lets a process remove the empty folder it stands in; getcwd then fails with ENOENT,
    // the error expected below.
    std::filesystem::remove(doomed);

    auto root = default_root();
    // Goes back before the assertions, since a failed ASSERT leaves the test at once and later
    // tests would run in a removed folder.
    std::filesystem::current_path(previous);
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().text, "No such file or directory (os error 2)");
}
