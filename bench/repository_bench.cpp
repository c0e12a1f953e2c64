// Project versions against RCS on the same texts in the same run: 50 commits of a
// 100,000-line file with 200 changed lines each (ci -q -l), then restoring the first version
// (co -q -r1.1); medians of the paired time ratios.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/projects/project.h"
#include "core/projects/repository.h"

// Declared for posix_spawnp, which passes the benchmark's own environment to every spawned RCS
// command.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void put(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
    perror(path.c_str());
    exit(1);
  }
}

// Runs the command found on PATH inside cwd, with stdin from /dev/null, waits for it and returns
// the wall time measured from before the spawn. A spawn failure or a nonzero exit ends the whole
// benchmark with exit(1).
double run(const std::vector<std::string>& args, const std::string& cwd) {
  auto t = Clock::now();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    fprintf(stderr, "cannot run %s\n", argv[0]);
    exit(1);
  }
  int status;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s failed\n", argv[0]);
    exit(1);
  }
  return seconds_since(t);
}

// Takes the vector by value, so sorting leaves the caller's data alone. For an even size it
// returns the upper of the two middle values, for example index 25 of the 50 commit times.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l;
  return s;
}

// All 51 versions are built in memory first. Version 0 is 100,000 generated lines, and each later
// version changes 200 randomly chosen lines of the one before; a line may be chosen twice. The
// fixed seed 5 means every run commits the same texts. Both trees start from version 0: the
// project is created locally with no transfer or host, and RCS gets an initial check-in whose
// description is given on the command line.
void BM_CommitsAndRestoreAgainstRcs(benchmark::State& state) {
  std::mt19937 rng(5);
  std::vector<std::string> lines;
  char buf[128];
  for (int i = 0; i < 100000; i++) {
    source_line(buf, sizeof buf, kSourceLines, i, 100000);
    lines.push_back(std::string(buf) + "\n");
  }
  std::vector<std::string> versions{join(lines)};
  for (int v = 1; v <= 50; v++) {
    for (int k = 0; k < 200; k++) {
      size_t at = rng() % lines.size();
      lines[at] = "changed " + std::to_string(v) + " " + std::to_string(rng() % 100000) + "\n";
    }
    versions.push_back(join(lines));
  }
  const std::string home = bench_home();
  const std::string ours = home + "/proj", rcs = home + "/rcs";
  mkdir(ours.c_str(), 0777);
  mkdir(rcs.c_str(), 0777);
  put(ours + "/big.txt", versions[0]);
  put(rcs + "/big.txt", versions[0]);
  Project p(ours);
  p.transfer.clear();
  p.host.clear();
  bool ok;
  create_project(p, {"big.txt"}, ok);
  if (!ok) exit(1);
  run({"ci", "-q", "-l", "-t-text", "-m.", "big.txt"}, rcs);

  std::vector<double> commit_ratio, ours_commit, rcs_commit;
  // Each version is written to both trees before either commit runs, so both sides commit the same
  // text.
  for (auto _ : state) {
    for (int v = 1; v <= 50; v++) {
      put(ours + "/big.txt", versions[(size_t)v]);
      put(rcs + "/big.txt", versions[(size_t)v]);
      double o, r;
      auto commit = [&] {
        auto t = Clock::now();
        int files;
        commit_project(p, files);
        if (files != 1) exit(1);
        return seconds_since(t);
      };
      // Odd versions commit ours first and even versions commit RCS first, alternating which side
      // runs first.
      if (v % 2) {
        o = commit();
        r = run({"ci", "-q", "-l", "-m.", "big.txt"}, rcs);
      } else {
        r = run({"ci", "-q", "-l", "-m.", "big.txt"}, rcs);
        o = commit();
      }
      commit_ratio.push_back(o / r);
      ours_commit.push_back(o);
      rcs_commit.push_back(r);
    }
  }
  std::vector<double> restore_ratio, ours_restore, rcs_restore;
  // Seven restores of version 1, again alternating which side goes first; restore_version must
  // report exactly one file restored.
  for (int k = 0; k < 7; k++) {
    auto restore = [&] {
      auto t = Clock::now();
      if (restore_version(p, 1) != 1) exit(1);
      return seconds_since(t);
    };
    double o, r;
    if (k % 2) {
      o = restore();
      r = run({"co", "-q", "-f", "-r1.1", "big.txt"}, rcs);
    } else {
      r = run({"co", "-q", "-f", "-r1.1", "big.txt"}, rcs);
      o = restore();
    }
    restore_ratio.push_back(o / r);
    ours_restore.push_back(o);
    rcs_restore.push_back(r);
  }
  {
    // The restored text is read back from 1-big.txt and must match version 0 byte for byte, or the
    // run exits. A missing file reads as empty and fails the comparison.
    FILE* f = fopen((ours + "/1-big.txt").c_str(), "rb");
    std::string got;
    char b[65536];
    size_t n;
    while (f && (n = fread(b, 1, sizeof b, f)) > 0) got.append(b, n);
    if (f) fclose(f);
    if (got != versions[0]) {
      fprintf(stderr, "version 1 restored wrong\n");
      exit(1);
    }
  }
  // A ratio below 1 means the project took less time than RCS.
  state.counters["commit_ratio_to_rcs"] = median(commit_ratio);
  state.counters["commit_ms"] = median(ours_commit) * 1000;
  state.counters["ci_ms"] = median(rcs_commit) * 1000;
  state.counters["restore_ratio_to_rcs"] = median(restore_ratio);
  state.counters["restore_ms"] = median(ours_restore) * 1000;
  state.counters["co_ms"] = median(rcs_restore) * 1000;
}
BENCHMARK(BM_CommitsAndRestoreAgainstRcs)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
