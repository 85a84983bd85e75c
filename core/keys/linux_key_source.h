#pragma once

// The Linux key source: one thread reads every keyboard's evdev device in a
// folder (normally /dev/input) and feeds the recogniser. Devices are opened
// read-only and never grabbed, so every application still gets every key.
// Keyboards plugged in later are picked up through inotify on the folder.
//
// Ownership: LinuxKeySource owns the stop eventfd and the thread; the thread
// owns the inotify fd and the open devices. The destructor stops the thread
// and joins it.

#include "base/glib_ptr.h"
#include "keys/key_source.h"
#include "base/result.h"

#include <filesystem>
#include <memory>
#include <thread>

// Sent when no keyboard in the folder can be opened, which on a desktop
// means the user may not read the input devices.
extern char const* const NO_KEYBOARD_ACCESS_MESSAGE;

class LinuxKeySource final : public KeySource {
public:
    static Result<std::unique_ptr<LinuxKeySource>> start(std::filesystem::path device_folder, KeySourceCallbacks callbacks);
    ~LinuxKeySource() override;

    LinuxKeySource(LinuxKeySource const&) = delete;
    LinuxKeySource& operator=(LinuxKeySource const&) = delete;

private:
    explicit LinuxKeySource(UniqueFd stop_fd);

    UniqueFd m_stop_fd;
    std::thread m_thread;
};
