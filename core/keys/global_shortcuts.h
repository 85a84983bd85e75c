#pragma once

// Global shortcuts the page registers by the text the user typed. Each key
// action on a registered combination gives one "Pressed" and one "Released"
// event, whatever the keyboard's auto-repeat does while the key is held.
//
// The grabbing itself is the platform's (X11 key grabs in the desktop
// window); this class keeps the registrations and turns key actions into
// events, so it is tested without a display.

#include "keys/accelerator.h"
#include "base/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Grabs key combinations system-wide and reports their key actions.
class KeyGrabber {
public:
    using Action = std::function<void(bool pressed)>;
    virtual ~KeyGrabber() = default;
    // The error text says why the combination cannot be had, for example
    // because another program holds it.
    virtual Status grab(Accelerator const& accelerator, Action on_action) = 0;
    virtual void ungrab(Accelerator const& accelerator) = 0;
};

struct ShortcutEvent {
    std::string shortcut; // the text as registered
    std::uint64_t id = 0;
    char const* state = ""; // "Pressed" or "Released"
};

class GlobalShortcuts {
public:
    using Listener = std::function<void(ShortcutEvent const&)>;

    // Gives the grabber at the first registration that needs one, or why
    // there is none; it is asked again at later registrations until it
    // gives one. The grabber must outlive this registry.
    using GrabberSource = std::function<Result<KeyGrabber*>()>;

    GlobalShortcuts(GrabberSource grabber_source, Listener listener);
    ~GlobalShortcuts();
    GlobalShortcuts(GlobalShortcuts const&) = delete;
    GlobalShortcuts& operator=(GlobalShortcuts const&) = delete;

    Status register_shortcut(std::string const& text);
    Status unregister_shortcut(std::string const& text);
    bool is_registered(std::string const& text) const;

private:
    struct Entry {
        std::string text;
        Accelerator accelerator;
        std::uint64_t id = 0;
        bool held = false;
    };

    void key_action(std::uint64_t id, bool pressed);

    GrabberSource m_grabber_source;
    KeyGrabber* m_grabber = nullptr;
    Listener m_listener;
    std::vector<Entry> m_entries;
    std::uint64_t m_next_id = 1;
    // Grab callbacks hold this flag weakly, so an action reported after the
    // registry is gone does nothing.
    std::shared_ptr<GlobalShortcuts*> m_self;
};
