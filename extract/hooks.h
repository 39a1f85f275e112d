// The engine's hooks into the user interface.
#ifndef OSTREL_EXTRACT_HOOKS_H
#define OSTREL_EXTRACT_HOOKS_H

// What a run tells the dialog and asks of it.  The engine knows no dialog:
// the user interface installs these before a run, as a progress handler is
// installed, and a run without one leaves any of them empty.
struct RunHooks {
  // BytesDone has passed another 64 KiB, or (`now`) a box is about to ask
  // about the current entry: the Meter catches up, at once when `now`.
  void (*refreshMeter)(bool now);
  // An entry's data begins: EntryDisplayPath names it.
  void (*entryStarted)();
  // After each output block is written: the dialog catches up, and the
  // answer is true when the user asks to abort.
  bool (*afterBlock)();
};
extern RunHooks DialogHooks;

#endif
