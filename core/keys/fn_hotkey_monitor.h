#pragma once

// The Fn-key monitor: the mode setter behind set_fn_hotkey_mode, and the key
// source thread that feeds the recogniser, started once by the first mode
// change.
//
// Ownership: the monitor owns its FnHotkeyState and the key source. The
// events handle and the started flag are written by the first set_mode,
// before the source's thread exists, and only read afterwards. Destroying the
// monitor stops and joins the source's thread first.

#include "keys/fn_hotkey_state.h"
#include "keys/key_source.h"

#include <memory>
#include <string>
#include <string_view>

// Where the monitor's events go. Called from the key source thread; must
// not block.
class FnHotkeyEvents {
public:
    virtual ~FnHotkeyEvents() = default;
    // "fn-hotkey": the chosen trigger was recognised.
    virtual void send_hotkey() = 0;
    // "fn-hotkey-error": the keyboard stream cannot be watched.
    virtual void send_error(std::string const& message) = 0;
};

// Starts the key source thread with the monitor's callbacks; null when the
// thread could not be started.
using KeySourceStarter = std::function<std::unique_ptr<KeySource>(KeySourceCallbacks)>;

class FnHotkeyMonitor {
public:
    explicit FnHotkeyMonitor(KeySourceStarter start_source, MonotonicClock clock = [] { return std::chrono::steady_clock::now(); });
    ~FnHotkeyMonitor();

    FnHotkeyMonitor(FnHotkeyMonitor const&) = delete;
    FnHotkeyMonitor& operator=(FnHotkeyMonitor const&) = delete;

    // Keeps the first `events` it is given, starts the key source once, then
    // sets the mode parsed from `mode_text`. Command thread only.
    void set_mode(std::shared_ptr<FnHotkeyEvents> events, std::string_view mode_text);
    // Starts the key source unless it was started before, also when that
    // first start failed. Command thread only.
    void start_tap_once();
    // The recogniser's entry, for every event the key source delivers.
    void hotkey_callback(KeyEvent const& event);

    FnHotkeyMode mode() const { return m_state.mode(); }

private:
    void report_unavailable(std::string const& message);

    FnHotkeyState m_state;
    KeySourceStarter m_start_source;
    std::shared_ptr<FnHotkeyEvents> m_events;
    bool m_started = false;
    std::unique_ptr<KeySource> m_source;
};
