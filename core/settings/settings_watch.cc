/*
 * Turns GIO's reports about the settings file's folder into calls of one callback. create splits
 * the path at its last slash, makes the folder and monitors it; on_event compares the base names
 * in each report with the name kept from the path. The signal handler holds a plain pointer to the
 * watch, so the destructor must disconnect it before the object goes.
 */
#include "settings/settings_watch.h"

#include <cerrno>

SettingsWatch::SettingsWatch(std::string name, std::function<void()> changed)
    : m_name(std::move(name))
    , m_changed(std::move(changed))
{
}

Result<std::unique_ptr<SettingsWatch>> SettingsWatch::create(std::string const& settings_path, std::function<void()> changed)
{
    auto slash = settings_path.rfind('/');
    if (slash == std::string::npos)
        return Error { "the settings path " + settings_path + " has no folder" };
    auto folder = settings_path.substr(0, slash);
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return Error { "cannot create " + folder + ": " + Error::from_os_error(errno).text };

    // The constructor is private, so make_unique cannot call it.
    std::unique_ptr<SettingsWatch> watch(new SettingsWatch(settings_path.substr(slash + 1), std::move(changed)));
    GObjectPtr<GFile> file(g_file_new_for_path(folder.c_str()));
    GError* raw_error = nullptr;
    // Moves reported as such: a save's rename then names the settings file
    // as its destination rather than arriving as a deletion and a creation.
    watch->m_monitor.reset(g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!watch->m_monitor)
        return Error { "cannot watch " + folder + ": " + (error ? error->message : "unknown error") };
    watch->m_handler = g_signal_connect(watch->m_monitor.get(), "changed", G_CALLBACK(on_event), watch.get());
    return watch;
}

SettingsWatch::~SettingsWatch()
{
    // Empty when create could not get a monitor and drops the half-made watch.
    if (m_monitor) {
        g_signal_handler_disconnect(m_monitor.get(), m_handler);
        g_file_monitor_cancel(m_monitor.get());
    }
}

void SettingsWatch::on_event(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer self)
{
    auto* watch = static_cast<SettingsWatch*>(self);
    // An edit in place names the file first, a rename onto it names it second, and a report about
    // one file has null for the other.
    auto names_the_file = [watch](GFile* candidate) {
        if (!candidate)
            return false;
        GCharPtr name(g_file_get_basename(candidate));
        return name && watch->m_name == name.get();
    };
    if (names_the_file(file) || names_the_file(other))
        watch->m_changed();
}
