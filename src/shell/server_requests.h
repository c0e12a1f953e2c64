#pragma once
#include "shell/filereq.h"

// One request as the server read it from a client.
struct ServerRequest {
  int32_t waiting_pid = -1;
  bool quit = false;
  bool diff = false;
  char diff_path1[512] = "";
  char diff_path2[512] = "";
  int count = 0;                // files, always 0..64 (the sign is in force_fundamental)
  bool force_fundamental = false;
  bool records_ok = false;      // frame 7 arrived whole (or was not needed)
  Filereq records[kMaxFiles];
};

// Reads a request from a connected descriptor, each frame within `timeout_ms`. False when the
// request is malformed (a frame longer than its item, a count beyond 64, a files frame that is
// not count records) or stalled: the caller closes the connection, answers nothing and touches
// no window. On true the whole request arrived (records_ok is then true) and every text field
// ends with a NUL.
bool read_request(int fd, ServerRequest& req, int timeout_ms);

// The event-loop callback of the listening descriptor: reads one request and acts on it.
void sock_cb(int fd, void* data);

// Waiting clients (-w) whose descriptors the server keeps until their windows close.
void keep_waiting_client(int fd);
// Sends "goo" to one kept client and closes it.
void release_waiting_client(int fd);
// Sends "go" to every kept client and closes them (the server quits).
void release_all_waiting_clients();
int n_waiting_clients();
