#pragma once
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include "shell/filereq.h"
#include "core/text/process_values.h"

class tcp_server_socket;

// Process-wide state of start-up, one per process.
extern char _app_nuvk[256];          // the executable's own path
extern Filereq files[kMaxFiles];     // files requested on the server's own command line
extern int n_files;
extern int64_t max_stack_size;       // the stack limit after it was raised
extern sigjmp_buf jbuf;              // recovery point of trapped crash signals
extern volatile sig_atomic_t jbuf_armed;
extern tcp_server_socket* the_socket;
extern char geometry_string[256];    // launch-icon geometry, kept for the restart
