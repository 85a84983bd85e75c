/*
 * Keeps an allowance for each terminal id as a fraction of notices and tops it up from the time
 * passed whenever it is looked at, so no timer runs. A request finds or makes the terminal's
 * entry, refills it, then spends one whole notice or is refused.
 */
#include "commands/notice_rate_limit.h"

#include <algorithm>
#include <iterator>

void NoticeRateLimit::refill(Allowance& allowance, Clock::time_point now)
{
    if (now <= allowance.updated)
        return;
    std::chrono::duration<double> elapsed = now - allowance.updated;
    std::chrono::duration<double> refill = REFILL;
    // Five seconds, half of REFILL, add 0.5; the cap keeps a long rest from saving up more than
    // BURST.
    allowance.notices = std::min<double>(BURST, allowance.notices + elapsed / refill);
    allowance.updated = now;
}

void NoticeRateLimit::forget_rested(Clock::time_point now)
{
    for (auto entry = m_terminals.begin(); entry != m_terminals.end();) {
        refill(entry->second, now);
        // A whole allowance is what a new entry starts with, so forgetting one changes no later
        // answer.
        entry = entry->second.notices >= BURST ? m_terminals.erase(entry) : std::next(entry);
    }
}

bool NoticeRateLimit::allow(std::string const& terminal_id, Clock::time_point now)
{
    auto found = m_terminals.find(terminal_id);
    if (found == m_terminals.end()) {
        if (m_terminals.size() >= MAX_TERMINALS)
            forget_rested(now);
        // Still full, every terminal in it notifying: a new one waits rather
        // than pushing out a busy one, whose allowance would start afresh.
        if (m_terminals.size() >= MAX_TERMINALS)
            return false;
        found = m_terminals.emplace(terminal_id, Allowance { BURST, now }).first;
    }
    auto& allowance = found->second;
    refill(allowance, now);
    // A refusal costs nothing: at 0.9 the terminal still waits one second, however often it asks.
    if (allowance.notices < 1)
        return false;
    allowance.notices -= 1;
    return true;
}

std::string notice_rate_limit_text(std::string const& terminal_id)
{
    return "too many notifications from terminal " + terminal_id + ": at most "
        + std::to_string(NoticeRateLimit::BURST) + " at once, then one every "
        + std::to_string(std::chrono::seconds(NoticeRateLimit::REFILL).count()) + " s";
}
