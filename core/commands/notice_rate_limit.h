#pragma once

// How often one terminal may show a desktop notification. The page notifies
// once per agent turn, but any program in a terminal can ask for a notice
// (OSC 9, OSC 777) as often as it prints, and a page that misbehaves could
// pass each request on: the core keeps each terminal to a short burst, then
// one notice every few seconds.
//
// Main thread only (the command handler): no lock.

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

class NoticeRateLimit {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int BURST = 3;
    static constexpr auto REFILL = std::chrono::seconds(10); // One more notice allowed per REFILL.
    // Terminals remembered at most; those whose allowance is whole again are
    // forgotten, so a flood of made-up terminal ids cannot grow the map.
    static constexpr std::size_t MAX_TERMINALS = 512;

    // Whether `terminal_id` may show a notice at `now`; counts it when so.
    bool allow(std::string const& terminal_id, Clock::time_point now);

    std::size_t terminal_count() const { return m_terminals.size(); }

private:
    struct Allowance {
        double notices = BURST;
        Clock::time_point updated;
    };
    static void refill(Allowance& allowance, Clock::time_point now);
    void forget_rested(Clock::time_point now);

    std::unordered_map<std::string, Allowance> m_terminals;
};

// The error a refused notice gets.
std::string notice_rate_limit_text(std::string const& terminal_id);
