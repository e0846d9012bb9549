/*
 * Tests picture_files: turning a GBK identifier into a UTF-8 ".jpg" name inside a folder and
 * refusing any identifier that could name another place. It also covers writing bytes over a file
 * so that a failure changes nothing, recognising the writer's temporary names, sweeping temporary
 * files that no running writer holds, and run_directory. Every test works in a ScratchFolder and
 * checks folder contents through names_in. HeldTemporaryFile stands in for a second, still-running
 * writer.
 */
#include "download/picture_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "folder_contents.h"
#include "held_temporary_file.h"
#include "sample_service.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace notepics {
namespace {

using sample::read_file;
using sample::ScratchFolder;
using sample::write_file;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// identifier holds raw GBK bytes. file_name holds the expected UTF-8 name, or nullopt when
// picture_file_path must refuse.
struct FileNameCase {
    std::string_view label;
    std::string identifier;                // GBK
    std::optional<std::string> file_name;  // UTF-8; none: refused
};

// The refused cases are: empty, a separator, a zero byte, and a name of exactly "." or "..". Dots
// elsewhere are kept, so "..." gives "....jpg". A 0x5C that is the second byte of a two-byte
// character is part of that character, not a backslash.
const FileNameCase kFileNameCases[] = {
    {"plain", "1040g2sg30ptk3a1q5e005n3a9hcgc2f1l5jm6ro",
     "1040g2sg30ptk3a1q5e005n3a9hcgc2f1l5jm6ro.jpg"},
    {"empty identifier names no picture", "", std::nullopt},
    {"GBK becomes UTF-8", "\xD6\xD0\xCE\xC4", "中文.jpg"},
    {"second byte 0x5C is no backslash", "\x81\x5C", "乗.jpg"},
    {"a lone 0x80 before 0x5C", "\x80\x5C", std::nullopt},  // the converter reads "€\\"
    {"dots inside", "a..b", "a..b.jpg"},
    {"three dots", "...", "....jpg"},
    {"parent folder", "../x", std::nullopt},
    {"slash", "a/b", std::nullopt},
    {"absolute", "/etc/x", std::nullopt},
    {"backslash", "a\\b", std::nullopt},
    {"backslash alone", "\\", std::nullopt},
    {"zero byte", std::string("a\0b", 3), std::nullopt},
    {"dot", ".", std::nullopt},
    {"dot dot", "..", std::nullopt},
};

TEST(PictureFilePath, NamesOnlyAFileInTheFolder) {
    for (const FileNameCase& c : kFileNameCases) {
        SCOPED_TRACE(c.label);
        const std::optional<std::filesystem::path> path =
            picture_file_path("/pictures", c.identifier);
        if (c.file_name) {
            ASSERT_TRUE(path.has_value());
            // The UTF-8 name goes in as a u8string so std::filesystem converts it to the native
            // encoding before comparing.
            EXPECT_EQ(*path, std::filesystem::path("/pictures") /
                                 std::u8string(c.file_name->begin(), c.file_name->end()));
        } else {
            // gtest streams the message only on failure, which happens only when path holds a
            // value, so `*path` is never read when empty.
            EXPECT_FALSE(path.has_value()) << *path;
        }
    }
}

TEST(PictureFilePath, NeedsAFolder) {
    // With no folder, even a valid identifier names no file.
    EXPECT_FALSE(picture_file_path("", "abc").has_value());
}

TEST(WriteBytesToFile, ReplacesAnOlderFileWithExactlyTheBytes) {
    ScratchFolder folder;
    // A name of Chinese characters: UTF-8 bytes on POSIX systems, a wide name
    // on Windows.
    const std::filesystem::path file = *picture_file_path(folder.path(), "\xD6\xD0\xCE\xC4");
    // The older file is longer than the new bytes, so any leftover tail would show. The new bytes
    // include zero and 0xFF.
    ASSERT_TRUE(write_file(file, "an older picture that is longer"));
    const std::string bytes("\x89PNG\r\n\x1a\n\0\xFF tail", 15);

    EXPECT_TRUE(write_bytes_to_file(file, bytes_of(bytes)));

    EXPECT_EQ(read_file(file), bytes);
    // A single name here shows that no temporary file was left beside the picture.
    EXPECT_THAT(names_in(folder.path()), ElementsAre("中文.jpg"));  // nothing else left behind
}

TEST(WriteBytesToFile, NoBytesGiveAnEmptyFile) {
    ScratchFolder folder;
    const std::filesystem::path file = folder.path() / ".jpg";
    // An empty span writes a file of zero length rather than failing. The name ".jpg" is passed
    // straight in, not through picture_file_path.
    EXPECT_TRUE(write_bytes_to_file(file, {}));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST(WriteBytesToFile, GivesTheUsualPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files carry no POSIX mode bits and Windows has no umask";
#else
    ScratchFolder folder;
    const std::filesystem::path file = folder.path() / "a.jpg";
    // With umask 022 the expected mode is 0666 & ~022 = 0644. The old mask is restored before any
    // assertion can leave the test.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(write_bytes_to_file(file, bytes_of("x")));
    ::umask(mask);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
#endif
}

TEST(WriteBytesToFile, FailureLeavesTheFolderAsItWas) {
    ScratchFolder folder;
    const std::filesystem::path taken = folder.path() / "taken.jpg";
    // A folder named taken.jpg holding a file, so "the name is a folder" must fail without
    // touching either.
    ASSERT_TRUE(std::filesystem::create_directory(taken));
    ASSERT_TRUE(write_file(taken / "inside", "kept"));
    struct FailureCase {
        std::string_view label;
        std::filesystem::path path;
    };
    const FailureCase cases[] = {
        {"the name is a folder", taken},
        {"the folder is missing", folder.path() / "missing" / "a.jpg"},
        {"no name", folder.path() / ""},
        {"empty path", ""},
    // On Windows this would name a stream of a file "taken" (made on the
    // way); elsewhere the colon is an ordinary character of a name.
#ifdef _WIN32
        {"a colon names a stream of another file", folder.path() / "taken:b.jpg"},
#endif
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        // After each failure, the folder and the folder inside it must both list exactly what they
        // held before.
        EXPECT_FALSE(write_bytes_to_file(c.path, bytes_of("new bytes")));
        EXPECT_THAT(names_in(folder.path()), ElementsAre("taken.jpg"));
        EXPECT_THAT(names_in(taken), ElementsAre("inside"));
    }
}

TEST(TemporaryFileName, IsOnlyTheNameTheWriterGivesItsFiles) {
    const struct {
        std::string_view name;
        bool temporary;
    } cases[] = {
        {".notepics-4711-1-98765.part", true},
        {".notepics-0-0-0.part", true},
        {".notepics-4711-1-98765.part.jpg", false},
        {".notepics-4711-1.part", false},
        {".notepics-4711-1-2-3.part", false},
        {".notepics-4711--1.part", false},
        {".notepics-a-1-2.part", false},
        {".notepics-1-2-3.partial", false},
        {"notepics-1-2-3.part", false},
        {".notepics-.part", false},
        {"a.jpg", false},
    };
    for (const auto& c : cases) {
        // A name counts only if it is ".notepics-", three decimal fields joined by '-', then
        // ".part". A missing, extra, empty or non-digit field, another suffix, or no leading dot
        // each fail.
        EXPECT_EQ(is_temporary_file_name(std::filesystem::path(c.name)), c.temporary) << c.name;
    }
}

TEST(RemoveLeftOverTemporaryFiles, RemovesOnlyFilesNoWriterHolds) {
    ScratchFolder folder;
    const std::filesystem::path& f = folder.path();
    // An ended run's file, one a running writer holds, and what is not ours.
    ASSERT_TRUE(write_file(f / ".notepics-4711-1-123.part", "half a picture"));
    testing::HeldTemporaryFile running(f / ".notepics-4712-1-456.part");
    ASSERT_TRUE(running.held());
    for (const char* other : {"a.jpg", ".notepics-4711-1-123.part.jpg", ".notepics-1-2.part",
                              "notepics-1-2-3.part", ".notepics-1-2-3.partial"}) {
        ASSERT_TRUE(write_file(f / other, "kept"));
    }
    // A directory with a temporary file's name must be kept, since the sweep removes files only.
    ASSERT_TRUE(std::filesystem::create_directory(f / ".notepics-9-9-9.part"));
    const std::vector<std::string> kept = {
        ".notepics-1-2-3.partial",   ".notepics-1-2.part",   ".notepics-4711-1-123.part.jpg",
        ".notepics-4712-1-456.part", ".notepics-9-9-9.part", "a.jpg",
        "notepics-1-2-3.part"};

    // Of all entries, only the unheld .part file is removed, and the return value counts removals.
    EXPECT_EQ(remove_left_over_temporary_files(f), 1);
    EXPECT_THAT(names_in(f), ElementsAreArray(kept));

    // Once the writer has ended, its file goes too.
    running.release();
    // The held file is removed only after release() unlocks or closes it.
    EXPECT_EQ(remove_left_over_temporary_files(f), 1);
    EXPECT_THAT(names_in(f), ::testing::Not(::testing::Contains(".notepics-4712-1-456.part")));
    EXPECT_EQ(names_in(f).size(), kept.size() - 1);
    // A folder that does not exist gives 0 rather than an error.
    EXPECT_EQ(remove_left_over_temporary_files(f / "missing"), 0);
}

TEST(WriteBytesToFile, WritesBesideAWriterThatIsStillRunning) {
    // A sweep between two pictures of this process leaves no trace either.
    ScratchFolder folder;
    testing::HeldTemporaryFile running(folder.path() / ".notepics-4712-1-456.part");
    ASSERT_TRUE(running.held());
    EXPECT_TRUE(write_bytes_to_file(folder.path() / "a.jpg", bytes_of("a")));
    // The sweep removes nothing while the file is held. The final listing shows each write removed
    // its own temporary file.
    EXPECT_EQ(remove_left_over_temporary_files(folder.path()), 0);
    EXPECT_TRUE(write_bytes_to_file(folder.path() / "b.jpg", bytes_of("b")));
    EXPECT_THAT(names_in(folder.path()),
                ElementsAre(".notepics-4712-1-456.part", "a.jpg", "b.jpg"));
}

TEST(RunDirectory, IsTheFolderOfTheRunningProgram) {
    const std::filesystem::path folder = run_directory();
    EXPECT_TRUE(folder.is_absolute());
    // equivalent compares the files themselves, so different spellings of the same folder still
    // match the build's binary directory.
    EXPECT_TRUE(std::filesystem::equivalent(folder, NOTEPICS_TEST_BINARY_DIR));
}

}  // namespace
}  // namespace notepics
