#pragma once

// `tessaloom ctl hooks install|uninstall AGENT [--yes]`: shows the change to
// the agent's settings file, asks, and writes it with a backup beside the
// file. Needs no running Loomdeck. Nothing is written unless the user says
// yes at the prompt or passes --yes.

#include "ctl/ctl_arguments.h"

#include <iosfwd>
#include <string>

struct HooksConsole {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool can_ask; // Standard input is a terminal, where a person can answer.
};

// `program` is the tessaloom the hooks will run. Gives the exit status.
int run_ctl_hooks(CtlInvocation const& invocation, std::string const& program, HooksConsole const& console);
