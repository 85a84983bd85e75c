#pragma once

// A home folder of the harness's own for the stores that read real files,
// made once per process: in memory where the system offers a tmpfs, since
// every save flushes its file to the disk.

#include <cstdlib>
#include <string>
#include <unistd.h>

inline std::string const& fuzz_home()
{
    static std::string const home = [] {
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz-home-XXXXXX" : "/tmp/fuzz-home-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        setenv("HOME", pattern.c_str(), 1);
        // A process that ends, however it ends, leaves no folder behind.
        std::atexit([] { std::system(("rm -rf '" + std::string(getenv("HOME")) + "'").c_str()); });
        return pattern;
    }();
    return home;
}
