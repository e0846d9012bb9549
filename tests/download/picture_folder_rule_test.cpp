// The picture-folder rule over stand-in answers: what each system says
// about its folders decides where a run saves, and the rule asks nothing it
// does not need. The systems' own answers are tried for real in
// tests/app/program_folder_test.cpp, tests/app/picture_folder_test.cpp
// (Linux) and windows_files_test.cpp (Windows).
#include "download/picture_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace notepics {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One system as the rule sees it. Empty folder names stand for "none".
struct StandInSystem {
    bool program_folder_takes_a_file = false;
    const char* pictures = "";
    const char* temporary = "";
};

struct Asked {
    std::vector<fs::path> made;
    bool pictures_folder = false;
};

// The stand-in answers: only `program` can take a file (when the system
// says so); a path is inside a folder when the folder's names begin it; the
// caption names a folder by its path after "caption of ".
PictureFolderQuestions stand_in_answers(const StandInSystem& system, const fs::path& program,
                                        Asked& asked) {
    PictureFolderQuestions answers;
    answers.can_create_file_in = [&system, program](const fs::path& folder) {
        return system.program_folder_takes_a_file && folder == program;
    };
    answers.pictures_folder = [&system, &asked] {
        asked.pictures_folder = true;
        return fs::path(system.pictures);
    };
    answers.temporary_folder = [&system] { return fs::path(system.temporary); };
    answers.is_inside_folder = [](const fs::path& path, const fs::path& folder) {
        EXPECT_FALSE(folder.empty()) << "asked about no folder";
        const fs::path rest = path.lexically_relative(folder);
        return !rest.empty() && *rest.begin() != "..";
    };
    answers.make_folder = [&asked](const fs::path& folder) { asked.made.push_back(folder); };
    answers.caption_name = [](const fs::path& folder) {
        return Text("caption of ") + folder.generic_string();
    };
    return answers;
}

TEST(PictureFolderRule, ChoosesBesideTheProgramOrThePicturesFolder) {
    struct Case {
        const char* what;
        StandInSystem system;
        const char* program;
        const char* chosen;
        const char* caption;
    };
    const Case cases[] = {
        {"a writable copy saves beside itself",
         {true, "/home/ann/Pictures", ""},
         "/opt/np",
         "/opt/np",
         ""},
        {"an installed copy saves in Pictures/notepics",
         {false, "/home/ann/Pictures", ""},
         "/usr/bin",
         "/home/ann/Pictures/notepics",
         "caption of /home/ann/Pictures/notepics"},
        {"with no Pictures folder the pictures stay beside the program",
         {false, "", ""},
         "/usr/bin",
         "/usr/bin",
         ""},
        {"a writable copy inside the temporary folder saves in Pictures/notepics",
         {true, "/home/ann/Pictures", "/tmp"},
         "/tmp/unpacked/np",
         "/home/ann/Pictures/notepics",
         "caption of /home/ann/Pictures/notepics"},
        {"the temporary folder itself counts as inside",
         {true, "/home/ann/Pictures", "/tmp"},
         "/tmp",
         "/home/ann/Pictures/notepics",
         "caption of /home/ann/Pictures/notepics"},
        {"a writable copy outside the temporary folder saves beside itself",
         {true, "/home/ann/Pictures", "/tmp"},
         "/opt/np",
         "/opt/np",
         ""},
        {"inside the temporary folder with no Pictures folder: beside the program",
         {true, "", "/tmp"},
         "/tmp/unpacked/np",
         "/tmp/unpacked/np",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Asked asked;
        const PictureFolder chosen =
            choose_picture_folder(c.program, stand_in_answers(c.system, c.program, asked));

        EXPECT_EQ(chosen.path, fs::path(c.chosen));
        EXPECT_EQ(chosen.caption_name, c.caption);
        // The folder is made exactly when the pictures go to Pictures/notepics.
        if (std::string(c.caption).empty()) {
            EXPECT_THAT(asked.made, IsEmpty());
        } else {
            EXPECT_THAT(asked.made, ElementsAre(fs::path(c.chosen)));
        }
    }
}

TEST(PictureFolderRule, AWritableCopyDoesNotAskForThePicturesFolder) {
    // Asking may create it (Windows makes a missing Pictures folder).
    const StandInSystem system{true, "/home/ann/Pictures", "/tmp"};
    Asked asked;
    const PictureFolder chosen =
        choose_picture_folder("/opt/np", stand_in_answers(system, "/opt/np", asked));
    EXPECT_EQ(chosen.path, fs::path("/opt/np"));
    EXPECT_FALSE(asked.pictures_folder);
}

TEST(PictureFolderRule, ASystemWithoutATemporaryFolderIsNotAskedToCompareFolders) {
    // Linux names no temporary folder and leaves is_inside_folder unset.
    const StandInSystem system{true, "/home/ann/Pictures", ""};
    Asked asked;
    PictureFolderQuestions answers = stand_in_answers(system, "/tmp/np", asked);
    answers.is_inside_folder = nullptr;
    EXPECT_EQ(choose_picture_folder("/tmp/np", answers).path, fs::path("/tmp/np"));
}

}  // namespace
}  // namespace notepics
