// Windows only: the files and folders the picture-folder rule
// (download/picture_folder.h) asks about, answered through the system's own
// calls, and the rule with those answers. A copy whose folder the user can
// write to (a portable copy) saves beside itself, unless that folder lies
// inside the user's temporary folder (a copy started from inside a zip,
// which Explorer unpacks there and cleans away later); any other copy saves
// in <Pictures>\notepics, <Pictures> being the user's known folder
// FOLDERID_Pictures, and the end caption names that folder.
//
//   const PictureFolder folder = choose_picture_folder(run_directory());
//   // folder.path: where to save; folder.caption_name: "" or the folder (GBK)
#pragma once

#include <filesystem>

#include "download/picture_folder.h"
#include "text/text.h"

namespace notepics {

// Whether the user running the program can create a file in `folder`: it
// creates a new scratch file there (CREATE_NEW) that is deleted on close.
bool can_create_file_in(const std::filesystem::path& folder);

// The user's Pictures folder (FOLDERID_Pictures), created when it is
// missing; empty when the system names none.
std::filesystem::path user_pictures_folder();

// The user's temporary folder (GetTempPathW) with its long names (no 8.3
// short names); empty when the system names none.
std::filesystem::path user_temporary_folder();

// Whether `path` is `folder` or lies inside it, compared as Windows compares
// names: without regard to case, "/" and "\" alike, "." and ".." resolved.
//   is_inside_folder(L"C:\\Users\\a\\AppData\\Local\\Temp\\x", L"c:/users/A/AppData/Local/Temp/")
//   !is_inside_folder(L"C:\\Temp2", L"C:\\Temp")
bool is_inside_folder(const std::filesystem::path& path, const std::filesystem::path& folder);

// The GBK name the end caption gives `folder`: its full path when GBK holds
// every character of it; else, when it lies inside the user's profile
// folder `profile` (a user named Jörg or Łukasz), the path from there on
// after "%USERPROFILE%", which Explorer's address bar and the Run box
// understand; else the full path with each character GBK lacks as "?".
//   folder_caption_name(L"C:\\Users\\Łukasz\\Pictures\\notepics", L"C:\\Users\\Łukasz")
//       == "%USERPROFILE%\\Pictures\\notepics"
Text folder_caption_name(const std::filesystem::path& folder, const std::filesystem::path& profile);

// `path` in the form that lifts the limit of 260 characters from the
// system's file calls: an absolute path of 248 characters or more becomes
// "\\?\C:\..." (or "\\?\UNC\server\share\..."), with "/" turned into "\"
// and "." and ".." resolved, as that form takes names literally; shorter
// paths and paths in that form already come back unchanged.
std::filesystem::path long_path_form(const std::filesystem::path& path);

// The picture folder of one run with the program in `program_folder`, by
// the rule of download/picture_folder.h with the answers above:
// `program_folder` itself, unnamed, when a file can be created there and
// it is not inside the user's temporary folder; else <Pictures>\notepics,
// created when missing, named by folder_caption_name; `program_folder`,
// unnamed, when there is no Pictures folder either.
PictureFolder choose_picture_folder(const std::filesystem::path& program_folder);

}  // namespace notepics
