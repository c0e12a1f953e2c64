// The commands' state of a pane: made and freed with the pane, and the few values the widget,
// the pickers and the window commands ask of it without naming its types.
#include <cstring>

#include "commands/dispatch_state.h"
#include "commands/query_replace_state.h"
#include "commands/spelling_state.h"
#include "core/spelling/completion.h"
#include "widget/nuv_widget.h"

void NuvWidget::make_command_states() {
  dispatch = new DispatchState;
  replace_state = new QueryReplaceState;
  completion = new CompletionState;
  spell_state = new SpellingState;
}

void NuvWidget::free_command_states() {
  delete dispatch;
  delete replace_state;
  delete completion;
  delete spell_state;
  dispatch = nullptr;
  replace_state = nullptr;
  completion = nullptr;
  spell_state = nullptr;
}

bool NuvWidget::explaining_keys() const { return dispatch->explaining_key; }

bool NuvWidget::key_banner_shown() const { return dispatch->key_display; }

const char* NuvWidget::typed_prefix() const { return dispatch->prefix_text; }

int NuvWidget::typed_numarg() const { return dispatch->numarg; }

bool NuvWidget::spells_with_alt() const { return spell_state->use_alt(); }

void NuvWidget::cancel_pending_keys() {
  if (dispatch->submode == kSubmodePrefix) {
    dispatch->submode = kSubmodeNormal;
    dispatch->prefix_text[0] = 0;
    message("%s", "");
  }
  dispatch->kill_append = 0;
}

bool NuvWidget::remember_step(Command op, int numarg, const void* arg) {
  if (!dispatch->last_step.set(op, numarg, arg)) return false;
  if (dispatch->recording_macro) record_macro_step();
  return true;
}
