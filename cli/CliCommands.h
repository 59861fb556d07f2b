#pragma once

#include "cli/CliArguments.h"

// The commands of kestrin-cli, each on an already parsed command line: what they print goes to stdout,
// failures to stderr as the message and its cause. Returns the exit code (CliArguments::kSuccess, …).
namespace CliCommands {

int run(const CliCommand& command);

} // namespace CliCommands
