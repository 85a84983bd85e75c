/*
 * Splits a waitpid status into an exit code or a killing signal; any other status leaves both
 * empty.
 */
#include "sessions/session_observer.h"

#include <sys/wait.h>

ShellExit shell_exit_from_wait_status(int wait_status)
{
    if (WIFSIGNALED(wait_status))
        return ShellExit { std::nullopt, WTERMSIG(wait_status) };
    if (WIFEXITED(wait_status))
        return ShellExit { WEXITSTATUS(wait_status), std::nullopt };
    return ShellExit {};
}
