// The sample service from a Windows test program under wine: the host's
// python3 runs sample_service.py natively on 127.0.0.1, started as a host
// program (host_program_win32.h). Its start-up lines come through a file in
// the record folder, its request records through that folder, and the end
// of its input (--until-end-of-input) stops it. File arguments go to it as
// host paths.
#include <windows.h>

#include <string>
#include <string_view>

#include "host_program_win32.h"
#include "sample_service.h"

namespace notepics::sample {
namespace {

// How long the service may take to start (Python, and a certificate with
// --tls).
constexpr int kStartTimeoutMs = 60'000;

// The options whose value is a file or folder, in full or after "ID=".
bool takes_path(std::string_view option) {
    return option == "--pictures" || option == "--picture" || option == "--page";
}

// The argument `value` of a path option with its file name as a host path:
// "C:\\x\\a" -> "/tmp/x/a", "id=C:\\x\\a" -> "id=/tmp/x/a".
std::string host_path_argument(std::string_view option, const std::string& value) {
    const std::size_t equals = option == "--pictures" ? std::string::npos : value.find('=');
    const std::size_t start = equals == std::string::npos ? 0 : equals + 1;
    const std::string host = host::unix_file_name(std::filesystem::path(value.substr(start)));
    return host.empty() ? value : value.substr(0, start) + host;
}

}  // namespace

std::string SampleService::launch(const std::vector<std::string>& arguments) {
    const std::string records = host::unix_file_name(records_.path());
    if (records.empty()) {
        return "no scratch folder for the records, or not under wine";
    }
    std::vector<std::string> command = {NOTEPICS_PYTHON, NOTEPICS_SAMPLE_SERVICE_SCRIPT,
                                        "--until-end-of-input", "--record", records};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const bool is_path = i > 0 && takes_path(arguments[i - 1]);
        command.push_back(is_path ? host_path_argument(arguments[i - 1], arguments[i])
                                  : arguments[i]);
    }
    // Not a request record (those end in ".http").
    const std::filesystem::path output = records_.path() / "service-output.txt";
    std::string why;
    if (!host::start_host_program(records_.path(), output, command, &why)) {
        return why;
    }
    pid_ = 0;

    const bool ready = host::read_output_lines(
        output, [this](const std::string& line) { return take_start_line(line); }, kStartTimeoutMs);
    return ready ? std::string() : "the sample service did not start";
}

SampleService::~SampleService() {
    if (pid_ >= 0) {
        host::stop_host_program(records_.path());
    }
}

bool runs_under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace notepics::sample
