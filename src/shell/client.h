#pragma once
#include <string>
#include <vector>
#include "shell/filereq.h"

// A client's request, as its frames carry it.
struct ClientRequest {
  int32_t waiting_pid = -1;   // this process's id with -w
  bool quit = false;          // -q
  bool diff = false;          // -D f1 f2
  char diff_path1[512] = "";
  char diff_path2[512] = "";
  bool force_fundamental = false;
  int count = 0;
  // The counted records and, after them, the one being built (its -g and -s come before its
  // name).
  std::vector<Filereq> records = std::vector<Filereq>(1);
  bool debug = false;
};

// The client role: hands the command line to the server (starting it when none answers).
// Result: the exit status.
int nuvk(int argc, char** argv);

// The client's first pass: the quit flag and debug mode into req. `file_info` gets 'i' (newest
// first) or 'I' (oldest first) when the file-information list is asked for, else 0. The values
// of -g, -s and -D are skipped: "-g -10-20" is a geometry, not an option. kScanGoOn, or an exit
// status.
int client_first_pass(int argc, char** argv, ClientRequest& req, char& file_info, std::string& err);
// The client's second pass: the request built from the arguments. kScanGoOn, or an exit status.
int build_request(int argc, char** argv, ClientRequest& req, std::string& err);
// The frames of a request, in order, on a connected descriptor; false when a write failed.
bool send_request(int fd, const ClientRequest& req);
