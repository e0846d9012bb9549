#include "sample_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

ScratchFolder::ScratchFolder() {
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / "notepics-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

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

std::string unreachable_origin() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return "http://127.0.0.1:9/";
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 9;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    std::string origin = "http://127.0.0.1:";
    origin += std::to_string(port);
    origin += "/";
    return origin;
}

}  // namespace notepics::sample
