/*
 * Connects a key source to the recogniser and passes what it recognises on to the events handle.
 * The first set_mode stores the handle, then starts the source, then sets the mode, so the
 * callbacks find the handle in place. Until that last step the state is still Off and key events
 * are ignored.
 */
#include "keys/fn_hotkey_monitor.h"

FnHotkeyMonitor::FnHotkeyMonitor(KeySourceStarter start_source, MonotonicClock clock)
    : m_state(std::move(clock))
    , m_start_source(std::move(start_source))
{
}

FnHotkeyMonitor::~FnHotkeyMonitor()
{
    // The source's thread calls back into this object: stop it before any
    // member goes.
    m_source.reset();
}

void FnHotkeyMonitor::set_mode(std::shared_ptr<FnHotkeyEvents> events, std::string_view mode_text)
{
    if (!m_events)
        m_events = std::move(events);
    start_tap_once();
    m_state.set_mode(parse_fn_hotkey_mode(mode_text));
}

void FnHotkeyMonitor::start_tap_once()
{
    if (m_started)
        return;
    m_started = true;
    m_source = m_start_source(KeySourceCallbacks {
        [this](KeyEvent const& event) { hotkey_callback(event); },
        [this](std::string const& message) { report_unavailable(message); },
    });
}

void FnHotkeyMonitor::hotkey_callback(KeyEvent const& event)
{
    // m_events is null when start_tap_once was called before any set_mode.
    m_state.hotkey_callback(event, [this] {
        if (m_events)
            m_events->send_hotkey();
    });
}

void FnHotkeyMonitor::report_unavailable(std::string const& message)
{
    if (m_events)
        m_events->send_error(message);
}
