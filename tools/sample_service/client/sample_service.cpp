// What the sample service's client does alike on every system; starting and
// stopping the service is in sample_service_posix.cpp and
// sample_service_win32.cpp.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "host_support.h"
#include "sample_service.h"

namespace notepics::sample {
namespace {

// "word rest of line" -> {"word", "rest of line"}.
std::pair<std::string, std::string> split_first_word(const std::string& line) {
    // Splits at the first blank only: "share_text n1 hello world" gives "share_text" and "n1 hello
    // world". A line with no blank is all word and an empty rest.
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        return {line, ""};
    }
    return {line.substr(0, blank), line.substr(blank + 1)};
}

}  // namespace

std::unique_ptr<SampleService> SampleService::start(const std::vector<std::string>& arguments,
                                                    std::string* error) {
    // Built with new because the constructor is private and so out of reach of make_unique.
    std::unique_ptr<SampleService> service(new SampleService());
    std::string why = service->launch(arguments);
    // A launch that reached "ready" without printing both origins still counts as a failure.
    if (why.empty() && (service->web_origin_.empty() || service->picture_origin_.empty())) {
        why = "the sample service did not start";
    }
    if (why.empty()) {
        return service;
    }
    // `error` is optional. On failure, `service` is destroyed when this returns, so its destructor
    // runs before the caller sees null.
    if (error != nullptr) {
        *error = std::move(why);
    }
    return nullptr;
}

ScratchFolder::ScratchFolder(const std::filesystem::path& parent)
    : path_(host::make_scratch_folder("notepics-test-", parent)) {}

ScratchFolder::~ScratchFolder() {
    host::remove_folder_tree(path_);
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // flush() returns the stream, whose state reflects the open and the write, so any failure
    // along the way gives false.
    return static_cast<bool>(file.flush());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened leaves the stream failed, and the result is empty.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string RecordedRequest::target() const {
    const std::size_t first = head.find(' ');
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t second = head.find(' ', first + 1);
    // For "GET /s/n1 HTTP/1.1\r\n..." the blanks are at 3 and 9, giving 9-3-1 = 5 characters,
    // "/s/n1". With no second blank, the target runs to the end of the head.
    return head.substr(first + 1,
                       second == std::string::npos ? std::string::npos : second - first - 1);
}

bool SampleService::take_start_line(const std::string& line) {
    auto [word, rest] = split_first_word(line);
    if (word == "web_origin") {
        web_origin_ = rest;
    } else if (word == "picture_origin") {
        picture_origin_ = rest;
    } else if (word == "short_link" || word == "share_text") {
        // The note name is the second word and everything after it, blanks included, is the value.
        // A repeated note replaces its earlier value.
        auto [note, value] = split_first_word(rest);
        (word == "short_link" ? short_links_ : share_texts_)[note] = value;
    }
    // Unknown words are ignored, and only "ready" ends the start-up read.
    return word == "ready";
}

std::string SampleService::short_link(const std::string& note) const {
    const auto found = short_links_.find(note);
    return found == short_links_.end() ? std::string() : found->second;
}

std::string SampleService::share_text(const std::string& note) const {
    const auto found = share_texts_.find(note);
    return found == share_texts_.end() ? std::string() : found->second;
}

std::vector<RecordedRequest> SampleService::requests() const {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code overload gives an empty range when the folder is missing, so the result is
    // then empty.
    for (const auto& entry : std::filesystem::directory_iterator(records_.path(), error)) {
        if (entry.path().extension() == ".http") {
            files.push_back(entry.path());
        }
    }
    // Record names begin with a zero-padded number, so sorting the paths gives arrival order. The
    // extension check above leaves out other files such as service-output.txt.
    std::sort(files.begin(), files.end());
    std::vector<RecordedRequest> requests;
    for (const auto& file : files) {
        // "0007-picture.http"
        const std::string stem = file.stem().string();
        // The server is everything after the first '-'. With no '-', find gives npos, npos + 1
        // wraps to 0, and the whole stem is used.
        requests.push_back({.server = stem.substr(stem.find('-') + 1), .head = read_file(file)});
    }
    return requests;
}

std::vector<std::string> SampleService::targets(std::string_view server) const {
    std::vector<std::string> result;
    // Every call lists and reads all the record files again.
    for (const RecordedRequest& request : requests()) {
        if (request.server == server) {
            result.push_back(request.target());
        }
    }
    return result;
}

std::string unreachable_origin() {
    const int port = host::free_loopback_port();
    // Without a socket of its own, the port of the discard service, which
    // nothing on a test machine serves.
    return "http://127.0.0.1:" + std::to_string(port != 0 ? port : 9) + "/";
}

}  // namespace notepics::sample
