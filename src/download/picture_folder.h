// Where a run of the program saves its pictures: the rule, the same on
// every system, over a few questions each system answers in its own way
// (app/program_folder.cpp through the toolkit on Linux,
// download/windows_folders_win32.cpp through the system's calls on Windows).
//
// A copy the user can create a file beside (a build folder, a portable
// copy) saves its pictures there, unnamed in the end caption, unless it lies
// inside the user's temporary folder (on Windows a copy started from inside
// a zip, which Explorer unpacks there and cleans away later; Linux names no
// temporary folder). Any other copy (an installed one, whose folder the user
// cannot write to) saves them in <Pictures>/notepics, made when missing and
// named in the end caption. With no Pictures folder either, the pictures go
// beside the program all the same; where they cannot be written, the
// caption counts them as failed.
//
//   PictureFolderQuestions system;
//   system.can_create_file_in = [](const std::filesystem::path&) { return false; };
//   system.pictures_folder = [] { return std::filesystem::path("/home/ann/Pictures"); };
//   system.temporary_folder = [] { return std::filesystem::path(); };  // none
//   system.make_folder = [](const std::filesystem::path&) {};
//   system.caption_name = [](const std::filesystem::path&) { return Text("~/Pictures/notepics"); };
//   const PictureFolder folder = choose_picture_folder("/usr/bin", system);
//   // folder.path == "/home/ann/Pictures/notepics" (made by make_folder),
//   // folder.caption_name == "~/Pictures/notepics"
#pragma once

#include <filesystem>
#include <functional>

#include "text/text.h"

namespace notepics {

// The folder one run saves its pictures in, and the name the end caption
// gives it (GBK, e.g. "~/Pictures/notepics"); an empty name leaves the
// folder unnamed.
struct PictureFolder {
    std::filesystem::path path;
    Text caption_name;
};

// What the rule asks of the system. Every question is asked at most once
// per choice, and only when the rule needs its answer.
struct PictureFolderQuestions {
    // Whether the user running the program can create a file in `folder`.
    std::function<bool(const std::filesystem::path& folder)> can_create_file_in;
    // The user's Pictures folder; empty when the system names none.
    std::function<std::filesystem::path()> pictures_folder;
    // The user's temporary folder, whose copies do not keep their pictures
    // beside them; empty for none.
    std::function<std::filesystem::path()> temporary_folder;
    // Whether `path` is `folder` or lies inside it, as the system compares
    // names. Asked only when temporary_folder names a folder, so a system
    // without one may leave it unset.
    std::function<bool(const std::filesystem::path& path, const std::filesystem::path& folder)>
        is_inside_folder;
    // Makes `folder` when it is missing. A folder that cannot be made shows
    // up as failed pictures, with the caption naming where they were meant
    // to go, so the rule does not ask how it went.
    std::function<void(const std::filesystem::path& folder)> make_folder;
    // The name the end caption gives `folder` (GBK).
    std::function<Text(const std::filesystem::path& folder)> caption_name;
};

// The picture folder of one run with the program in `program_folder`:
// - `program_folder` itself, unnamed, when a file can be created there and
//   it is not inside the temporary folder;
// - else <Pictures>/notepics, made when missing, named by caption_name;
// - else (no Pictures folder) `program_folder`, unnamed.
PictureFolder choose_picture_folder(const std::filesystem::path& program_folder,
                                    const PictureFolderQuestions& system);

}  // namespace notepics
