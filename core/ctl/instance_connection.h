#pragma once

// Connecting `tessaloom ctl` to the newest live instance found in the runtime
// folder. Before anything is sent, the port an instance file names must be
// held by this user (another user may have taken a dead instance's port); and
// once connected, the server must prove it holds the file's token.

#include "base/result.h"
#include "ctl/bridge_client.h"

#include <chrono>
#include <filesystem>

Result<BridgeClient> connect_to_newest_instance(std::filesystem::path const& folder, std::chrono::milliseconds connect_time);
