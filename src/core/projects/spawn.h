// Outside programs run from argument vectors (no shell between), alone or as a pipeline.
#pragma once
#include <spawn.h>
#include <string>
#include <vector>

// Makes a child spawned with attr start with every signal at its default action and none
// blocked, whatever the editor ignores (an ignored signal stays ignored across exec) or blocks.
// False when the attributes cannot be set.
bool default_signals_in_child(posix_spawnattr_t* attr);
// Starts "/bin/sh -c command" that way, without waiting for it; false when it cannot start.
bool spawn_shell(const std::string& command, pid_t* pid);

struct SpawnStage {
  std::vector<std::string> argv;
  std::string cwd;   // empty: the current directory
};

// Runs the stages with each one's output piped into the next; input, when given, is written to
// the first stage. The last stage's output and every error stream go to /dev/null. True when
// every stage ran and exited with status 0. An empty pipeline or an empty argv runs nothing
// and fails.
bool run_pipeline(const std::vector<SpawnStage>& stages, const std::string* input = nullptr);
bool run_program(const std::vector<std::string>& argv, const std::string& cwd = "");

// Splits a command of blank-separated words (no quoting: the transfer commands have none).
std::vector<std::string> split_words(const std::string& command);
// A word quoted for a remote shell, unchanged when it holds only harmless characters.
std::string shell_quote(const std::string& word);
