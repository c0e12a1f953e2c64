#pragma once
#include <cstdio>

// Facts about the machine and the user that conditions test, read at start-up.
struct MachineFacts {
  const char* version = "";
  const char* hostname = "";
  bool alt_display = false;
  int n_screens = 1;
  int resolution = 0;                       // dots per inch of the current screen
  int screen_width = 0, screen_height = 0;
};
extern MachineFacts machine_facts;

// The value of a built-in variable: an integer or a text (the empty text when unknown).
struct VariableValue {
  bool is_int = false;
  int number = 0;
  const char* text = "";
};
VariableValue get_variable_value(const char* name);
void dump_variables(FILE* out);
// Replaces each $(NAME) of a built-in text variable in place (at most size bytes with the NUL).
void subst_vars(char* text, int size);
