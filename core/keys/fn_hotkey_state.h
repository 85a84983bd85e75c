#pragma once

// What the Fn-key monitor recognises, and the recogniser itself. Pure logic:
// it sees only the type, key code and Fn flag of each keyboard event and asks
// an injected monotonic clock for the time, so it runs the same under a test
// as under the key source thread.
//
// Ownership: one FnHotkeyState per monitor. Its one mutex guards the mode and
// the Fn history; the command thread (set_mode) and the key source thread
// (hotkey_callback) both take it around every read and write.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

enum class FnHotkeyMode { Off, Fn, FnSpace };

// Trims Unicode white space, lower-cases, then maps "fn" to Fn, "fn_space",
// "fn+space" and "fn + space" to FnSpace, and everything else to Off.
FnHotkeyMode parse_fn_hotkey_mode(std::string_view text);

// Keyboard events are described with the values of the Quartz event stream,
// the stream the trigger was first designed around; the Linux key source
// translates into them.
constexpr std::uint32_t KEY_DOWN_EVENT_TYPE = 10;
constexpr std::uint32_t FLAGS_CHANGED_EVENT_TYPE = 12;
constexpr std::uint64_t FN_FLAG_MASK = 0x800000;
constexpr std::int64_t FN_KEY_CODE = 63;
constexpr std::int64_t GLOBE_KEY_CODE = 179;
constexpr std::int64_t SPACE_KEY_CODE = 49;
// Fn bounces: two Fn transitions closer than this count as one.
constexpr std::chrono::milliseconds FN_DEBOUNCE { 60 };

struct KeyEvent {
    std::uint32_t type = 0;
    std::int64_t key_code = 0;
    bool fn_held = false;
};

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

class FnHotkeyState {
public:
    explicit FnHotkeyState(MonotonicClock clock = [] { return std::chrono::steady_clock::now(); });

    // Every mode change, also to the same mode, forgets the Fn history.
    void set_mode(FnHotkeyMode mode);
    FnHotkeyMode mode() const;

    // The recogniser. Calls `send_hotkey` with the lock held when `event`
    // completes the chosen trigger; the callee must not block.
    void hotkey_callback(KeyEvent const& event, std::function<void()> const& send_hotkey);

private:
    bool is_fn_trigger(KeyEvent const& event);

    MonotonicClock m_clock;
    mutable std::mutex m_mutex;
    FnHotkeyMode m_mode = FnHotkeyMode::Off;
    // Fn as of the last accepted transition, and when that was.
    bool m_fn_pressed = false;
    std::optional<std::chrono::steady_clock::time_point> m_last_transition;
};
