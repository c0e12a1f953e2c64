#pragma once

class NuvEdit;

// The list of the buffers that logs of servers that are gone can give back (one line each:
// time of the last record, size, state of the file, name), in the prompt of window e. Return
// reopens the chosen one in a new tab, modified, its file untouched; ^D deletes a log after a
// question, and the list comes back. Unreadable logs are named and kept. False when there was
// nothing to offer.
bool offer_recovered_buffers(NuvEdit* e);

// Whether such logs are there now.
bool have_recovered_buffers();
