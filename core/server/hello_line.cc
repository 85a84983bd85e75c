/*
 * The machine name and glibc version are asked for at run time; what is fixed when compiling is
 * the choice between asking glibc and answering "unknown".
 */
#include "server/hello_line.h"

#include <sys/utsname.h>
#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

std::string machine_name()
{
    utsname names {};
    if (::uname(&names) < 0)
        return "unknown";
    return names.machine;
}

std::string c_library_name()
{
#if defined(__GLIBC__)
    return std::string("glibc-") + gnu_get_libc_version();
#else
    return "unknown";
#endif
}

std::string server_hello_line()
{
    return "loomdeck-server " + std::to_string(server_protocol_version) + " " + machine_name() + " " + c_library_name() + "\n";
}
