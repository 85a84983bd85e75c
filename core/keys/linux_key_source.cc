/*
 * Runs a thread that polls a stop eventfd, an inotify watch and every open keyboard, and passes
 * translated key events to the callbacks. The starting side only creates the eventfd and the
 * thread, and later writes to the eventfd and joins. Everything else, including the open devices
 * and the Fn state, is touched by the thread alone and needs no lock. Callbacks therefore run on
 * that thread, and a slow one delays the reading of further keys.
 */
#include "keys/linux_key_source.h"
#include "keys/linux_key_map.h"
#include "base/log.h"

#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <cstring>
#include <map>
#include <system_error>
#include <vector>

char const* const NO_KEYBOARD_ACCESS_MESSAGE = "Failed to register Fn hotkey. Grant read access to the input devices "
                                               "in /dev/input, for example by adding your user to the input group, "
                                               "then log in again and restart Loomdeck.";

namespace {

struct LibevdevFree {
    void operator()(libevdev* device) const { libevdev_free(device); }
};

// One open keyboard. The libevdev handle borrows the fd, so it is declared
// after it and freed first.
struct Keyboard {
    UniqueFd fd;
    std::unique_ptr<libevdev, LibevdevFree> device;
    bool fn_down = false;
};

// Lets "event0" through and keeps out other entries such as "mice" or "by-id", as well as "." and
// "..".
bool is_event_node(std::string_view name)
{
    return name.starts_with("event");
}

// A device counts as a keyboard when it can type a space or has an Fn key:
// some laptops report Fn from a separate hotkey device.
bool is_keyboard(libevdev const* device)
{
    return libevdev_has_event_type(device, EV_KEY)
        && (libevdev_has_event_code(device, EV_KEY, KEY_SPACE) || libevdev_has_event_code(device, EV_KEY, KEY_FN));
}

class KeyboardWatcher {
public:
    KeyboardWatcher(std::filesystem::path folder, int stop_fd, KeySourceCallbacks callbacks)
        : m_folder(std::move(folder))
        , m_stop_fd(stop_fd)
        , m_callbacks(std::move(callbacks))
    {
    }

    // Returns when no keyboard was found, when a stop is requested or when poll fails. The check
    // for an empty set is made only after the first scan: if the last keyboard is unplugged later,
    // the loop goes on and waits for another.
    void run()
    {
        // Watch before the first scan, so a keyboard that appears between the
        // two is not missed.
        watch_folder();
        scan_folder();
        if (m_keyboards.empty()) {
            // The log gets the last open error, while the user gets the remedy. Devices that open
            // but are no keyboards leave no error, so the bracketed part can be missing.
            log_line("fn hotkey: no keyboard could be opened in " + m_folder.string()
                + (m_last_open_error.empty() ? "" : " (" + m_last_open_error + ")"));
            m_callbacks.on_unavailable(NO_KEYBOARD_ACCESS_MESSAGE);
            return;
        }
        while (wait_and_read()) { }
    }

private:
    void watch_folder()
    {
        // Non-blocking, because read_folder_changes reads until nothing is left and would
        // otherwise hang on its last read.
        m_inotify_fd = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!m_inotify_fd.is_valid()
            || ::inotify_add_watch(m_inotify_fd.get(), m_folder.c_str(),
                   IN_CREATE | IN_ATTRIB | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM)
                < 0) {
            // Keyboards present now still work; only hot-plugging is lost. A
            // missing folder is reported by the scan that follows.
            if (errno != ENOENT)
                log_line(Error::from_errno("fn hotkey: watch " + m_folder.string()).text);
            m_inotify_fd.reset();
        }
    }

    void scan_folder()
    {
        DIR* folder = ::opendir(m_folder.c_str());
        if (!folder) {
            m_last_open_error = Error::from_errno("open " + m_folder.string()).text;
            return;
        }
        while (dirent* entry = ::readdir(folder))
            open_keyboard(entry->d_name);
        ::closedir(folder);
    }

    void open_keyboard(std::string const& name)
    {
        // One node can be offered several times, by the scan, its creation and a change of
        // attributes; a name already open is skipped.
        if (!is_event_node(name) || m_keyboards.contains(name))
            return;
        auto path = (m_folder / name).string();
        // Non-blocking so that read_keyboard can drain the device until -EAGAIN without stalling
        // the other keyboards.
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd.is_valid()) {
            m_last_open_error = Error::from_errno(path).text;
            return;
        }
        libevdev* device = nullptr;
        // libevdev returns a negative errno instead of setting errno, hence the -rc below.
        if (int rc = libevdev_new_from_fd(fd.get(), &device); rc < 0) {
            m_last_open_error = Error::from_errno(path, -rc).text;
            return;
        }
        // Moving the descriptor keeps its number, so the libevdev handle stays valid. A device
        // that is no keyboard is freed and closed when this local goes out of scope.
        Keyboard keyboard { std::move(fd), std::unique_ptr<libevdev, LibevdevFree>(device) };
        if (is_keyboard(device))
            m_keyboards.emplace(name, std::move(keyboard));
    }

    void close_keyboard(std::string const& name)
    {
        auto found = m_keyboards.find(name);
        if (found == m_keyboards.end())
            return;
        // Taken before the erase, which discards this keyboard's fn_down.
        bool fn_was_held = is_fn_held();
        m_keyboards.erase(found);
        // A keyboard unplugged with Fn down must not leave Fn held forever.
        if (fn_was_held && !is_fn_held())
            m_callbacks.on_key(KeyEvent { FLAGS_CHANGED_EVENT_TYPE, FN_KEY_CODE, false });
    }

    // Fn counts as held while at least one keyboard has it down, so releasing it on one keyboard
    // doesn't clear the flag if another still holds it.
    bool is_fn_held() const
    {
        for (auto const& [name, keyboard] : m_keyboards)
            if (keyboard.fn_down)
                return true;
        return false;
    }

    // One round of waiting; false once the thread is asked to stop.
    bool wait_and_read()
    {
        // Rebuilt each round, as keyboards come and go. The first two slots are fixed, so the
        // keyboard in names[i] is at fds[i + 2].
        std::vector<pollfd> fds { { m_stop_fd, POLLIN, 0 }, { m_inotify_fd.get(), POLLIN, 0 } };
        std::vector<std::string> names;
        for (auto const& [name, keyboard] : m_keyboards) {
            fds.push_back({ keyboard.fd.get(), POLLIN, 0 });
            names.push_back(name);
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                return true;
            log_line(Error::from_errno("fn hotkey: poll").text);
            return false;
        }
        // Checked before any keyboard is read, so no further key is delivered once the stop is
        // seen.
        if (fds[0].revents)
            return false;
        // Walks the copied names because close_keyboard erases from the map. Folder changes are
        // handled afterwards: they can also close keyboards, and at() would throw for a name that
        // had gone.
        for (std::size_t i = 0; i < names.size(); ++i)
            if (fds[i + 2].revents && !read_keyboard(m_keyboards.at(names[i])))
                close_keyboard(names[i]);
        if (fds[1].revents)
            read_folder_changes();
        return true;
    }

    // Feeds every pending event of one keyboard; false when it is gone.
    bool read_keyboard(Keyboard& keyboard)
    {
        for (;;) {
            input_event event {};
            int rc = libevdev_next_event(keyboard.device.get(), LIBEVDEV_READ_FLAG_NORMAL, &event);
            if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
                feed(keyboard, event);
            } else if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                // The kernel dropped events; libevdev replays the changes in
                // key state that were lost, which keep the Fn flag right.
                while (libevdev_next_event(keyboard.device.get(), LIBEVDEV_READ_FLAG_SYNC, &event)
                    == LIBEVDEV_READ_STATUS_SYNC)
                    feed(keyboard, event);
            } else if (rc == -EAGAIN) {
                return true;
            } else if (rc != -EINTR) {
                return false; // -ENODEV: unplugged.
            }
        }
    }

    void feed(Keyboard& keyboard, input_event const& event)
    {
        if (event.type != EV_KEY)
            return;
        // Updated before the translation, so the event carries the Fn state after the change: true
        // for Fn down, and false for Fn up unless another keyboard holds it.
        if (event.code == KEY_FN && event.value != KEY_REPEATED)
            keyboard.fn_down = event.value == KEY_PRESSED;
        if (auto key = translate_kernel_key(event.code, event.value, is_fn_held()))
            m_callbacks.on_key(*key);
    }

    void read_folder_changes()
    {
        // Aligned because the bytes are read in place as inotify_event records.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t length = ::read(m_inotify_fd.get(), buffer, sizeof buffer);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0)
                return;
            for (ssize_t offset = 0; offset < length;) {
                auto const* change = reinterpret_cast<inotify_event const*>(buffer + offset);
                // Records vary in length: a header followed by len bytes of padded name. The
                // offset moves on before the record is handled, so each branch leaves it at the
                // next one.
                offset += sizeof(inotify_event) + change->len;
                if (change->mask & IN_Q_OVERFLOW) {
                    // Changes were lost, so the folder is listed again; keyboards already open are
                    // left as they are.
                    scan_folder();
                } else if (change->mask & IN_IGNORED) {
                    // The folder itself went away: nothing more to watch.
                    m_inotify_fd.reset();
                    return;
                } else if (change->len > 0) {
                    std::string name = change->name;
                    if (change->mask & (IN_DELETE | IN_MOVED_FROM))
                        close_keyboard(name);
                    else
                        // udev creates the node first and grants access just
                        // after, so a change of attributes is a second chance.
                        open_keyboard(name);
                }
            }
        }
    }

    std::filesystem::path m_folder;
    // Borrowed from LinuxKeySource, which must keep it open until the thread is joined.
    int m_stop_fd;
    KeySourceCallbacks m_callbacks;
    UniqueFd m_inotify_fd;
    // Keyed by node name, such as "event3", which is also what inotify reports.
    std::map<std::string, Keyboard> m_keyboards;
    std::string m_last_open_error;
};

}

// Success means only that the thread is running; a lack of keyboards is reported later through
// on_unavailable. If the thread can't be created, the half-built source is destroyed without a
// join.
Result<std::unique_ptr<LinuxKeySource>> LinuxKeySource::start(std::filesystem::path device_folder, KeySourceCallbacks callbacks)
{
    UniqueFd stop_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop_fd.is_valid())
        return Error::from_errno("eventfd");
    std::unique_ptr<LinuxKeySource> source(new LinuxKeySource(std::move(stop_fd)));
    try {
        source->m_thread = std::thread([folder = std::move(device_folder), stop_fd = source->m_stop_fd.get(),
                                           callbacks = std::move(callbacks)]() mutable {
            // An exception leaving a thread function would terminate the whole program, so it is
            // logged and only the key source ends.
            try {
                KeyboardWatcher(std::move(folder), stop_fd, std::move(callbacks)).run();
            } catch (std::exception const& error) {
                log_line(std::string("fn hotkey: key source ended: ") + error.what());
            }
        });
    } catch (std::system_error const& error) {
        return Error { std::string("start the key source thread: ") + error.what() };
    }
    return source;
}

LinuxKeySource::LinuxKeySource(UniqueFd stop_fd)
    : m_stop_fd(std::move(stop_fd))
{
}

LinuxKeySource::~LinuxKeySource()
{
    // True when start failed to create the thread, so there is nothing to stop.
    if (!m_thread.joinable())
        return;
    // An eventfd takes 8-byte writes. A non-zero count makes it readable and wakes poll; the
    // thread never reads it back, so the request stays visible even if it comes before poll is
    // entered.
    std::uint64_t one = 1;
    if (::write(m_stop_fd.get(), &one, sizeof one) < 0)
        log_line(Error::from_errno("fn hotkey: stop the key source").text);
    // Must finish before the members are destroyed, as the thread still uses the number of
    // m_stop_fd.
    m_thread.join();
}
