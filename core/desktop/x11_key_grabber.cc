#include "desktop/x11_key_grabber.h"
#include "base/glib_ptr.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <cstdlib>
#include <glib-unix.h>
#include <map>

// Xlib names a type of its own Status; ours is the one used below.
#undef Status

namespace {

// Caps Lock and Num Lock change the state of every key event; a grab is made
// once for each combination of them so that the shortcut works with either.
unsigned const lock_variants[] = { 0, LockMask, Mod2Mask, LockMask | Mod2Mask };
unsigned const relevant_modifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Xlib reports a refused grab (BadAccess) through the process-wide error
// handler, after the fact. Errors of our connection are collected while a
// request is checked; anything else goes to the handler that was installed
// (GTK's, when GTK talks X11).
Display* checked_display = nullptr;
int checked_error = 0;
XErrorHandler previous_handler = nullptr;

int collect_error(Display* display, XErrorEvent* event)
{
    if (display == checked_display) {
        if (!checked_error)
            checked_error = event->error_code;
        return 0;
    }
    return previous_handler ? previous_handler(display, event) : 0;
}

class X11KeyGrabber final : public KeyGrabber {
public:
    explicit X11KeyGrabber(Display* display)
        : m_display(display)
        , m_root(DefaultRootWindow(display))
    {
        // Held keys then repeat as presses without the fake releases between
        // them, so one key action is one press and one release.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(m_display, True, &supported);
        m_watch = SourceId(g_unix_fd_add(ConnectionNumber(m_display), G_IO_IN, on_readable, this));
    }

    ~X11KeyGrabber() override
    {
        m_watch.reset();
        XCloseDisplay(m_display);
    }

    Status grab(Accelerator const& accelerator, Action on_action) override
    {
        auto keysym = XStringToKeysym(accelerator.key.c_str());
        if (keysym == NoSymbol)
            return Error { "the key " + accelerator.key + " is unknown to X" };
        auto keycode = XKeysymToKeycode(m_display, keysym);
        if (keycode == 0)
            return Error { "the keyboard has no key " + accelerator.key };
        auto modifiers = x_modifiers(accelerator.modifiers);

        checked_display = m_display;
        checked_error = 0;
        previous_handler = XSetErrorHandler(collect_error);
        for (auto variant : lock_variants)
            XGrabKey(m_display, keycode, modifiers | variant, m_root, False, GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        int error = checked_error;
        if (error) {
            for (auto variant : lock_variants)
                XUngrabKey(m_display, keycode, modifiers | variant, m_root);
            XSync(m_display, False);
        }
        XSetErrorHandler(previous_handler);
        checked_display = nullptr;
        // XSync may have queued events that the watch will not see as new
        // input on the socket.
        schedule_drain();
        if (error == BadAccess)
            return Error { "another program has already grabbed this key combination" };
        if (error) {
            char text[256] = {};
            XGetErrorText(m_display, error, text, sizeof text);
            return Error { std::string("the X server refused the key grab: ") + text };
        }
        m_grabs[{ keycode, modifiers }] = std::move(on_action);
        return ok();
    }

    void ungrab(Accelerator const& accelerator) override
    {
        auto keycode = XKeysymToKeycode(m_display, XStringToKeysym(accelerator.key.c_str()));
        auto modifiers = x_modifiers(accelerator.modifiers);
        if (!m_grabs.erase({ keycode, modifiers }))
            return;
        for (auto variant : lock_variants)
            XUngrabKey(m_display, keycode, modifiers | variant, m_root);
        XFlush(m_display);
    }

private:
    using GrabKey = std::pair<unsigned, unsigned>; // key code, X modifier mask

    static unsigned x_modifiers(unsigned modifiers)
    {
        unsigned mask = 0;
        if (modifiers & Accelerator::Shift)
            mask |= ShiftMask;
        if (modifiers & Accelerator::Control)
            mask |= ControlMask;
        if (modifiers & Accelerator::Alt)
            mask |= Mod1Mask;
        if (modifiers & Accelerator::Super)
            mask |= Mod4Mask;
        return mask;
    }

    static gboolean on_readable(gint, GIOCondition, gpointer data)
    {
        static_cast<X11KeyGrabber*>(data)->drain();
        return G_SOURCE_CONTINUE;
    }

    void schedule_drain()
    {
        if (m_drain.is_active())
            return;
        m_drain = SourceId(g_idle_add(
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<X11KeyGrabber*>(data);
                self->m_drain.forget();
                self->drain();
                return G_SOURCE_REMOVE;
            },
            this));
    }

    void drain()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == KeyPress)
                key_pressed(event.xkey);
            else if (event.type == KeyRelease)
                key_released(event.xkey);
        }
    }

    void key_pressed(XKeyEvent const& event)
    {
        auto grab = m_grabs.find({ event.keycode, event.state & relevant_modifiers });
        if (grab == m_grabs.end())
            return;
        m_down[event.keycode] = grab->first;
        // Copied: the page may unregister the shortcut in answer.
        auto action = grab->second;
        action(true);
    }

    void key_released(XKeyEvent const& event)
    {
        // The modifiers may already be up when the key itself is released,
        // so the release belongs to whichever grab the press matched.
        auto down = m_down.find(event.keycode);
        if (down == m_down.end())
            return;
        auto key = down->second;
        m_down.erase(down);
        auto grab = m_grabs.find(key);
        if (grab == m_grabs.end())
            return;
        auto action = grab->second;
        action(false);
    }

    Display* m_display;
    Window m_root;
    std::map<GrabKey, Action> m_grabs;
    std::map<unsigned, GrabKey> m_down;
    SourceId m_watch;
    SourceId m_drain;
};

}

Result<std::unique_ptr<KeyGrabber>> open_x11_key_grabber()
{
    char const* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return Error { "global shortcuts through X11 need an X display, and DISPLAY is not set" };
    Display* display = XOpenDisplay(name);
    if (!display)
        return Error { std::string("cannot open the X11 display ") + name };
    return std::unique_ptr<KeyGrabber>(new X11KeyGrabber(display));
}
