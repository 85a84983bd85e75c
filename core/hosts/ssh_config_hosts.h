#pragma once

// The Host aliases the user keeps in ~/.ssh/config, for the list of hosts to
// pick from. Patterns (with * or ?) and negations name no one host and are
// left out; Include and Match are not followed.

#include <string>
#include <string_view>
#include <vector>

// The aliases in `config_text`, in order of first appearance, each once.
std::vector<std::string> ssh_config_hosts(std::string_view config_text);

// The aliases of $HOME/.ssh/config; none when it cannot be read.
std::vector<std::string> read_user_ssh_config_hosts();
