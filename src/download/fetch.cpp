/*
 * Fetches one web address with a plain GET and hands back the body only when the transfer
 * completed and the final status is 2xx. fetch_url_response does the work: it parses the address,
 * configures a Transfer through set_up, performs it and packs status, Content-Type and body. The
 * fetch_url_bytes overloads fill in the default limit and time-out and keep only the body.
 * fetch_picture further refuses answers labelled as text or JSON and pictures whose container ends
 * beyond the bytes received.
 */
#include "download/fetch.h"

#include <string>
#include <utility>

#include "download/picture_container.h"
#include "text/ascii.h"
#include "web/transfer.h"

namespace notepics {
namespace {

constexpr std::string_view kUserAgentLine =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr std::string_view kAcceptLine = "Accept: */*";

// The plain GET of a picture, set up step by step; false when a step was
// refused.
bool set_up(Transfer& transfer, const WebAddress& address, std::size_t max_bytes,
            int timeout_seconds) {
    const std::vector<std::string> lines = {std::string(kUserAgentLine), std::string(kAcceptLine)};
    // The chain stops at the first refused step, so nothing later is configured on a transfer that
    // failed to open its session or to take the address.
    return transfer.ready() && transfer.open_session("") &&
           transfer.limit_time(time_limit_of(timeout_seconds)) && transfer.aim_at(address) &&
           transfer.set_request({.method = "GET",
                                 .body = {},
                                 .version = HttpVersion::v1_0,
                                 .max_body_bytes = max_bytes,
                                 .over_limit = OverLimit::give_up}) &&
           transfer.set_certificates(Certificates::verify) &&
           transfer.set_redirects(Redirects::follow) && transfer.set_header_lines(lines, lines);
}

// The media type of a Content-Type value: before any ";", without blanks,
// in lower case.
std::string media_type(std::string_view content_type) {
    // With no ";" find gives npos and substr keeps the whole value; " Text/HTML ; charset=utf-8"
    // becomes "text/html".
    return ascii_lowercase(trim_ascii(content_type.substr(0, content_type.find(';'))));
}

bool names_text_or_json(std::string_view content_type) {
    const std::string type = media_type(content_type);
    const auto ends_with = [&type](std::string_view tail) {
        return type.size() >= tail.size() &&
               type.compare(type.size() - tail.size(), tail.size(), tail) == 0;
    };
    // rfind at position 0 is a prefix test; "application/ld+json" is caught by the "+json" tail,
    // while "application/octet-stream" is not and may still be a picture.
    return type.rfind("text/", 0) == 0 || type == "application/json" ||
           type == "application/xhtml+xml" ||
           (type.rfind("application/", 0) == 0 && ends_with("+json"));
}

}  // namespace

bool is_picture_answer(const FetchedResponse& response) {
    // An empty Content-Type yields an empty media type that matches none of the text types, so any
    // non-empty body without a type passes.
    return !response.body.empty() && !names_text_or_json(response.content_type);
}

std::optional<ByteBuffer> fetch_picture(std::string_view address, std::size_t max_bytes,
                                        int timeout_seconds) {
    std::optional<FetchedResponse> response =
        fetch_url_response(address, max_bytes, timeout_seconds);
    // is_cut_picture is reached only for a non-empty body that is not labelled as text.
    if (!response || !is_picture_answer(*response) || is_cut_picture(response->body)) {
        return std::nullopt;
    }
    return std::move(response->body);
}

std::optional<ByteBuffer> fetch_url_bytes(std::string_view address) {
    return fetch_url_bytes(address, kMaxPictureBytes);
}

std::optional<ByteBuffer> fetch_url_bytes(std::string_view address, std::size_t max_bytes) {
    return fetch_url_bytes(address, max_bytes, kDefaultTimeoutSeconds);
}

std::optional<ByteBuffer> fetch_url_bytes(std::string_view address, std::size_t max_bytes,
                                          int timeout_seconds) {
    std::optional<FetchedResponse> response =
        fetch_url_response(address, max_bytes, timeout_seconds);
    if (!response) {
        return std::nullopt;
    }
    return std::move(response->body);
}

std::optional<FetchedResponse> fetch_url_response(std::string_view address, std::size_t max_bytes,
                                                  int timeout_seconds) {
    const std::optional<WebAddress> parsed = parse_web_address(address);
    if (!parsed) {
        return std::nullopt;
    }
    Transfer transfer;
    if (!set_up(transfer, *parsed, max_bytes, timeout_seconds)) {
        return std::nullopt;
    }
    // No response, a broken-off read, too many bytes or another status than
    // 2xx: nothing.
    TransferResult result = transfer.perform();
    // A complete body with status 304 or 199 still gives nothing.
    if (result.end != TransferEnd::complete || result.status < 200 || result.status > 299) {
        return std::nullopt;
    }
    return FetchedResponse{.status = result.status,
                           .content_type = std::move(result.content_type),
                           .body = std::move(result.body)};
}

}  // namespace notepics
