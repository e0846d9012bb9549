/*
 * End-to-end tests of the note download workflow. Each fixture test serves picture files from a
 * scratch folder through its own sample service and points WorkflowSettings at that service's
 * origins and at a fresh download folder. It then drives a RecordingWindow whose link-changed
 * callback calls on_link_changed. A paste starts a run. The test compares the window's log of
 * runs, captions, messages and box changes with sequences built by saving_run_log, checks the
 * saved files byte for byte, and inspects the requests the service recorded. start has to run
 * before note_address and before any paste, because both rely on service_ and the origins it fills
 * in.
 */
#include "download/workflow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "download/service_config.h"
#include "held_temporary_file.h"
#include "picture_samples.h"
#include "recording_window.h"
#include "sample_service.h"

namespace notepics {
namespace {

using sample::read_file;
using sample::SampleService;
using sample::ScratchFolder;
using sample::write_file;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// Every picture request is expected to end with this query after the identifier. picture_target
// appends it, so the tests' expected targets follow whatever query the workflow sends.
constexpr std::string_view kQuery = "?imageView2/2/w/1200/format/webp";

// A whole PNG with bytes that survive only an exact copy: zero bytes, high
// bytes, the name.
std::string picture_bytes(std::string_view name) {
    // The framing pieces are built as string_views with an explicit length of 4, so their embedded
    // zero bytes are kept. A plain literal would be cut at its first NUL.
    return testing::sample_png(text_concat({std::string_view("\0\0\0\x0D", 4), "picture ", name,
                                            std::string_view("\xFF\xD8\x00\x7F", 4)}));
}

std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration order is unspecified, so the names are sorted to let ElementsAre compare
    // them in a fixed order, with dot-files sorting before letters.
    std::sort(names.begin(), names.end());
    return names;
}

// The log of one run that saved `count` pictures, `failed` of them not.
std::vector<std::string> saving_run_log(const std::string& box, int count, int failed = 0) {
    const std::string n = std::to_string(count);
    // Example: saving_run_log("x", 2, 1) gives "run: x", the 0/2 caption, the 1/2 and 2/2 progress
    // captions, the end caption with failure 1/2, and then "box: ", "run: ", "end", "end".
    std::vector<std::string> log = {"run: " + box, text_concat({"caption: 开始下载：0/", n})};
    // There is one progress caption for every identifier tried, whether it failed or not. A run of
    // 3 with 3 failures still logs 1/3, 2/3 and 3/3.
    for (int i = 1; i <= count; ++i) {
        log.push_back(text_concat({"caption: 正在下载：", std::to_string(i), "/", n}));
    }
    log.push_back(failed == 0
                      ? "caption: 下载完成"
                      : text_concat({"caption: 下载完成，失败 ", std::to_string(failed), "/", n}));
    // The box is cleared, and the run that clearing starts ends at once.
    log.insert(log.end(), {"box: ", "run: ", "end", "end"});
    return log;
}

// Each test starts a sample service of its own, serving the files of
// `served_` as pictures, and runs the workflow into `folder_`.
class Workflow : public ::testing::Test {
  protected:
    void serve(const std::string& identifier) {
        // The served file carries the identifier's name, and its contents are the same
        // picture_bytes that expect_saved later compares with.
        ASSERT_TRUE(write_file(served_.path() / identifier, picture_bytes(identifier)));
    }
    void start(std::vector<std::string> arguments) {
        // The service serves pictures from served_. Calling start again replaces service_: the
        // previous service is released once the new one has been assigned.
        arguments.insert(arguments.end(), {"--pictures", served_.path().string()});
        std::string error;
        service_ = SampleService::start(arguments, &error);
        ASSERT_TRUE(service_) << error;
        // The origins are copied into settings_ only now, because the ports are known only after
        // the service is running.
        settings_.web_origin = service_->web_origin();
        settings_.picture_origin = service_->picture_origin();
        settings_.picture_folder = folder_;
    }
    // create_directory fails if the folder already exists, so each test starts with an empty
    // folder_ inside its own fresh scratch_.
    void SetUp() override { ASSERT_TRUE(std::filesystem::create_directory(folder_)); }

    std::string note_address(std::string_view note) const {
        return text_concat({service_->web_origin(), "explore/", note});
    }
    std::string picture_target(std::string_view identifier) const {
        return text_concat({"/", identifier, kQuery});
    }
    // This checks the contents of every listed picture and also that folder_ holds exactly those
    // files. A stray temporary file or an extra picture therefore fails the test.
    void expect_saved(const std::vector<std::string>& identifiers) const {
        std::vector<std::string> names;
        for (const std::string& identifier : identifiers) {
            names.push_back(identifier + ".jpg");
            EXPECT_EQ(read_file(folder_ / (identifier + ".jpg")), picture_bytes(identifier))
                << identifier;
        }
        EXPECT_THAT(files_in(folder_), UnorderedElementsAreArray(names));
    }

    ScratchFolder served_;
    // scratch_ is the parent of folder_, so a test can check that nothing was written beside the
    // download folder.
    ScratchFolder scratch_;
    // Members are initialised in declaration order, so folder_ must stay declared after scratch_,
    // whose path it uses.
    const std::filesystem::path folder_ = scratch_.path() / "program";
    std::unique_ptr<SampleService> service_;
    WorkflowSettings settings_;
    // The callback reads settings_ through this at every change, not a copy taken at construction.
    // Settings changed after start, such as picture_origin or choose_picture_folder, therefore
    // apply to later pastes.
    RecordingWindow window_{[this](NoteWindow& w) { on_link_changed(w, settings_); }};
};

// What the user pastes, and the pages that are asked for on the way.
struct PastedText {
    std::string_view label;
    // The text is built from the running service because the links contain its ports.
    std::function<std::string(const SampleService&)> text;  // UTF-8
    std::vector<std::string> web_targets;
};

TEST_F(Workflow, EveryKindOfPastedTextSavesThePictures) {
    for (const char* identifier : {"a", "b", "c"}) {
        serve(identifier);
    }
    start({"--note", "n1=a,b,c"});
    // A short link costs three page requests: the short link, the discovery item and the explore
    // page with its share source. A note address costs only the one explore page.
    const std::vector<std::string> via_short_link = {
        "/s/n1", "/discovery/item/n1?app_platform=android", "/explore/n1?xsec_source=app_share"};
    const PastedText cases[] = {
        {"share text", [](const SampleService& s) { return s.share_text("n1"); }, via_short_link},
        {"bare short link", [](const SampleService& s) { return s.short_link("n1"); },
         via_short_link},
        {"share text with the link alone",
         [](const SampleService& s) { return s.short_link("n1") + "，复制本条信息"; },
         via_short_link},
        {"note address",
         [](const SampleService& s) { return s.web_origin() + "explore/n1"; },
         {"/explore/n1"}},
    };
    for (const PastedText& c : cases) {
        SCOPED_TRACE(c.label);
        // The folder is emptied for each case so that expect_saved sees only the files of that
        // case.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        // The service's requests accumulate over all cases, so only those after this index belong
        // to the current case.
        const std::size_t asked_before = service_->requests().size();
        // A fresh window is used for each case so its log starts empty.
        RecordingWindow window([this](NoteWindow& w) { on_link_changed(w, settings_); });
        const std::string text = c.text(*service_);

        // The window holds GBK text. Its log is compared in UTF-8, while box() is compared in GBK
        // bytes.
        window.paste(gbk(text));

        EXPECT_THAT(window.log(), ElementsAreArray(saving_run_log(text, 3)));
        EXPECT_EQ(window.box(), "");
        expect_saved({"a", "b", "c"});
        const auto requests = service_->requests();
        std::vector<std::string> web, pictures;
        // Requests are split by which server received them, keeping their order within each
        // server.
        for (std::size_t i = asked_before; i < requests.size(); ++i) {
            (requests[i].server == "web" ? web : pictures).push_back(requests[i].target());
        }
        EXPECT_THAT(web, ElementsAreArray(c.web_targets));
        EXPECT_THAT(pictures,
                    ElementsAre(picture_target("a"), picture_target("b"), picture_target("c")));
    }
}

TEST_F(Workflow, AnHttpsShareLinkKeepsItsScheme) {
    if (sample::runs_under_wine()) {
        GTEST_SKIP() << "wine's Schannel accepts a certificate nobody trusts; Windows refuses it";
    }
    serve("a");
    // Both servers speak https with a certificate nobody trusts: pages are
    // fetched regardless, pictures are not.
    start({"--note", "n1=a", "--tls"});
    const std::string text = service_->share_text("n1");
    // This guards that the share text really carries an https link; otherwise the test would not
    // exercise keeping the scheme.
    ASSERT_THAT(text, ::testing::HasSubstr(" https://"));

    window_.paste(gbk(text));

    // One picture, one failure: the pages are fetched and the run completes, but the untrusted
    // picture server yields nothing.
    EXPECT_THAT(window_.log(), ElementsAreArray(saving_run_log(text, 1, 1)));
    EXPECT_THAT(service_->targets("web"),
                ElementsAre("/s/n1", "/discovery/item/n1?app_platform=android",
                            "/explore/n1?xsec_source=app_share"));
    EXPECT_THAT(files_in(folder_), IsEmpty());
}

TEST_F(Workflow, CaptionsAreGbk) {
    serve("a");
    start({"--note", "n1=a"});
    // A note address is plain ASCII, so it is pasted without conversion to GBK.
    window_.paste(note_address("n1"));
    EXPECT_THAT(window_.captions(),
                ElementsAre("\xBF\xAA\xCA\xBC\xCF\xC2\xD4\xD8\xA3\xBA"
                            "0/1",  // 开始下载：0/1
                            "\xD5\xFD\xD4\xDA\xCF\xC2\xD4\xD8\xA3\xBA"
                            "1/1",                                 // 正在下载：1/1
                            "\xCF\xC2\xD4\xD8\xCD\xEA\xB3\xC9"));  // 下载完成
}

TEST(WorkflowEndCaption, NamesTheFolderAfterTheCountWhenGiven) {
    const struct {
        int failed;
        int count;
        std::string folder;
        std::string expected;
    } cases[] = {
        {0, 4, "", "下载完成"},
        {1, 4, "", "下载完成，失败 1/4"},
        {0, 4, "~/Pictures/notepics", "下载完成 → ~/Pictures/notepics"},
        {4, 4, "~/图片/notepics", "下载完成，失败 4/4 → ~/图片/notepics"},
    };
    for (const auto& c : cases) {
        // end_caption takes the folder's display name in GBK and returns GBK. An empty name leaves
        // out the arrow part, and a failure count adds the "failed n/count" part before it.
        EXPECT_EQ(utf8(end_caption(c.failed, c.count, gbk(c.folder))), c.expected);
    }
}

// Every run that has pictures to save asks for its folder once, after the
// page and before the first picture, and saves there.
TEST_F(Workflow, EachRunChoosesItsFolderBeforeTheFirstPicture) {
    serve("a");
    serve("b");
    start({"--note", "n1=a,b", "--note", "bare="});
    const std::filesystem::path named = scratch_.path() / "named";
    ASSERT_TRUE(std::filesystem::create_directory(named));
    // The answers are consumed front first. The first saving run gets "named" with a display name,
    // so its caption carries the arrow. The later run gets folder_ with an empty name, so its
    // caption has none.
    std::vector<PictureFolder> answers = {{named, gbk("~/图片/notepics")}, {folder_, ""}};
    std::vector<std::size_t> pictures_fetched_when_asked;
    settings_.choose_picture_folder = [&] {
        // This records how many pictures had been fetched when the folder was asked for: 0 for the
        // first run, and 2 for the third paste, which follows the first run's two pictures.
        pictures_fetched_when_asked.push_back(service_->targets("picture").size());
        PictureFolder answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    };

    window_.paste(note_address("n1"));
    window_.paste(note_address("bare"));  // nothing to save: nothing asked
    EXPECT_THAT(files_in(named), ElementsAre("a.jpg", "b.jpg"));
    EXPECT_THAT(files_in(folder_), IsEmpty());
    EXPECT_EQ(utf8(window_.captions().back()), "下载完成 → ~/图片/notepics");

    // named is emptied so that the next run's pictures can be shown to land in folder_ only.
    std::filesystem::remove(named / "a.jpg");
    std::filesystem::remove(named / "b.jpg");
    window_.paste(note_address("n1"));
    expect_saved({"a", "b"});
    EXPECT_THAT(files_in(named), IsEmpty());
    EXPECT_EQ(utf8(window_.captions().back()), "下载完成");
    // Exactly two asks are recorded. The run of the note without pictures never asked, or it would
    // have consumed an answer.
    EXPECT_THAT(pictures_fetched_when_asked, ElementsAre(0u, 2u));
}

TEST_F(Workflow, APageWithoutIdentifiersOnlyShowsTheMessage) {
    serve("a");
    start({"--note", "bare="});
    const struct {
        std::string_view label;
        std::string text;
    } cases[] = {
        {"note without pictures", note_address("bare")},
        {"unknown note", note_address("unknown")},
        {"words before the address", text_concat({"see ", note_address("bare")})},
        {"short link that leads nowhere", service_->web_origin() + "s-nowhere"},
        {"not a link", "a"},
        {"note server unreachable", sample::unreachable_origin() + "explore/bare"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingWindow window([this](NoteWindow& w) { on_link_changed(w, settings_); });
        window.paste(gbk(c.text));
        EXPECT_THAT(window.log(),
                    ElementsAre("run: " + c.text, "message: 地址错误或软件失效", "end"));
        // Unlike a saving run, which clears the box, the pasted text stays in the box.
        EXPECT_EQ(window.box(), gbk(c.text));
    }
    EXPECT_THAT(files_in(folder_), IsEmpty());
    EXPECT_THAT(service_->targets("picture"), IsEmpty());
}

TEST_F(Workflow, AnEmptyBoxDoesNothing) {
    start({"--note", "n1=a"});
    window_.paste("");
    // An empty box still logs a run and its end, but no request reaches the service.
    EXPECT_THAT(window_.log(), ElementsAre("run: ", "end"));
    EXPECT_THAT(service_->requests(), IsEmpty());
}

TEST_F(Workflow, UnreachablePictureServerSavesNothingAndSaysSo) {
    start({"--note", "n1=a,b,c"});
    // This is changed after start but before the paste; the window callback reads settings_ at
    // paste time, so it takes effect.
    settings_.picture_origin = sample::unreachable_origin();
    ASSERT_TRUE(write_file(folder_ / "b.jpg", "older b"));

    window_.paste(note_address("n1"));

    EXPECT_THAT(window_.log(), ElementsAreArray(saving_run_log(note_address("n1"), 3, 3)));
    // The picture that could not be fetched leaves the older b.jpg untouched rather than emptying
    // or deleting it. No file is created for a or c.
    EXPECT_THAT(files_in(folder_), ElementsAre("b.jpg"));
    EXPECT_EQ(read_file(folder_ / "b.jpg"), "older b");
}

TEST_F(Workflow, AFailedDownloadLeavesTheOlderFileAndCountsAsFailed) {
    for (const char* identifier : {"a", "b", "c"}) {
        serve(identifier);
    }
    // Each case is a service of its own; "gone" is a picture it does not have.
    const struct {
        std::string_view fault;
        std::string failing;
    } cases[] = {{"404", "b"}, {"500", "b"}, {"cut", "b"}, {"drop", "b"}, {"", "gone"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        std::vector<std::string> arguments = {"--note", "n=a," + c.failing + ",c"};
        if (!c.fault.empty()) {
            arguments.insert(arguments.end(), {"--fault", text_concat({c.failing, "=", c.fault})});
        }
        // A new service for each case replaces service_, so each case's faults apply only to that
        // case.
        start(arguments);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        // The older file stands where the failing picture would be written, so the test can show
        // it survives.
        ASSERT_TRUE(write_file(folder_ / (c.failing + ".jpg"), "older picture"));
        RecordingWindow window([this](NoteWindow& w) { on_link_changed(w, settings_); });

        window.paste(note_address("n"));

        // Three pictures with exactly one failure: a and c are saved whatever the fault on the
        // middle one.
        EXPECT_THAT(window.log(), ElementsAreArray(saving_run_log(note_address("n"), 3, 1)));
        EXPECT_EQ(read_file(folder_ / (c.failing + ".jpg")), "older picture");
        EXPECT_EQ(read_file(folder_ / "a.jpg"), picture_bytes("a"));
        EXPECT_EQ(read_file(folder_ / "c.jpg"), picture_bytes("c"));
        EXPECT_THAT(files_in(folder_), UnorderedElementsAre("a.jpg", c.failing + ".jpg", "c.jpg"));
    }
}

// Answers without a length end where the connection closes: whether the
// picture came whole only its container tells.
TEST_F(Workflow, APictureCutWithoutALengthLeavesTheOlderFileAndCountsAsFailed) {
    const struct {
        std::string_view format;
        std::function<std::string(std::string_view)> make;
    } formats[] = {{"webp", testing::sample_webp},
                   {"jpeg", testing::sample_jpeg},
                   {"png", testing::sample_png},
                   {"gif", testing::sample_gif}};
    // The note's value is a placeholder, replaced once all the identifiers are known.
    std::vector<std::string> arguments = {"--note", ""};
    std::string identifiers;
    for (const auto& f : formats) {
        const std::string whole(f.format), cut = text_concat({f.format, "-cut"});
        // Large enough that half of it leaves in a packet of its own.
        const std::string picture = f.make(std::string(100000, static_cast<char>(whole[0])));
        // Each format is served twice. The whole copy uses the "close" fault and the cut copy uses
        // "close-cut", and both have an older file to be kept or replaced.
        for (const std::string& identifier : {whole, cut}) {
            ASSERT_TRUE(write_file(served_.path() / identifier, picture));
            ASSERT_TRUE(write_file(folder_ / (identifier + ".jpg"), "older " + identifier));
            // This builds a comma-separated list such as "webp,webp-cut,jpeg,jpeg-cut,...", with
            // no leading comma.
            identifiers += text_concat({identifiers.empty() ? "" : ",", identifier});
        }
        arguments.insert(arguments.end(),
                         {"--fault", whole + "=close", "--fault", cut + "=close-cut"});
    }
    arguments[1] = "n=" + identifiers;
    start(arguments);

    window_.paste(note_address("n"));

    // Eight pictures: the four whole ones are saved and the four cut ones count as failed.
    EXPECT_THAT(window_.log(), ElementsAreArray(saving_run_log(note_address("n"), 8, 4)));
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        const std::string whole(f.format);
        EXPECT_EQ(read_file(folder_ / (whole + ".jpg")),
                  f.make(std::string(100000, static_cast<char>(whole[0]))));
        EXPECT_EQ(read_file(folder_ / (whole + "-cut.jpg")), "older " + whole + "-cut");
    }
    // Eight files means one per identifier, with no temporary file left behind by the cut
    // downloads.
    EXPECT_EQ(files_in(folder_).size(), 8u);  // nothing else left behind
}

// A run killed mid-write (SIGKILL, a power cut) leaves its temporary file
// behind; the next run that saves into the folder removes it, but not the
// file of a copy that is writing there right now.
TEST_F(Workflow, ARunRemovesTheTemporaryFilesOfEndedRunsOnly) {
    serve("a");
    start({"--note", "n1=a"});
    ASSERT_TRUE(write_file(folder_ / ".notepics-4711-1-123.part", "half a picture"));
    // This file is kept held open for the whole run, standing for a copy that is still writing.
    testing::HeldTemporaryFile running(folder_ / ".notepics-4712-1-456.part");
    ASSERT_TRUE(running.held());

    window_.paste(note_address("n1"));

    EXPECT_THAT(window_.log(), ElementsAreArray(saving_run_log(note_address("n1"), 1)));
    // The leftover temporary file is gone, the held one remains, and the picture is saved beside
    // it.
    EXPECT_THAT(files_in(folder_), ElementsAre(".notepics-4712-1-456.part", "a.jpg"));
}

TEST_F(Workflow, IdentifiersThatNamePathsAreNeitherFetchedNorWritten) {
    serve("a");
    // Six identifiers; the five that name paths are counted as failed without a request, and only
    // "a" is fetched.
    start({"--note", "n1=../x,..,.,a\\b,/tmp/y,a"});

    window_.paste(note_address("n1"));

    EXPECT_THAT(window_.log(), ElementsAreArray(saving_run_log(note_address("n1"), 6, 5)));
    EXPECT_THAT(service_->targets("picture"), ElementsAre(picture_target("a")));
    expect_saved({"a"});
    // Only the download folder exists in scratch_, so no identifier wrote outside it.
    EXPECT_THAT(files_in(scratch_.path()), ElementsAre("program"));
}

TEST_F(Workflow, ARepeatedIdentifierIsDownloadedEachTime) {
    serve("a");
    serve("b");
    start({"--note", "n1=a,b,a"});

    window_.paste(note_address("n1"));

    // A repeated identifier is a separate picture for counting and fetching. Its second download
    // writes the same a.jpg again, so only two files result.
    EXPECT_THAT(window_.log(), ElementsAreArray(saving_run_log(note_address("n1"), 3)));
    EXPECT_THAT(service_->targets("picture"),
                ElementsAre(picture_target("a"), picture_target("b"), picture_target("a")));
    expect_saved({"a", "b"});
}

TEST_F(Workflow, AnEmptyIdentifierIsNeitherFetchedNorWritten) {
    const std::filesystem::path empty_picture = served_.path() / "empty";
    ASSERT_TRUE(write_file(empty_picture, picture_bytes("")));
    serve("a");
    // "n2=,a," names an empty identifier, "a" and another empty one; the
    // service would even answer the empty one with a picture.
    start({"--note", "n2=,a,", "--picture", text_concat({"=", empty_picture.string()})});

    window_.paste(note_address("n2"));

    // Three identifiers with two failures: the two empty ones are skipped although the service
    // would answer them.
    EXPECT_THAT(window_.log(), ElementsAreArray(saving_run_log(note_address("n2"), 3, 2)));
    EXPECT_THAT(service_->targets("picture"), ElementsAre(picture_target("a")));
    expect_saved({"a"});
}

TEST_F(Workflow, TheNoteRequestCarriesTheCookieAndFollowsNoRedirect) {
    serve("a");
    // The note page answers 302 elsewhere; its own body still names "a".
    start({"--note", "n1=a", "--moved", "n1=/explore/elsewhere"});

    window_.paste(note_address("n1"));

    const auto requests = service_->requests();
    // Only two requests arrive: the note page, whose 302 is not followed, and the one picture
    // named in its body.
    ASSERT_EQ(requests.size(), 2u);
    const std::string host = service_->web_origin().substr(7, service_->web_origin().size() - 8);
    EXPECT_EQ(requests[0].server, "web");
    EXPECT_EQ(requests[0].head,
              text_concat({"GET /explore/n1 HTTP/1.1\r\n"
                           "Host: ",
                           host,
                           "\r\n"
                           "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; "
                           "Trident/5.0)\r\n"
                           "Accept: text/html, application/xhtml+xml, */*\r\n"
                           "Accept-Encoding: identity\r\n"
                           "Accept-Language: zh-cn\r\n"
                           "Cache-Control: no-cache\r\n"
                           "Cookie: ",
                           note_cookie_text,
                           "\r\n"
                           "\r\n"}));
    EXPECT_EQ(requests[1].target(), picture_target("a"));
    expect_saved({"a"});
}

TEST_F(Workflow, ARunStartedWhileThePageLoadsGoesToItsEndFirst) {
    for (const char* identifier : {"a", "b", "c"}) {
        serve(identifier);
    }
    start({"--note", "n1=a,b", "--note", "n2=c"});
    // The user pastes the second note while the first one's page loads.
    window_.at_next_pump([this](RecordingWindow& w) { w.paste(note_address("n2")); });

    window_.paste(note_address("n1"));

    // The nested run's whole log comes right after the outer run's first line. The rest of the
    // outer log follows without its own leading "run:" entry, which is already in place.
    std::vector<std::string> expected = {text_concat({"run: ", note_address("n1")})};
    const std::vector<std::string> nested = saving_run_log(note_address("n2"), 1);
    expected.insert(expected.end(), nested.begin(), nested.end());
    const std::vector<std::string> outer = saving_run_log(note_address("n1"), 2);
    expected.insert(expected.end(), outer.begin() + 1, outer.end());
    EXPECT_THAT(window_.log(), ElementsAreArray(expected));
    // Picture c is fetched first because the nested run completes before the outer run saves a and
    // b.
    EXPECT_THAT(service_->targets("picture"),
                ElementsAre(picture_target("c"), picture_target("a"), picture_target("b")));
    expect_saved({"a", "b", "c"});
}

}  // namespace
}  // namespace notepics
