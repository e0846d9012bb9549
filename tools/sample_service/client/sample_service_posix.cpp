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

std::unique_ptr<SampleService> SampleService::start(const std::vector<std::string>& arguments,
                                                    std::string* error) {
    auto fail = [error](std::string why) -> std::unique_ptr<SampleService> {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return nullptr;
    };
    std::unique_ptr<SampleService> service(new SampleService());
    if (service->records_.path().empty()) {
        return fail("no scratch folder for the records");
    }
    std::vector<std::string> command = {NOTEPICS_PYTHON, NOTEPICS_SAMPLE_SERVICE_SCRIPT, "--record",
                                        service->records_.path().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    service->process_ = host::ChildProgram(command);
    if (!service->process_.running()) {
        return fail("the sample service could not be started");
    }
    const bool ready = service->process_.read_lines(
        [&](const std::string& line) { return service->take_start_line(line); }, kStartTimeoutMs);
    if (!ready || service->web_origin_.empty() || service->picture_origin_.empty()) {
        return fail("the sample service did not start");
    }
    return service;
}

SampleService::~SampleService() = default;

bool runs_under_wine() {
    return false;
}

}  // namespace notepics::sample
