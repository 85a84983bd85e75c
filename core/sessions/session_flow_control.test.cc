// Output flow control through the registry on real terminals: a session
// whose owner acknowledges parsed output holds at the high mark, other
// sessions carry on meanwhile, and acknowledgements resume it.

#include "testing/session_test_fixture.h"

namespace {

class SessionFlowControl : public SessionFixture {
protected:
    std::string create_acknowledged()
    {
        auto id = m_state->create_session(OWNER, std::string("/bin/sh"), std::nullopt, OutputPacing::Acknowledged);
        EXPECT_TRUE(id) << (id ? "" : id.error().text);
        if (!id)
            return {};
        m_created.push_back(*id);
        return *id;
    }

    AckWindow window_of(std::string const& id) { return m_state->ack_window_of(id).value_or(AckWindow()); }

    // What a page does: acknowledge everything received so far. The output is
    // valid UTF-8 text, so its byte count is its end offset.
    void acknowledge_all(std::string const& id) { m_state->acknowledge_output(id, m_output[id].size()); }
};

TEST_F(SessionFlowControl, EveryChunkCarriesTheEndOffsetOfItsBytes)
{
    m_keep_messages = true;
    auto id = create();
    // Box drawing and accents: offsets count bytes, not characters.
    write(id, "printf '\\342\\224\\202caf\\303\\251 %s\\n' done-$((2*4))\n");
    ASSERT_TRUE(wait_for_output(id, "done-8"));
    std::uint64_t total = 0;
    for (auto const& message : m_messages) {
        auto payload = Json::parse(message)["payload"];
        total += payload["data"].get<std::string>().size();
        ASSERT_TRUE(payload.contains("offset")) << message;
        EXPECT_EQ(payload["offset"].get<std::uint64_t>(), total) << message;
    }
    EXPECT_TRUE(m_messages.back().ends_with(",\"offset\":" + std::to_string(total) + "}}")) << "offset follows data";
}

TEST_F(SessionFlowControl, AnUnacknowledgedFloodHoldsWhileAnotherSessionEchoes)
{
    auto flood = create_acknowledged();
    auto other = create();
    write(flood, "yes 'a flood line of a hundred characters, as a runaway command prints it, over and over: x'\n");
    ASSERT_TRUE(run_main_loop_until([&] { return window_of(flood).is_holding(); }, 20s)) << "the flood never held";
    ASSERT_TRUE(run_main_loop_until([&] { return m_output[flood].size() == window_of(flood).sent_offset(); }, 5s));
    auto held_at = m_output[flood].size();
    EXPECT_GE(held_at, AckWindow::HIGH_BYTES);
    EXPECT_LT(held_at, AckWindow::HIGH_BYTES + PtyReader::READ_BYTES) << "read on past the high mark";

    // The other session answers while the flood is held, and the flood
    // stays where it was meanwhile.
    write(other, "echo other-$((6*7))\n");
    ASSERT_TRUE(wait_for_output(other, "other-42"));
    EXPECT_TRUE(window_of(flood).is_holding());
    EXPECT_EQ(m_output[flood].size(), held_at);

    // Above the low mark it keeps holding; at it, it resumes.
    m_state->acknowledge_output(flood, held_at - AckWindow::LOW_BYTES - 1);
    EXPECT_TRUE(window_of(flood).is_holding());
    m_state->acknowledge_output(flood, held_at - AckWindow::LOW_BYTES);
    ASSERT_TRUE(run_main_loop_until([&] { return m_output[flood].size() > held_at; }, 20s)) << "acknowledging did not resume";

    // Ctrl-C while the page keeps acknowledging: the prompt comes back.
    write(flood, "\x03");
    write(flood, "echo stopped-$((5*5))\n");
    ASSERT_TRUE(run_main_loop_until(
        [&] {
            acknowledge_all(flood);
            return m_output[flood].find("stopped-25", m_output[flood].size() > 4096 ? m_output[flood].size() - 4096 : 0)
                != std::string::npos;
        },
        20s));
}

TEST_F(SessionFlowControl, OnePagesFloodsStayWithinItsWindowTogetherWhileAnIdleTerminalEchoes)
{
    std::vector<std::string> floods;
    for (int i = 0; i < 3; ++i)
        floods.push_back(create_acknowledged());
    auto idle = create_acknowledged();
    for (auto const& flood : floods)
        write(flood, "yes 'a flood line of a hundred characters, as a runaway command prints it, over and over: x'\n");
    auto unacknowledged = [&](std::vector<std::string> const& ids) {
        std::uint64_t total = 0;
        for (auto const& id : ids)
            total += window_of(id).unacknowledged_bytes();
        return total;
    };
    auto whole_page = floods;
    whole_page.push_back(idle);
    // Nothing more is read once the page's window is full; each flood stays
    // below its own high mark, so the page's window is what holds them.
    ASSERT_TRUE(run_main_loop_until([&] { return unacknowledged(whole_page) >= AckWindow::PAGE_BYTES; }, 20s))
        << "the floods never filled the page's window";
    run_main_loop_until([] { return false; }, 300ms);
    auto held_at = unacknowledged(floods);
    EXPECT_LE(unacknowledged(whole_page), AckWindow::PAGE_BYTES + whole_page.size() * AckWindow::SMALL_BYTES);
    for (auto const& flood : floods)
        EXPECT_LT(window_of(flood).unacknowledged_bytes(), AckWindow::HIGH_BYTES);

    write(idle, "echo idle-$((6*7))\n");
    ASSERT_TRUE(wait_for_output(idle, "idle-42")) << "an idle terminal's echo waited for the floods";
    EXPECT_EQ(unacknowledged(floods), held_at) << "the floods read on while the page was full";

    // Parsing one flood makes room again.
    auto output_at_hold = m_output[floods[0]].size() + m_output[floods[1]].size() + m_output[floods[2]].size();
    acknowledge_all(floods.back());
    ASSERT_TRUE(run_main_loop_until(
        [&] { return m_output[floods[0]].size() + m_output[floods[1]].size() + m_output[floods[2]].size() > output_at_hold; }, 20s))
        << "acknowledging did not resume the page's floods";
    for (auto const& flood : floods)
        write(flood, "\x03");
}

TEST_F(SessionFlowControl, AHoldEndsWhenTheSessionIsNoLongerPacedByAcknowledgements)
{
    auto flood = create_acknowledged();
    auto done = m_folder / "done";
    write(flood, "head -c 3000000 /dev/zero | tr '\\0' z; touch '" + done.string() + "'\n");
    ASSERT_TRUE(run_main_loop_until([&] { return window_of(flood).is_holding(); }, 20s));
    EXPECT_FALSE(std::filesystem::exists(done));
    m_state->set_output_pacing(flood, OutputPacing::SocketQueue);
    EXPECT_TRUE(wait_for_file(done, 30s)) << "the program stayed blocked";
}

}
