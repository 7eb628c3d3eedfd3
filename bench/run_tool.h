// Starts an outside tool, as a shell would, and waits for it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// The tool's exit status, -1 when it could not start; Input, when given, is its standard input.
inline int RunTool(std::vector<std::string> args, const std::filesystem::path& Input = {}) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!Input.empty()) posix_spawn_file_actions_addopen(&actions, 0, Input.c_str(), O_RDONLY, 0);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

}  // namespace bench
