// Files and folders of the Windows build: picture names as wide names, the
// picture written through a new file moved over the old one, the program's
// folder, and where a run saves its pictures.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "download/picture_files.h"
#include "download/windows_folders.h"
#include "folder_contents.h"
#include "sample_service.h"

namespace notepics {
namespace {

namespace fs = std::filesystem;

using sample::ScratchFolder;

TEST(WindowsPictureFiles, NamesAreWideNamesOfTheIdentifiers) {
    const fs::path folder = L"C:\\pictures";
    EXPECT_EQ(picture_file_path(folder, "\xD6\xD0\xCE\xC4")->wstring(),
              L"C:\\pictures\\\u4E2D\u6587.jpg");
    EXPECT_EQ(picture_file_path(folder, "\x81\x5C")->filename().wstring(), L"\u4E57.jpg");
    EXPECT_FALSE(picture_file_path(folder, "a\\b"));
}

TEST(WindowsPictureFolder, BesideTheProgramWhenItsFolderTakesAFile) {
    // Not under the temporary folder: the build's own.
    ScratchFolder folder(NOTEPICS_TEST_BINARY_DIR);
    ASSERT_FALSE(folder.path().empty());
    EXPECT_TRUE(can_create_file_in(folder.path()));
    EXPECT_TRUE(names_in(folder.path()).empty());  // the probe is gone
    const PictureFolder chosen = choose_picture_folder(folder.path());
    EXPECT_EQ(chosen.path, folder.path());
    EXPECT_EQ(chosen.caption_name, "");
}

TEST(WindowsPictureFolder, ElseInTheUsersPicturesFolderNamedInTheCaption) {
    ScratchFolder folder;
    const fs::path missing = folder.path() / L"missing";
    EXPECT_FALSE(can_create_file_in(missing));
    const fs::path pictures = user_pictures_folder();
    ASSERT_TRUE(pictures.is_absolute()) << pictures.string();

    const PictureFolder chosen = choose_picture_folder(missing);

    EXPECT_EQ(chosen.path, pictures / L"notepics");
    EXPECT_TRUE(fs::is_directory(chosen.path));
    // The whole path, in GBK; these folders' names are ASCII.
    EXPECT_EQ(chosen.caption_name, chosen.path.string());
}

TEST(WindowsPictureFolder, ACopyInsideTheTemporaryFolderSavesInThePicturesFolder) {
    // Where Explorer unpacks a program started from inside a zip.
    ScratchFolder folder;
    ASSERT_TRUE(is_inside_folder(folder.path(), user_temporary_folder()));
    ASSERT_TRUE(can_create_file_in(folder.path()));

    const PictureFolder chosen = choose_picture_folder(folder.path());

    EXPECT_EQ(chosen.path, user_pictures_folder() / L"notepics");
    EXPECT_TRUE(fs::is_directory(chosen.path));
    EXPECT_EQ(chosen.caption_name, chosen.path.string());
}

// Points the user's Pictures folder elsewhere for the scope, where the
// system keeps it: the user's shell folders in the registry.
class PicturesFolderRedirect {
  public:
    explicit PicturesFolderRedirect(const fs::path& folder) {
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        DWORD size = sizeof old_;
        had_old_ = RegQueryValueExW(key_, kPictures, nullptr, &old_type_,
                                    reinterpret_cast<BYTE*>(old_), &size) == ERROR_SUCCESS;
        old_size_ = size;
        redirected_ = set(REG_EXPAND_SZ, folder.c_str(),
                          static_cast<DWORD>((folder.native().size() + 1) * sizeof(wchar_t)));
    }
    ~PicturesFolderRedirect() {
        if (key_ == nullptr) {
            return;
        }
        if (had_old_) {
            set(old_type_, old_, old_size_);
        } else {
            RegDeleteValueW(key_, kPictures);
        }
        RegCloseKey(key_);
    }
    PicturesFolderRedirect(const PicturesFolderRedirect&) = delete;
    PicturesFolderRedirect& operator=(const PicturesFolderRedirect&) = delete;

    bool redirected() const { return redirected_; }

  private:
    static constexpr const wchar_t* kShellFolders =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr const wchar_t* kPictures = L"My Pictures";

    bool set(DWORD type, const wchar_t* value, DWORD size) {
        return RegSetValueExW(key_, kPictures, 0, type, reinterpret_cast<const BYTE*>(value),
                              size) == ERROR_SUCCESS;
    }

    HKEY key_ = nullptr;
    wchar_t old_[1024] = {};
    DWORD old_type_ = REG_EXPAND_SZ;
    DWORD old_size_ = 0;
    bool had_old_ = false;
    bool redirected_ = false;
};

// Removes the folders of AMissingPicturesFolderIsCreated one by one and only
// when empty, never what they hold: wine makes a Pictures folder it creates
// a link to the user's home folder on the host.
void remove_empty_folders(std::initializer_list<fs::path> folders) {
    for (const fs::path& folder : folders) {
        RemoveDirectoryW(folder.c_str());
    }
}

TEST(WindowsPictureFolder, AMissingPicturesFolderIsCreated) {
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
        // Wine makes a Pictures folder it creates a link to the host's home
        // folder, which a test must not write into.
        GTEST_SKIP() << "under wine: a created Pictures folder is a link to the host's home";
    }
    const fs::path base = fs::temp_directory_path() / (L"notepics-test-missing-pictures-" +
                                                       std::to_wstring(GetCurrentProcessId()));
    const fs::path pictures = base / L"Pictures";
    remove_empty_folders({pictures / L"notepics", pictures, base});
    ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
    {
        const PicturesFolderRedirect redirect(pictures);
        ASSERT_TRUE(redirect.redirected());
        ASSERT_FALSE(fs::exists(pictures));

        EXPECT_EQ(user_pictures_folder(), pictures);
        EXPECT_TRUE(fs::is_directory(pictures));

        remove_empty_folders({pictures});
        const PictureFolder chosen = choose_picture_folder(base / L"unwritable");
        EXPECT_EQ(chosen.path, pictures / L"notepics");
        EXPECT_TRUE(fs::is_directory(chosen.path));
    }
    remove_empty_folders({pictures / L"notepics", pictures, base});
}

TEST(WindowsPictureFolder, FoldersDeeperThan260CharactersWork) {
    ScratchFolder scratch(NOTEPICS_TEST_BINARY_DIR);
    fs::path deep = scratch.path();
    while (deep.native().size() <= 300) {
        deep /= std::wstring(40, L'd');
        ASSERT_TRUE(CreateDirectoryW(long_path_form(deep).c_str(), nullptr)) << GetLastError();
    }

    EXPECT_TRUE(can_create_file_in(deep));
    EXPECT_EQ(choose_picture_folder(deep).path, deep);
    const fs::path file = *picture_file_path(deep, "\xD6\xD0\xCE\xC4");
    ASSERT_TRUE(write_bytes_to_file(file, bytes_of("deep picture")));
    EXPECT_TRUE(write_bytes_to_file(file, bytes_of("deeper picture")));  // replaced
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(long_path_form(file).c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 14u);
}

TEST(WindowsFolderNames, InsideAFolderAsWindowsComparesNames) {
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        bool inside;
    };
    const Case cases[] = {
        {L"C:\\Users\\a\\AppData\\Local\\Temp\\x\\notepics",
         L"C:\\Users\\a\\AppData\\Local\\Temp\\", true},
        {L"c:\\users\\A\\appdata\\local\\temp", L"C:\\Users\\a\\AppData\\Local\\Temp\\", true},
        {L"C:/Users/a/AppData/Local/Temp/x", L"C:\\Users\\a\\AppData\\Local\\Temp", true},
        {L"C:\\Users\\a\\AppData\\Local\\Temp\\..\\Programs\\x",
         L"C:\\Users\\a\\AppData\\Local\\Temp", false},
        {L"C:\\Temp2\\x", L"C:\\Temp", false},
        {L"C:\\Temp", L"C:\\Temp\\x", false},
        {L"D:\\Temp\\x", L"C:\\Temp", false},
        {L"C:\\anything", L"C:\\", true},
        {L"C:\\x", L"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_inside_folder(c.path, c.folder), c.inside)
            << fs::path(c.path).string() << " in " << fs::path(c.folder).string();
    }
}

TEST(WindowsFolderNames, TheCaptionNamesEveryFolderLegiblyInGbk) {
    struct Case {
        const wchar_t* folder;
        const wchar_t* profile;
        Text name;
    };
    const Case cases[] = {
        {L"C:\\Users\\anna\\Pictures\\notepics", L"C:\\Users\\anna",
         "C:\\Users\\anna\\Pictures\\notepics"},
        // "张伟" and "图片": GBK holds them, so the whole path shows.
        {L"C:\\Users\\\u5F20\u4F1F\\\u56FE\u7247\\notepics", L"C:\\Users\\\u5F20\u4F1F",
         "C:\\Users\\\xD5\xC5\xCE\xB0\\\xCD\xBC\xC6\xAC\\notepics"},
        // A user named Łukasz or Jörg: GBK lacks "Ł" and "ö".
        {L"C:\\Users\\\u0141ukasz\\Pictures\\notepics", L"C:\\Users\\\u0141ukasz",
         "%USERPROFILE%\\Pictures\\notepics"},
        {L"C:\\Users\\J\u00F6rg\\OneDrive\\\u56FE\u7247\\notepics", L"c:\\users\\j\u00F6rg\\",
         "%USERPROFILE%\\OneDrive\\\xCD\xBC\xC6\xAC\\notepics"},
        // Outside the profile there is nothing to name it by.
        {L"D:\\\u0141ukasz\\notepics", L"C:\\Users\\\u0141ukasz", "D:\\?ukasz\\notepics"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folder_caption_name(c.folder, c.profile), c.name) << c.name;
    }
}

TEST(WindowsFolderNames, LongPathsTakeTheFormWithoutTheLengthLimit) {
    const std::wstring long_name(250, L'x');
    struct Case {
        std::wstring path;
        std::wstring form;
    };
    const Case cases[] = {
        {L"C:\\short\\a.jpg", L"C:\\short\\a.jpg"},
        {L"C:\\" + long_name, L"\\\\?\\C:\\" + long_name},
        {L"C:/p/./q/../" + long_name, L"\\\\?\\C:\\p\\" + long_name},
        {L"\\\\server\\share\\" + long_name, L"\\\\?\\UNC\\server\\share\\" + long_name},
        {L"\\\\?\\C:\\" + long_name, L"\\\\?\\C:\\" + long_name},
        {L"relative\\" + long_name, L"relative\\" + long_name},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(long_path_form(c.path).native(), c.form) << fs::path(c.path).string();
    }
}

}  // namespace
}  // namespace notepics
