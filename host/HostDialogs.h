// Dialogs and message boxes of the host's thread, printed with their texts and answered as
// a person would: with the next queued answer, else with their OK button.
#pragma once

#include <string>

// How the next dialog is answered: a control ID, a button's text, folder:PATH (chosen in
// the folder picker, then OK once its tree shows it selected, else "dialog-unselected" and
// Cancel), names:A|B (typed as "A" "B" into a file dialog's name box) or destroy (the host
// window is destroyed while the dialog is up; "closed" is printed once the thread runs its
// timers again); and, unless empty, where to save a picture of the host window with the
// dialog on it first.
void QueueDialogAnswer(const std::string& answer, const std::string& snapshot);
// Looks for a dialog to answer every 30 ms, on a thread timer, so also inside the modal
// loops of message boxes and dialogs.
void StartAnsweringDialogs();
