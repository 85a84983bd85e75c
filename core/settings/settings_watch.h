#pragma once

// Watches the settings file's folder on the main loop and says when the file
// may have changed: written by Loomdeck, by `tessaloom ctl settings set`, or
// by an editor. The folder, not the file, is watched, because a save renames
// a new file over the old one.

#include "base/glib_ptr.h"
#include "base/result.h"

#include <functional>
#include <gio/gio.h>
#include <memory>
#include <string>

class SettingsWatch {
public:
    // Creates the folder (owner only) when it is missing, so that a file
    // made later is seen. `changed` runs on the main loop, perhaps more than
    // once for one save.
    static Result<std::unique_ptr<SettingsWatch>> create(std::string const& settings_path, std::function<void()> changed);
    ~SettingsWatch();
    SettingsWatch(SettingsWatch const&) = delete;
    SettingsWatch& operator=(SettingsWatch const&) = delete;

private:
    SettingsWatch(std::string name, std::function<void()> changed);
    static void on_event(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer self);

    std::string m_name; // The file's name in the folder.
    std::function<void()> m_changed;
    GObjectPtr<GFileMonitor> m_monitor;
    gulong m_handler = 0;
};
