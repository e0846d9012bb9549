#include "download/picture_folder.h"

namespace notepics {
namespace {

// The subfolder of the user's Pictures folder that copies which cannot keep
// their pictures beside them save into.
constexpr const char* kPicturesSubfolder = "notepics";

// Whether the pictures may stay beside the program: the user can create a
// file there, and the folder is not one the system cleans away.
bool keeps_pictures_beside(const std::filesystem::path& program_folder,
                           const PictureFolderQuestions& system) {
    if (!system.can_create_file_in(program_folder)) {
        return false;
    }
    const std::filesystem::path temporary = system.temporary_folder();
    return temporary.empty() || !system.is_inside_folder(program_folder, temporary);
}

}  // namespace

PictureFolder choose_picture_folder(const std::filesystem::path& program_folder,
                                    const PictureFolderQuestions& system) {
    if (keeps_pictures_beside(program_folder, system)) {
        return {program_folder, Text()};
    }
    const std::filesystem::path pictures = system.pictures_folder();
    if (pictures.empty()) {
        return {program_folder, Text()};
    }
    const std::filesystem::path folder = pictures / kPicturesSubfolder;
    system.make_folder(folder);
    return {folder, system.caption_name(folder)};
}

}  // namespace notepics
