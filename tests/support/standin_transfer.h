#pragma once
// Stand-in scp and ssh for the repository tests: "host:path" maps to <dir>/hosts/host/path
// (relative paths from that host's home), every call's arguments are logged one call a line
// as [arg] [arg] ..., and a file <dir>/fail makes them fail, <dir>/sleep makes them sleep
// that many seconds first.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

inline void install_standin_transfer(const std::string& dir) {
  const char* log =
      "log() { printf '%s' \"${0##*/}\" >> \"$STANDIN_DIR/log\"; for a; do printf ' [%s]' \"$a\" "
      ">> \"$STANDIN_DIR/log\"; done; echo >> \"$STANDIN_DIR/log\"; }\n"
      "log \"$@\"\n"
      "[ -f \"$STANDIN_DIR/fail\" ] && exit 1\n"
      "[ -f \"$STANDIN_DIR/sleep\" ] && sleep \"$(cat \"$STANDIN_DIR/sleep\")\"\n";
  std::string scp = std::string("#!/bin/bash\n") + log +
      "args=(); rec=\n"
      "for a; do case \"$a\" in -q|-p) ;; -r) rec=-r;; *:*) h=${a%%:*}; p=${a#*:};\n"
      "  case \"$p\" in /*) ;; *) p=\"$STANDIN_DIR/hosts/$h/$p\";; esac; args+=(\"$p\");;\n"
      "  *) args+=(\"$a\");; esac; done\n"
      "exec cp -p $rec \"${args[@]}\"\n";
  std::string ssh = std::string("#!/bin/bash\n") + log +
      "args=(); for a; do case \"$a\" in -q|--) ;; *) args+=(\"$a\");; esac; done\n"
      "mkdir -p \"$STANDIN_DIR/hosts/${args[0]}\" && cd \"$STANDIN_DIR/hosts/${args[0]}\" &&\n"
      "  exec sh -c \"${args[1]}\"\n";
  mkdir((dir + "/bin").c_str(), 0777);
  std::ofstream(dir + "/bin/scp") << scp;
  std::ofstream(dir + "/bin/ssh") << ssh;
  chmod((dir + "/bin/scp").c_str(), 0755);
  chmod((dir + "/bin/ssh").c_str(), 0755);
  setenv("STANDIN_DIR", dir.c_str(), 1);
  std::string path = dir + "/bin:" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  setenv("PATH", path.c_str(), 1);
}
