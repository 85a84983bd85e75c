#pragma once

// The hotkey rows of the command table, with the folder of input devices to
// watch as a parameter so tests can point the monitor elsewhere.
// register_hotkey_commands watches /dev/input, or the folder named by
// TESSALOOM_INPUT_DEVICES when that is set (tests).

#include "bridge/command_table.h"
#include "bridge/event_sink.h"

#include <filesystem>

void register_hotkey_commands_watching(CommandTable& table, EventSink& events, std::filesystem::path device_folder);
