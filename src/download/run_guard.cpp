#include "download/run_guard.h"

#include <utility>

namespace notepics {

RunGuard::RunGuard(LinkChangedHandler handler) : handler_(std::move(handler)) {}

void RunGuard::set_handler(LinkChangedHandler handler) {
    handler_ = std::move(handler);
}

bool RunGuard::run(NoteWindow& window) {
    if (handler_) {
        // A copy, so that a handler replaced during the run stays alive to
        // its end.
        const LinkChangedHandler handler = handler_;
        ++runs_under_way_;
        try {
            handler(window);
        } catch (...) {
            // Nothing of a run may escape into the toolkit's event
            // delivery; the run is over.
        }
        --runs_under_way_;
    }
    return closed_ && runs_under_way_ == 0;
}

bool RunGuard::close() {
    closed_ = true;
    return runs_under_way_ == 0;
}

}  // namespace notepics
