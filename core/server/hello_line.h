#pragma once

// The first line `tessaloom-server --stdio` writes, before any byte of the
// daemon's: it tells the Loomdeck at the other end of ssh that the server
// started, which protocol it speaks, and for which machine and C library it
// was built (what a copy of another build must match to run there).

#include <string>

inline constexpr int server_protocol_version = 1;

// "x86_64", as `uname -m` says.
std::string machine_name();
// "glibc-2.36"; another C library is named by what the build knew of it.
std::string c_library_name();

// "loomdeck-server 1 x86_64 glibc-2.36\n"
std::string server_hello_line();
