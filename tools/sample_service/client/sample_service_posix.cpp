/*
 * Starts the sample service on POSIX as a child Python process that is given its own record
 * folder. Its start-up lines go to take_start_line until "ready" arrives or the time limit passes.
 * On these systems the service never runs under wine.
 */
#include "sample_service.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

namespace notepics::sample {
namespace {

// How long the service may take to start (Python, and a certificate with
// --tls).
constexpr int kStartTimeoutMs = 60'000;

}  // namespace

std::string SampleService::launch(const std::vector<std::string>& arguments) {
    if (records_.path().empty()) {
        return "no scratch folder for the records";
    }
    // --record and the record folder come before the caller's arguments, so each start writes to a
    // folder of its own.
    std::vector<std::string> command = {NOTEPICS_PYTHON, NOTEPICS_SAMPLE_SERVICE_SCRIPT, "--record",
                                        records_.path().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    process_ = host::ChildProgram(command);
    if (!process_.running()) {
        return "the sample service could not be started";
    }
    // ready is true only when take_start_line accepted "ready" within kStartTimeoutMs.
    const bool ready = process_.read_lines(
        [this](const std::string& line) { return take_start_line(line); }, kStartTimeoutMs);
    return ready ? std::string() : "the sample service did not start";
}

// Cleanup is left entirely to the members' own destructors.
SampleService::~SampleService() = default;

bool runs_under_wine() {
    return false;
}

}  // namespace notepics::sample
