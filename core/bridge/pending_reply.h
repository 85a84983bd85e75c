#pragma once

// The one reply that a command with an id is owed. Most handlers answer at
// once by returning their result; a deferred handler keeps the reply and
// answers later (the command line's requests wait for the page). A reply
// dropped unanswered answers with an error, so a caller is never left
// waiting for a reply that cannot come. Move-only; main thread only.

#include "base/json.h"
#include "base/result.h"

#include <functional>
#include <utility>

class PendingReply {
public:
    using Send = std::function<void(Result<Json>)>;

    explicit PendingReply(Send send)
        : m_send(std::move(send))
    {
    }
    PendingReply(PendingReply&& other) noexcept
        : m_send(std::exchange(other.m_send, nullptr))
    {
    }
    PendingReply& operator=(PendingReply&& other) noexcept
    {
        if (this != &other) {
            drop();
            m_send = std::exchange(other.m_send, nullptr);
        }
        return *this;
    }
    PendingReply(PendingReply const&) = delete;
    PendingReply& operator=(PendingReply const&) = delete;
    ~PendingReply() { drop(); }

    // Sends the reply; later calls, and calls on a moved-from reply, do nothing.
    void answer(Result<Json> result)
    {
        if (auto send = std::exchange(m_send, nullptr))
            send(std::move(result));
    }

    // True until answered or moved from.
    bool is_owed() const { return m_send != nullptr; }

private:
    void drop() { answer(Error { "the command ended without an answer" }); }

    Send m_send;
};
