#pragma once

// Owning wrappers for the GLib and POSIX handles the core holds. A raw handle
// appears only inside one of these or as a borrowed argument.

#include <glib-object.h>
#include <glib.h>
#include <memory>
#include <unistd.h>
#include <utility>

// A unique_ptr deleter that hands the pointer to GLib's `release` function.
template<auto release>
struct GRelease {
    template<typename T>
    void operator()(T* pointer) const { release(pointer); }
};

template<typename T>
using GObjectPtr = std::unique_ptr<T, GRelease<g_object_unref>>;
using GCharPtr = std::unique_ptr<char, GRelease<g_free>>;
using GErrorPtr = std::unique_ptr<GError, GRelease<g_error_free>>;
using GVariantPtr = std::unique_ptr<GVariant, GRelease<g_variant_unref>>;
using MainContextPtr = std::unique_ptr<GMainContext, GRelease<g_main_context_unref>>;

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool is_valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// A GSource attached to the default main context, removed when dropped.
class SourceId {
public:
    SourceId() = default;
    explicit SourceId(guint id)
        : m_id(id)
    {
    }
    SourceId(SourceId&& other) noexcept
        : m_id(std::exchange(other.m_id, 0))
    {
    }
    SourceId& operator=(SourceId&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    SourceId(SourceId const&) = delete;
    SourceId& operator=(SourceId const&) = delete;
    ~SourceId() { reset(); }

    bool is_active() const { return m_id != 0; }
    // For a source whose callback returned G_SOURCE_REMOVE: forget the id
    // without removing it again.
    void forget() { m_id = 0; }
    void reset()
    {
        if (m_id)
            g_source_remove(m_id);
        m_id = 0;
    }

private:
    guint m_id = 0;
};
