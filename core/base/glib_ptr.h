#pragma once

// Owning wrappers for the GLib and POSIX handles the core holds. A raw handle
// appears only inside one of these or as a borrowed argument.

#include <glib-object.h>
#include <glib.h>
#include <memory>
#include <unistd.h>
#include <utility>

template<typename T>
struct GObjectUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
template<typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GFreeDeleter {
    void operator()(void* pointer) const { g_free(pointer); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GVariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct MainContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using MainContextPtr = std::unique_ptr<GMainContext, MainContextUnref>;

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
