#include "desktop/desktop_appearance.h"
#include "desktop/desktop_notifier.h"
#include "desktop/window_shell.h"
#include "app/application_id.h"
#include "desktop/hardware_acceleration.h"
#include "desktop/portal_key_grabber.h"
#include "desktop/x11_key_grabber.h"
#include "keys/portal_shortcuts.h"
#include "base/glib_ptr.h"
#include "base/log.h"
#include "bridge/bridge_access.h"

#include <csignal>
#include <cstdlib>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#    include <gdk/gdkx.h>
#endif
#include <webkit2/webkit2.h>

namespace {

constexpr int initial_width = 1400;
constexpr int initial_height = 900;
constexpr int minimum_width = 1100;
constexpr int minimum_height = 700;
constexpr int button_inset = 12;

// Small round buttons in the top-left corner, drawn over the page's top bar.
constexpr char const* window_css = R"css(
.loomdeck-window-buttons button {
    min-width: 12px; min-height: 12px; padding: 0; margin: 0 4px 0 0;
    border-radius: 50%; border: none; box-shadow: none; background-image: none;
}
.loomdeck-window-buttons button.close { background-color: #ff5f57; }
.loomdeck-window-buttons button.minimize { background-color: #febc2e; }
.loomdeck-window-buttons button.maximize { background-color: #28c840; }
.loomdeck-window-buttons button:hover { opacity: 0.8; }
.loomdeck-empty-titlebar { min-height: 0; padding: 0; margin: 0; border: none; box-shadow: none; background: none; }
)css";

std::string_view environment_text(char const* name)
{
    char const* value = std::getenv(name);
    return value ? value : "";
}

// X11 grabs in an X session; the desktop portal in a Wayland session, where
// X11 grabs would only see the keys typed into other X11 windows.
Result<std::unique_ptr<KeyGrabber>> open_session_key_grabber()
{
    SessionEnvironment environment { environment_text("DISPLAY"), environment_text("WAYLAND_DISPLAY"),
        environment_text("XDG_SESSION_TYPE") };
    if (choose_shortcut_backend(environment) == ShortcutBackend::X11Grabs)
        return open_x11_key_grabber();
    return open_portal_key_grabber();
}

bool is_external_scheme(char const* uri)
{
    GCharPtr scheme(g_uri_parse_scheme(uri));
    if (!scheme)
        return false;
    std::string_view text = scheme.get();
    return text == "http" || text == "https" || text == "mailto" || text == "tel";
}

void open_externally(char const* uri)
{
    GError* raw_error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &raw_error)) {
        GErrorPtr error(raw_error);
        g_warning("cannot open %s: %s", uri, error->message);
    }
}

// Serves the embedded page under desktop_page_scheme. `data` is the
// context's own copy of the asset table.
void serve_page_asset(WebKitURISchemeRequest* request, gpointer data)
{
    auto const& assets = *static_cast<AssetTable const*>(data);
    auto served = assets.serve(webkit_uri_scheme_request_get_path(request));
    if (!served) {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, served.error().text.c_str()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    auto* body = new std::string(std::move(served->body));
    auto size = static_cast<gint64>(body->size());
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
        [](gpointer text) { delete static_cast<std::string*>(text); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    webkit_uri_scheme_request_finish(request, stream, size, served->content_type.c_str());
    g_object_unref(stream);
}

// Registers the page's scheme once per process on the default context, which
// then owns its copy of the asset table.
void register_page_scheme(WebKitWebContext* context, AssetTable const& assets)
{
    webkit_web_context_register_uri_scheme(context, desktop_page_scheme, serve_page_asset, new AssetTable(assets),
        [](gpointer table) { delete static_cast<AssetTable*>(table); });
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, desktop_page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, desktop_page_scheme);
}

class GtkWindowShell final : public WindowShell {
public:
    explicit GtkWindowShell(WindowOptions const& options)
        : m_page_url(desktop_page_url)
    {
        auto* context = webkit_web_context_get_default();
        register_page_scheme(context, options.assets);
        if (options.automation) {
            webkit_web_context_set_automation_allowed(context, TRUE);
            g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
        }

        m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_widget_set_name(GTK_WIDGET(m_window), "main");
        gtk_window_set_title(m_window, "Loomdeck");
        gtk_window_set_default_size(m_window, initial_width, initial_height);
        GdkGeometry hints {};
        hints.min_width = minimum_width;
        hints.min_height = minimum_height;
        gtk_window_set_geometry_hints(m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);

        // An empty title bar widget switches the window to client-side
        // decoration without a visible bar: the page reaches the top edge
        // and the window still has its resize borders.
        GtkWidget* empty_titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_size_request(empty_titlebar, -1, 0);
        gtk_style_context_add_class(gtk_widget_get_style_context(empty_titlebar), "loomdeck-empty-titlebar");
        gtk_window_set_titlebar(m_window, empty_titlebar);

        auto* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, window_css, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);

        auto* content = webkit_user_content_manager_new();
        // The token reaches the page in-process, never on a command line or
        // in a URL that could end up in a log. The window is one page
        // instance for the life of the process: a page reloaded after its
        // web process died presents the same instance and gets its
        // terminals back.
        GCharPtr instance(g_uuid_string_random());
        auto script_text = bridge_token_script(options.token, options.bridge_port, instance.get());
        auto* script = webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        // The desktop's screen reader turns on the terminals' accessible
        // mode at start, where the page's own setting is still off.
        if (desktop_screen_reader_enabled()) {
            auto* reader = webkit_user_script_new("window.__LOOMDECK_DESKTOP_SCREEN_READER__ = true;",
                WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, reader);
            webkit_user_script_unref(reader);
        }
        // A view that WebKitWebDriver may drive says so at construction.
        m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
            content, "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
        g_object_unref(content);
        auto* settings = webkit_web_view_get_settings(m_view);
        // The inspector reads everything the page holds, the bridge token
        // included: only a window under WebKitWebDriver has it.
        webkit_settings_set_enable_developer_extras(settings, options.automation ? TRUE : FALSE);
        webkit_settings_set_enable_media_stream(settings, TRUE);
        // Under WebKitWebDriver there is no microphone: WebKit's stand-in
        // devices let the tests see the page get one through the same
        // permission path.
        if (options.automation)
            webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
        webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
        apply_hardware_acceleration(settings, options.hardware_acceleration);
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(m_view, "permission-request", G_CALLBACK(on_permission_request), this);
        g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
        g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
        // The page (or WebKitWebDriver ending its session) closing the view
        // closes the window, which ends the application. The page is going
        // already: nothing is asked of it first.
        g_signal_connect(m_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
            static_cast<GtkWindowShell*>(self)->m_page_saved = true;
            static_cast<GtkWindowShell*>(self)->close();
        }), this);

        auto* overlay = gtk_overlay_new();
        gtk_widget_set_size_request(overlay, minimum_width, minimum_height);
        gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(m_view));
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), make_buttons());
        // The window's title ("Loomdeck") is not drawn over the page: the
        // page's own top bar centres its "+ Terminal" button there. The title
        // stays the window's name for the window manager and task switchers.
        gtk_container_add(GTK_CONTAINER(m_window), overlay);

        g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
        g_signal_connect(m_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
            // GTK frees the window now: nothing may touch it after this.
            static_cast<GtkWindowShell*>(self)->m_window = nullptr;
            // Closing the window ends the application.
            std::raise(SIGTERM);
        }), this);
        gtk_widget_show_all(GTK_WIDGET(m_window));
        webkit_web_view_load_uri(m_view, m_page_url.c_str());
    }

    ~GtkWindowShell() override
    {
        if (m_window)
            gtk_widget_destroy(GTK_WIDGET(m_window));
    }

    void start_drag() override
    {
        auto* display = gtk_widget_get_display(GTK_WIDGET(m_window));
        auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(m_window, 1, x, y, GDK_CURRENT_TIME);
    }

    void toggle_maximized() override
    {
        if (gtk_window_is_maximized(m_window))
            gtk_window_unmaximize(m_window);
        else
            gtk_window_maximize(m_window);
    }

    void minimize() override { gtk_window_iconify(m_window); }

    void present() override
    {
        // The request comes from another process, so no event of ours gives
        // it a time. Window managers refuse to raise a window for a request
        // without one (focus-stealing prevention); on X11 the server's
        // current time is the honest stand-in.
        guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
        auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window));
        if (gdk_window && GDK_IS_X11_WINDOW(gdk_window))
            time = gdk_x11_get_server_time(gdk_window);
#endif
        gtk_window_present_with_time(m_window, time);
    }
    void close() override
    {
        if (m_window)
            gtk_window_close(m_window);
    }

    void set_primary_selection(std::string const& text) override
    {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), text.data(), static_cast<gint>(text.size()));
    }

    Result<KeyGrabber*> key_grabber() override
    {
        if (!m_key_grabber) {
            auto opened = open_session_key_grabber();
            if (!opened)
                return opened.release_error();
            m_key_grabber = std::move(*opened);
        }
        return m_key_grabber.get();
    }

    // Spelled out: Xlib defines Status as a macro.
    Result<Empty> notify_terminal(std::string const& terminal_id, std::string const& title, std::string const& body) override
    {
        if (!m_notifier) {
            auto created = DesktopNotifier::create([this](std::string const& activated_id) {
                gtk_window_present(m_window);
                if (m_notice_activated)
                    m_notice_activated(activated_id);
            });
            if (!created)
                return created.release_error();
            m_notifier = std::move(*created);
        }
        m_notifier->notify(terminal_id, title, body);
        return ok();
    }

    void on_terminal_notice_activated(std::function<void(std::string const& terminal_id)> observer) override
    {
        m_notice_activated = std::move(observer);
    }

private:
    GtkWidget* make_buttons()
    {
        auto* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_style_context_add_class(gtk_widget_get_style_context(box), "loomdeck-window-buttons");
        gtk_widget_set_halign(box, GTK_ALIGN_START);
        gtk_widget_set_valign(box, GTK_ALIGN_START);
        gtk_widget_set_margin_start(box, button_inset);
        gtk_widget_set_margin_top(box, button_inset);
        struct ButtonSpec {
            char const* style;
            char const* tooltip;
            void (*action)(GtkButton*, gpointer);
        };
        ButtonSpec const buttons[] = {
            { "close", "Close", +[](GtkButton*, gpointer self) { static_cast<GtkWindowShell*>(self)->close(); } },
            { "minimize", "Minimise", +[](GtkButton*, gpointer self) { static_cast<GtkWindowShell*>(self)->minimize(); } },
            { "maximize", "Maximise", +[](GtkButton*, gpointer self) { static_cast<GtkWindowShell*>(self)->toggle_maximized(); } },
        };
        for (auto const& entry : buttons) {
            auto* button = gtk_button_new();
            gtk_widget_set_name(button, entry.style);
            gtk_style_context_add_class(gtk_widget_get_style_context(button), entry.style);
            gtk_widget_set_tooltip_text(button, entry.tooltip);
            gtk_widget_set_size_request(button, 12, 12);
            gtk_widget_set_can_focus(button, FALSE);
            g_signal_connect(button, "clicked", G_CALLBACK(entry.action), this);
            gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
        }
        return box;
    }

    bool is_own_page(char const* uri) const { return uri && std::string_view(uri).starts_with(m_page_url); }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        auto* self = static_cast<GtkWindowShell*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        bool new_context = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        guint modifiers = webkit_navigation_action_get_modifiers(action);
        bool ctrl_or_shift = modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
        if (!new_context && !ctrl_or_shift && self->is_own_page(uri)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Links meant for a new browsing context, or clicked with Ctrl or
        // Shift, open in the user's default handler. The view itself never
        // leaves the page.
        bool user_link = new_context || ctrl_or_shift
            || webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
        if (user_link && is_external_scheme(uri))
            open_externally(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // Closing the window first lets the page save the canvas and the
    // terminals' screens (they are only saved while output arrives
    // otherwise); the window closes when the page is done, or after
    // save_before_close_ms whatever it does.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<GtkWindowShell*>(data);
        if (self->m_page_saved)
            return FALSE;
        if (self->m_save_deadline.is_active())
            return TRUE; // Already waiting for the page.
        self->m_save_deadline = SourceId(g_timeout_add(save_before_close_ms, +[](gpointer data) -> gboolean {
            auto* shell = static_cast<GtkWindowShell*>(data);
            log_line("the page did not finish saving in time; closing");
            shell->m_save_deadline.forget();
            shell->close_after_save();
            return G_SOURCE_REMOVE;
        }, self));
        static constexpr char body[] = "if (window.__LOOMDECK_BEFORE_QUIT__) await window.__LOOMDECK_BEFORE_QUIT__();";
        webkit_web_view_call_async_javascript_function(self->m_view, body, -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject*, GAsyncResult* result, gpointer data) {
                auto* shell = static_cast<GtkWindowShell*>(data);
                GError* error = nullptr;
                if (auto* value = webkit_web_view_call_async_javascript_function_finish(shell->m_view, result, &error))
                    g_object_unref(value);
                if (error) {
                    log_line(std::string("saving before close failed: ") + error->message);
                    g_error_free(error);
                }
                shell->close_after_save();
            },
            self);
        return TRUE;
    }

    void close_after_save()
    {
        if (m_page_saved)
            return;
        m_page_saved = true;
        m_save_deadline.reset();
        close();
    }

    // A dead web process leaves a blank view; loading the page again brings
    // the terminals back (their sessions wait in the core). A page that
    // keeps crashing is not reloaded forever.
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
    {
        auto* self = static_cast<GtkWindowShell*>(data);
        auto now = g_get_monotonic_time();
        if (now - self->m_reload_window_start > reload_window_us) {
            self->m_reload_window_start = now;
            self->m_reloads_in_window = 0;
        }
        char const* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
            : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API               ? "was ended"
                                                                            : "crashed";
        if (++self->m_reloads_in_window > max_reloads_per_window) {
            log_line(std::string("web process ") + why + "; not reloading: it failed too often");
            return;
        }
        log_line(std::string("web process ") + why + "; reloading the page");
        webkit_web_view_load_uri(self->m_view, self->m_page_url.c_str());
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
    {
        auto* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "Loomdeck");
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // The driver's one browsing context is our window's view.
        g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
            return static_cast<GtkWindowShell*>(self)->m_view;
        }), data);
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer)
    {
        auto* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (is_external_scheme(uri))
            open_externally(uri);
        return nullptr;
    }

    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data)
    {
        auto* self = static_cast<GtkWindowShell*>(data);
        // The microphone is granted to our own page only, never to content
        // from elsewhere; the camera and screen capture are never granted.
        // The request names no origin: the view never leaves our page (see
        // on_decide_policy), and a frame from elsewhere inside it would need
        // a microphone permission policy that the page never gives.
        auto* media = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ? WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request) : nullptr;
        if (media && webkit_user_media_permission_is_for_audio_device(media)
            && !webkit_user_media_permission_is_for_video_device(media)
            && !webkit_user_media_permission_is_for_display_device(media)
            && self->is_own_page(webkit_web_view_get_uri(view))) {
            webkit_permission_request_allow(request);
            return TRUE;
        }
        webkit_permission_request_deny(request);
        return TRUE;
    }

    static constexpr gint64 reload_window_us = 60 * G_USEC_PER_SEC;
    static constexpr int max_reloads_per_window = 5;

    std::string m_page_url;
    gint64 m_reload_window_start = 0;
    int m_reloads_in_window = 0;
    static constexpr guint save_before_close_ms = 3000;
    bool m_page_saved = false;
    SourceId m_save_deadline;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    std::unique_ptr<KeyGrabber> m_key_grabber;
    // Before the view, so that its first page already sees the desktop's
    // light or dark preference.
    std::unique_ptr<DesktopAppearance> m_appearance = DesktopAppearance::follow_desktop(gtk_dark_preference_follower());
    std::function<void(std::string const&)> m_notice_activated;
    std::unique_ptr<DesktopNotifier> m_notifier; // Made at the first notice: it registers on the session bus.
};

}

Result<Empty> initialize_desktop()
{
    // The window's class (X11) and application id (Wayland) then name the
    // desktop entry, so docks and task switchers show its name and icon.
    g_set_prgname(application_id);
    if (!gtk_init_check(nullptr, nullptr))
        return Error { "cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)" };
    return ok();
}

Result<std::unique_ptr<WindowShell>> WindowShell::create(WindowOptions options)
{
    if (options.automation && !g_getenv("WEBKIT_INSPECTOR_SERVER"))
        return Error { "--automation is for WebKitWebDriver, which starts tessaloom with WEBKIT_INSPECTOR_SERVER set" };
    return std::unique_ptr<WindowShell>(new GtkWindowShell(options));
}
