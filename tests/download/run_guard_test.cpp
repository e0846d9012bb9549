#include "download/run_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "recording_window.h"

namespace notepics {
namespace {

TEST(RunGuard, CloseWithNoRunUnderWayLetsTheWindowGoAtOnce) {
    RunGuard runs([](NoteWindow&) {});
    RecordingWindow window({});
    EXPECT_FALSE(runs.run(window));
    EXPECT_TRUE(runs.close());
    EXPECT_TRUE(runs.closed());
}

TEST(RunGuard, CloseDuringNestedRunsWaitsForTheOutermostToReturn) {
    // The outer run pumps events; a change of the box starts an inner run,
    // during which the user closes the window.
    RunGuard* guard = nullptr;
    std::vector<std::string> seen;
    int depth = 0;
    RunGuard runs([&](NoteWindow& window) {
        ++depth;
        if (depth == 1) {
            seen.push_back(guard->run(window) ? "inner: go" : "inner: wait");
        } else {
            seen.push_back(guard->close() ? "close: go" : "close: wait");
            seen.push_back("under way: " + std::to_string(guard->runs_under_way()));
        }
        --depth;
    });
    guard = &runs;
    RecordingWindow window({});
    const bool outer_result = runs.run(window);
    EXPECT_EQ(seen, (std::vector<std::string>{"close: wait", "under way: 2", "inner: wait"}));
    EXPECT_TRUE(outer_result);
    EXPECT_EQ(runs.runs_under_way(), 0);
}

TEST(RunGuard, HandlerReplacedDuringItsRunStaysAliveToItsEnd) {
    RunGuard* guard = nullptr;
    std::string finished;
    const std::string name(64, 'x');  // long enough to live on the heap
    RunGuard runs([&, name](NoteWindow&) {
        guard->set_handler([&](NoteWindow&) { finished = "second"; });
        finished = name;  // the first handler's own copy, after the swap
    });
    guard = &runs;
    RecordingWindow window({});
    EXPECT_FALSE(runs.run(window));
    EXPECT_EQ(finished, name);
    EXPECT_FALSE(runs.run(window));
    EXPECT_EQ(finished, "second");
}

TEST(RunGuard, ExceptionEndsTheRunAndNothingElse) {
    RunGuard runs([](NoteWindow&) { throw std::runtime_error("lost"); });
    RecordingWindow window({});
    EXPECT_FALSE(runs.run(window));
    EXPECT_EQ(runs.runs_under_way(), 0);
    EXPECT_TRUE(runs.close());
}

TEST(RunGuard, ShowingAgainClearsTheClose) {
    RunGuard runs;
    RecordingWindow window({});
    runs.close();
    EXPECT_TRUE(runs.run(window));  // closed, and no run to wait for
    runs.reopen();
    EXPECT_FALSE(runs.closed());
    EXPECT_FALSE(runs.run(window));
}

}  // namespace
}  // namespace notepics
