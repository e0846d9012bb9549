// The bookkeeping a window keeps for the runs of its link-changed handler,
// and for a close that arrives while a run is under way.
//
// A run starts inside a change notice of the box and may pump the window's
// events, so the user can close the window in the middle of it, and a
// nested change can start a second run inside the first. The window must
// not go away under a run: a close during a run only marks the window
// closed (the window hides itself), from then on the window's NoteWindow
// calls leave it alone, and the window finishes closing once the last run
// has returned.
//
//   RunGuard runs_(handler);
//   // in the box's change notice:
//   if (runs_.run(*this)) { /* closed during the run: destroy the window now */ }
//   // on a close request:
//   if (runs_.close()) { /* no run under way: destroy now */ } else { /* hide */ }
#pragma once

#include "download/note_window.h"

namespace notepics {

class RunGuard {
  public:
    // An empty handler ignores every change.
    explicit RunGuard(LinkChangedHandler handler = {});

    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    // Replaces the handler; a run already under way keeps the one it
    // started with.
    void set_handler(LinkChangedHandler handler);

    // Runs the handler once for `window` (nothing when it is empty). An
    // exception the handler lets out ends the run there and goes no
    // further. True when the window is closed and no run is under way any
    // more: the caller now finishes the close that waited for the runs.
    [[nodiscard]] bool run(NoteWindow& window);

    // Marks the window closed. True when no run is under way, so that the
    // window may go at once; else the close waits and the last run's run()
    // returns true.
    bool close();

    // The window is shown again: no longer closed.
    void reopen() { closed_ = false; }

    // True from a close until the window is shown again.
    bool closed() const { return closed_; }

    // How many runs are under way (nested runs each count).
    int runs_under_way() const { return runs_under_way_; }

  private:
    LinkChangedHandler handler_;
    int runs_under_way_ = 0;
    bool closed_ = false;
};

}  // namespace notepics
