/*
 * Keeps the list of registered shortcuts and turns the grabber's key actions into listener events.
 * register_shortcut parses the text, rejects duplicates, fetches the grabber if there is none yet
 * and grabs the keys; the grab's callback then leads back to key_action by id. An entry is added
 * only after its grab succeeded, so a refused registration leaves the list unchanged.
 */
#include "keys/global_shortcuts.h"

#include <algorithm>

GlobalShortcuts::GlobalShortcuts(GrabberSource grabber_source, Listener listener)
    : m_grabber_source(std::move(grabber_source))
    , m_listener(std::move(listener))
    , m_self(std::make_shared<GlobalShortcuts*>(this))
{
}

GlobalShortcuts::~GlobalShortcuts()
{
    if (m_grabber) {
        for (auto const& entry : m_entries)
            m_grabber->ungrab(entry.accelerator);
    }
}

Status GlobalShortcuts::register_shortcut(std::string const& text)
{
    auto accelerator = parse_accelerator(text);
    if (!accelerator)
        return accelerator.release_error();
    // The same text and another spelling of the same keys get different errors: after "Ctrl+K",
    // "CommandOrControl+k" is refused with a mention of "Ctrl+K".
    for (auto const& entry : m_entries) {
        if (entry.text == text)
            return Error { "Shortcut \"" + text + "\" is already registered" };
        if (entry.accelerator == *accelerator)
            return Error { "Shortcut \"" + text + "\" is already registered as \"" + entry.text + "\"" };
    }
    if (!m_grabber) {
        auto grabber = m_grabber_source();
        if (!grabber)
            return Error { "Cannot register shortcut \"" + text + "\": " + grabber.error().text };
        m_grabber = *grabber;
    }
    // An id is used up even when the grab fails and is not given out again, so a late action for a
    // removed shortcut cannot reach a newer entry.
    auto id = m_next_id++;
    std::weak_ptr<GlobalShortcuts*> self = m_self;
    auto grabbed = m_grabber->grab(*accelerator, [self, id](bool pressed) {
        if (auto alive = self.lock())
            (*alive)->key_action(id, pressed);
    });
    if (!grabbed)
        return Error { "Cannot register shortcut \"" + text + "\": " + grabbed.error().text };
    m_entries.push_back({ text, std::move(*accelerator), id });
    return ok();
}

Status GlobalShortcuts::unregister_shortcut(std::string const& text)
{
    auto entry = std::ranges::find(m_entries, text, &Entry::text);
    if (entry == m_entries.end())
        return Error { "Shortcut \"" + text + "\" is not registered" };
    if (m_grabber)
        m_grabber->ungrab(entry->accelerator);
    m_entries.erase(entry);
    return ok();
}

bool GlobalShortcuts::is_registered(std::string const& text) const
{
    return std::ranges::find(m_entries, text, &Entry::text) != m_entries.end();
}

void GlobalShortcuts::key_action(std::uint64_t id, bool pressed)
{
    auto entry = std::ranges::find(m_entries, id, &Entry::id);
    if (entry == m_entries.end())
        return;
    // Auto-repeat sends more presses while the key is held; a release
    // without a press comes from a key that was down before the grab.
    if (entry->held == pressed)
        return;
    // Recorded before the listener runs. The event takes its own copy of the text, and the entry
    // is not touched after the call.
    entry->held = pressed;
    m_listener({ entry->text, entry->id, pressed ? "Pressed" : "Released" });
}
