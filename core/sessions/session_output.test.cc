#include "testing/session_test_fixture.h"

#include <algorithm>
#include <thread>

namespace {

using SessionOutput = SessionFixture;

std::string const FFFD = "\xEF\xBF\xBD";

TEST_F(SessionOutput, EventsCarryIdThenDataInThatOrder)
{
    m_keep_messages = true;
    auto id = create();
    write(id, "echo ready-$((3*3))\n");
    ASSERT_TRUE(wait_for_output(id, "ready-9"));
    ASSERT_FALSE(m_messages.empty());
    EXPECT_TRUE(m_messages.front().starts_with("{\"event\":\"terminal:data\",\"payload\":{\"id\":\"" + id + "\",\"data\":\""))
        << m_messages.front();
}

TEST_F(SessionOutput, EachEventCarriesTheRunningByteCountOfItsSessionAfterItsData)
{
    m_keep_messages = true;
    auto id = create();
    write(id, "printf 'caf\\303\\251-%s\\n' $((6*7))\n");
    ASSERT_TRUE(wait_for_output(id, "caf\xC3\xA9-42"));
    std::uint64_t running = 0;
    for (auto const& message : m_messages) {
        EXPECT_NE(message.find("\",\"offset\":"), std::string::npos) << message;
        auto payload = Json::parse(message)["payload"];
        running += payload["data"].get<std::string>().size();
        EXPECT_EQ(payload["offset"].get<std::uint64_t>(), running);
    }
}

TEST_F(SessionOutput, ACharacterSplitBetweenReadsArrivesIntact)
{
    auto id = create();
    auto go = m_folder / "go";
    // The first byte of "é" is printed alone and the second only once the
    // test has seen the first read delivered, so they are two reads.
    write(id, "printf '%s%s\\303' le ft-; while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done; printf '\\251%s%s\\n' -ri ght\n");
    ASSERT_TRUE(wait_for_output(id, "left-"));
    std::ofstream(go).put('\n');
    ASSERT_TRUE(wait_for_output(id, "-right"));
    EXPECT_NE(m_output[id].find("left-\xC3\xA9-right"), std::string::npos) << m_output[id];
    EXPECT_EQ(m_output[id].find(FFFD), std::string::npos);
}

TEST_F(SessionOutput, InvalidBytesAndAnIncompleteLastCharacterBecomeReplacements)
{
    auto id = create();
    write(id, "printf 'bad-\\377-' ; printf 'tail-\\342\\202'; exit\n");
    ASSERT_TRUE(wait_for_output(id, "tail-" + FFFD));
    EXPECT_NE(m_output[id].find("bad-" + FFFD + "-"), std::string::npos);
}

// Where `output` diverges from the lines 1 to `last` followed by `trailer`,
// or nothing when they are all there in order.
std::optional<std::string> first_divergence(std::string const& output, int last, std::string const& trailer)
{
    std::string expected;
    for (int i = 1; i <= last; ++i)
        expected += std::to_string(i) + "\r\n";
    expected += trailer;
    auto start = output.find("1\r\n2\r\n3\r\n");
    if (start == std::string::npos)
        return "no start in \"" + output.substr(0, 300) + "\"";
    auto mismatch = std::mismatch(expected.begin(), expected.end(), output.begin() + static_cast<long>(start), output.end());
    if (mismatch.first == expected.end())
        return std::nullopt;
    return "at byte " + std::to_string(mismatch.first - expected.begin()) + ": expected \""
        + std::string(mismatch.first, mismatch.first + std::min<long>(40, expected.end() - mismatch.first)) + "\", got \""
        + std::string(mismatch.second, mismatch.second + std::min<long>(40, output.end() - mismatch.second)) + "\"";
}

TEST_F(SessionOutput, AFloodArrivesCompleteAndInOrder)
{
    auto id = create();
    write(id, "seq 1 2000000; echo flood-$((5*5))\n");
    ASSERT_TRUE(wait_for_output(id, "flood-25", 120s));
    EXPECT_EQ(first_divergence(m_output[id], 2000000, "flood-25"), std::nullopt) << "output lost or reordered";
}

// While a session may not deliver, its program must block on the terminal
// rather than the core buffering without bound; afterwards nothing is lost.
enum class Hold { OwnerPaused, MainLoopNotDraining };

class HeldOutput : public SessionFixture, public testing::WithParamInterface<Hold> { };

TEST_P(HeldOutput, StopsTheWriterAndLosesNothing)
{
    auto id = create();
    auto done = m_folder / "done";
    write(id, "echo go-$((2*4))\n");
    ASSERT_TRUE(wait_for_output(id, "go-8"));
    auto before = m_output[id].size();

    write(id, "seq 1 300000; touch '" + done.string() + "'; echo held-$((4*4))\n");
    if (GetParam() == Hold::OwnerPaused) {
        m_state->set_owner_paused(OWNER, true);
        // The condition cannot come true while reading is paused.
        EXPECT_FALSE(wait_for_file(done, 500ms));
        EXPECT_LT(m_output[id].size() - before, 16u * 1024) << "a paused session keeps delivering";
        m_state->set_owner_paused(OWNER, false);
    } else {
        // Without the main loop nothing is delivered; the reader stops at its
        // queue limit and the program blocks in its write.
        auto deadline = std::chrono::steady_clock::now() + 500ms;
        while (std::chrono::steady_clock::now() < deadline && !std::filesystem::exists(done))
            std::this_thread::yield();
        EXPECT_FALSE(std::filesystem::exists(done));
    }
    ASSERT_TRUE(wait_for_output(id, "held-16", 60s));
    EXPECT_EQ(first_divergence(m_output[id], 300000, "held-16"), std::nullopt) << "output lost or reordered";
}

INSTANTIATE_TEST_SUITE_P(Table, HeldOutput, testing::Values(Hold::OwnerPaused, Hold::MainLoopNotDraining));

TEST_F(SessionOutput, AStuckWriterDelaysNoOtherSessionAndLosesNoAcceptedByte)
{
    auto stuck = create();
    auto other = create();
    auto go = m_folder / "go";
    // The stuck program reads nothing until the test creates "go", then
    // counts exactly the bytes it was sent.
    write(stuck, "stty raw -echo; printf 'rea%s\\n' dy; while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done; "
                 "head -c 300000 | wc -c\n");
    ASSERT_TRUE(wait_for_output(stuck, "ready"));

    std::string chunk(100000, 'a');
    for (int i = 0; i < 3; ++i)
        write(stuck, chunk);

    auto started = std::chrono::steady_clock::now();
    write(other, "echo other-$((6*6))\n");
    ASSERT_TRUE(wait_for_output(other, "other-36"));
    RecordProperty("other_session_echo_us",
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count()));

    auto refused = m_state->write_session(stuck, std::string(PtyWriter::MAX_QUEUED_BYTES, 'b'));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "write: input queue full: the program in the terminal is not reading its input");

    std::ofstream(go).put('\n');
    EXPECT_TRUE(wait_for_output(stuck, "300000"));
}

}
