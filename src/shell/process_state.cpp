/*
 * Holds the single definition of each process-wide start-up variable the header declares.
 */
#include "shell/process_state.h"

char _app_nuvk[256];
Filereq files[kMaxFiles];
int n_files = 0;
int64_t max_stack_size = 0;
sigjmp_buf jbuf;
// Stays zero until run_server has set the recovery point in jbuf.
volatile sig_atomic_t jbuf_armed = 0;
tcp_server_socket* the_socket = nullptr;
char geometry_string[256];
