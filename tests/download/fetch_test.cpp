/*
 * Checks the downloader's public calls against two kinds of server: the sample service, started
 * afresh in each FetchUrlBytes test with fault arguments, and one scripted loopback server shared
 * by the FetchUrlBytesLoopback suite. fetch_url_bytes is expected to give the whole body or
 * std::nullopt, never part of one. The service tests read back the request heads it records, to
 * check how each request was asked for. is_picture_answer is checked on its own against hand-built
 * responses.
 */
#include "download/fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/loopback_server.h"
#include "picture_samples.h"
#include "sample_service.h"

namespace notepics {
namespace {

using sample::SampleService;
using sample::ScratchFolder;
using sample::write_file;

// Appended to every picture address; the expected request head below spells it out again.
constexpr std::string_view kQuery = "?imageView2/2/w/1200/format/webp";
// The explicit length 17 keeps the embedded NUL and the two high bytes ("picture bytes " is 14,
// plus 3), so the picture carries bytes a C string would cut off.
const std::string kPicture = testing::sample_png(std::string("picture bytes \0\xFF\xFE", 17));

// A failed fetch reads as "<failed>", so a mismatch shows a failure rather than an empty body.
std::string as_string(const std::optional<ByteBuffer>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<failed>");
}

// A sample service serving kPicture as "a", with more arguments.
class FetchUrlBytes : public ::testing::Test {
  protected:
    // The caller's fault arguments come first; the note and picture folder are always appended, so
    // every service serves kPicture as "a".
    void start(std::vector<std::string> arguments = {}) {
        ASSERT_TRUE(write_file(pictures_.path() / "a", kPicture));
        arguments.insert(arguments.end(),
                         {"--note", "n=a", "--pictures", pictures_.path().string()});
        std::string error;
        service_ = SampleService::start(arguments, &error);
        ASSERT_TRUE(service_) << error;
    }
    // The origin already ends in "/", so "a" becomes ".../a?imageView2/...".
    std::string picture_address(std::string_view identifier) const {
        return text_concat({service_->picture_origin(), identifier, kQuery});
    }

    ScratchFolder pictures_;
    std::unique_ptr<SampleService> service_;
};

TEST_F(FetchUrlBytes, SendsAPlainHttp10GetAndReturnsTheWholeBody) {
    start();
    EXPECT_EQ(as_string(fetch_url_bytes(picture_address("a"))), kPicture);

    const auto requests = service_->requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string host =
        service_->picture_origin().substr(7, service_->picture_origin().size() - 8);
    EXPECT_EQ(requests[0].head,
              text_concat({"GET /a?imageView2/2/w/1200/format/webp HTTP/1.0\r\n"
                           "Host: ",
                           host,
                           "\r\n"
                           "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
                           "Accept: */*\r\n"
                           "\r\n"}));
}

// Fault r10 redirects to /a and each earlier ri to r(i+1), so the ten-redirect limit lets r1
// through and stops r0.
TEST_F(FetchUrlBytes, FollowsUpToTenRedirects) {
    // r0 -> r1 -> ... -> r10 -> a: eleven redirects from r0, ten from r1.
    std::vector<std::string> arguments;
    for (int i = 0; i <= 10; ++i) {
        // i == 10 ends the chain at the real picture; i == 0 gives "r0=redirect:/r1".
        const std::string next = i == 10 ? "/a" : text_concat({"/r", std::to_string(i + 1)});
        arguments.insert(arguments.end(),
                         {"--fault", text_concat({"r", std::to_string(i), "=redirect:", next})});
    }
    start(arguments);

    EXPECT_EQ(as_string(fetch_url_bytes(picture_address("r1"))), kPicture);
    EXPECT_EQ(fetch_url_bytes(picture_address("r0")), std::nullopt);
    // Every hop is asked the same plain way.
    for (const auto& request : service_->requests()) {
        EXPECT_THAT(request.head, ::testing::HasSubstr(" HTTP/1.0\r\n"));
        EXPECT_THAT(request.head, ::testing::Not(::testing::HasSubstr("Cookie")));
    }
}

// Each case is a way to fail; any of them must give no bytes at all, not a partial or error body.
TEST_F(FetchUrlBytes, FailedDownloadsGiveNoBytes) {
    start({"--fault", "e404=404", "--fault", "e500=500", "--fault", "cut=cut", "--fault",
           "drop=drop", "--fault", "to-file=redirect:file:///etc/passwd", "--fault",
           "to-ftp=redirect:ftp://127.0.0.1/a"});
    const struct {
        std::string_view label;
        std::string address;
    } cases[] = {
        {"status 404 with a page", picture_address("e404")},
        {"status 500", picture_address("e500")},
        {"no such picture", picture_address("nothing")},
        {"body cut off", picture_address("cut")},
        {"connection closed unanswered", picture_address("drop")},
        {"redirect to a file", picture_address("to-file")},
        {"redirect to ftp", picture_address("to-ftp")},
        {"nobody listening", sample::unreachable_origin() + "a"},
        {"empty address", ""},
        {"not an address", "picture a"},
        {"no scheme", service_->picture_origin().substr(7) + "a"},
        {"file scheme", "file:///etc/passwd"},
        {"ftp scheme", "ftp://127.0.0.1/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(fetch_url_bytes(c.address), std::nullopt);
    }
}

// The second argument is the byte limit: 4999 refuses a 5000-byte body whether it is streamed or
// announced, while 5000 takes all of it, so the limit is inclusive.
TEST_F(FetchUrlBytes, RefusesABodyOverTheLimit) {
    start({"--fault", "stream=stream:5000", "--fault", "announced=announce:5000"});
    EXPECT_EQ(fetch_url_bytes(picture_address("stream"), 4999), std::nullopt);
    EXPECT_EQ(fetch_url_bytes(picture_address("announced"), 4999), std::nullopt);
    const std::optional<ByteBuffer> whole = fetch_url_bytes(picture_address("stream"), 5000);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->size(), 5000u);
}

// Sets environment variables for one scope.
class ScopedEnvironment {
  public:
    // Sets each pair at construction; the destructor removes them, whatever values they had
    // before.
    explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> values)
        : values_(std::move(values)) {
        for (const auto& [name, value] : values_) {
#ifdef _WIN32
            ::_putenv_s(name.c_str(), value.c_str());
#else
            ::setenv(name.c_str(), value.c_str(), 1);
#endif
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : values_) {
#ifdef _WIN32
            ::_putenv_s(name.c_str(), "");  // an empty value removes the variable
#else
            ::unsetenv(name.c_str());
#endif
        }
    }

  private:
    std::vector<std::pair<std::string, std::string>> values_;
};

// Lower- and upper-case names are both set to an address nobody answers, so the fetch can only
// succeed by connecting directly.
TEST_F(FetchUrlBytes, IgnoresProxiesNamedByTheEnvironment) {
    start();
    const std::string dead_proxy = sample::unreachable_origin();
    const ScopedEnvironment proxies({{"http_proxy", dead_proxy},
                                     {"HTTPS_PROXY", dead_proxy},
                                     {"ALL_PROXY", dead_proxy},
                                     {"all_proxy", dead_proxy}});
    EXPECT_EQ(as_string(fetch_url_bytes(picture_address("a"))), kPicture);
}

// Under --tls the service uses a certificate the system does not trust; the fetch must fail before
// any request is sent.
TEST_F(FetchUrlBytes, RejectsACertificateTheSystemDoesNotTrust) {
    if (sample::runs_under_wine()) {
        GTEST_SKIP() << "wine's Schannel accepts a certificate nobody trusts; Windows refuses it";
    }
    start({"--tls"});
    ASSERT_EQ(service_->picture_origin().rfind("https://", 0), 0u);
    EXPECT_EQ(fetch_url_bytes(picture_address("a")), std::nullopt);
    // The service records no request, so the handshake failed before the request head was sent.
    EXPECT_THAT(service_->requests(), ::testing::IsEmpty());  // nothing was sent
}

// A non-empty body counts unless its type is text, JSON or XHTML; types are compared without case
// and around spaces, and an empty body never counts.
TEST(IsPictureAnswer, RefusesEmptyBodiesTextAndJson) {
    const struct {
        std::string content_type;
        std::string body;
        bool picture;
    } cases[] = {
        {"image/webp", "RIFF", true},
        {"", "bytes", true},
        {"application/octet-stream", "bytes", true},
        {"image/svg+xml", "<svg/>", true},
        {"image/webp", "", false},
        {"", "", false},
        {"text/html; charset=utf-8", "<html>", false},
        {" TEXT/Plain ", "x", false},
        {"application/json", "{}", false},
        {"Application/JSON;charset=utf-8", "{}", false},
        {"application/problem+json", "{}", false},
        {"application/xhtml+xml", "<html/>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content_type + " / " + c.body);
        EXPECT_EQ(is_picture_answer({.status = 200,
                                     .content_type = c.content_type,
                                     .body = ByteBuffer(c.body.begin(), c.body.end())}),
                  c.picture);
    }
}

// Pictures from a scripted server, for what the sample service does not do.
class FetchUrlBytesLoopback : public ::testing::Test {
  protected:
    // One server serves the whole suite: /hang never answers, /stall promises 100 bytes but sends
    // 4 and hangs, /to-hang redirects into /hang.
    static void SetUpTestSuite() {
        using testing::LoopbackRoute;
        server_ = std::make_unique<testing::LoopbackServer>(std::vector<LoopbackRoute>{
            LoopbackRoute::reply("/webp", "200 OK", {"Content-Type: image/webp"}, "RIFF"),
            LoopbackRoute::raw("/untyped", "HTTP/1.0 200 OK\r\n\r\nbytes"),
            LoopbackRoute::raw("/to-webp",
                               "HTTP/1.1 302 Found\r\nLocation: /webp\r\n"
                               "Content-Type: text/html\r\nContent-Length: 0\r\n\r\n"),
            LoopbackRoute::raw("/hang", "", "hang"),
            LoopbackRoute::raw("/stall", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf",
                               "hang"),
            LoopbackRoute::raw("/to-hang",
                               "HTTP/1.1 302 Found\r\nLocation: /hang\r\n"
                               "Content-Length: 0\r\n\r\n"),
        });
    }
    static void TearDownTestSuite() { server_.reset(); }
    // Fails each test with the server's own error if it could not start.
    void SetUp() override { ASSERT_TRUE(server_->running()) << server_->error(); }

    static inline std::unique_ptr<testing::LoopbackServer> server_;
};

// /to-webp's redirect carries its own text/html type, yet the final image/webp is reported, and a
// response without a type gives an empty one.
TEST_F(FetchUrlBytesLoopback, TellsTheContentTypeOfTheFinalResponse) {
    const struct {
        const char* target;
        std::string content_type;
        std::string body;
    } cases[] = {
        {"/webp", "image/webp", "RIFF"},
        {"/to-webp", "image/webp", "RIFF"},
        {"/untyped", "", "bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const std::optional<FetchedResponse> response =
            fetch_url_response(server_->http_url(c.target));
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->content_type, c.content_type);
        EXPECT_EQ(std::string(response->body.begin(), response->body.end()), c.body);
        // fetch_url_bytes must agree with the body fetch_url_response gives.
        EXPECT_EQ(as_string(fetch_url_bytes(server_->http_url(c.target))), c.body);
    }
}

TEST_F(FetchUrlBytesLoopback, GivesUpOnASilentServerSoonAfterTheTimeOut) {
    // Before the head, in the middle of the body, and after a redirect. How
    // soon is measured in bench/web; here only that it ends well before a
    // second time-out could pass.
    for (const char* target : {"/hang", "/stall", "/to-hang"}) {
        SCOPED_TRACE(target);
        const auto start = std::chrono::steady_clock::now();
        // The third argument, 2, is the time-out here; the 4-second bound is two time-outs, so a
        // fetch waiting out the time-out twice would fail it.
        EXPECT_EQ(fetch_url_bytes(server_->http_url(target), kMaxPictureBytes, 2), std::nullopt);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    }
}

}  // namespace
}  // namespace notepics
