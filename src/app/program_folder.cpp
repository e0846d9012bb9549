#include "app/program_folder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryFile>

#include <filesystem>

#include "app/qt_text.h"
#include "download/picture_folder.h"

namespace notepics {
namespace {

std::filesystem::path to_path(const QString& folder) {
    return std::filesystem::path(QFile::encodeName(QDir::cleanPath(folder)).toStdString());
}

QString from_path(const std::filesystem::path& folder) {
    return QFile::decodeName(QByteArray::fromStdString(folder.native()));
}

// Linux's answers to the picture-folder rule, through the toolkit. Linux
// names no temporary folder: a copy run from /tmp (a build tried out there)
// keeps its pictures beside it, as it always has.
PictureFolderQuestions toolkit_answers() {
    PictureFolderQuestions system;
    system.can_create_file_in = [](const std::filesystem::path& folder) {
        return can_create_file_in(from_path(folder));
    };
    // $HOME/Pictures unless the user's folder settings say otherwise.
    system.pictures_folder = [] {
        return to_path(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    };
    system.temporary_folder = [] { return std::filesystem::path(); };
    system.make_folder = [](const std::filesystem::path& folder) {
        QDir().mkpath(from_path(folder));
    };
    system.caption_name = [](const std::filesystem::path& folder) {
        return to_text(home_as_tilde(from_path(folder), QDir::homePath()));
    };
    return system;
}

}  // namespace

bool enter_program_folder() {
    const QString folder = QCoreApplication::applicationDirPath();
    return !folder.isEmpty() && QDir::setCurrent(folder);
}

bool can_create_file_in(const QString& folder) {
    if (folder.isEmpty()) {
        return false;
    }
    // The same kind of file a picture is first written as: a new hidden file
    // beside the others. QTemporaryFile creates it exclusively and removes it.
    QTemporaryFile probe(folder + QStringLiteral("/.notepics-probe-XXXXXX"));
    return probe.open();
}

QString home_as_tilde(const QString& path, const QString& home) {
    const QString clean_path = QDir::cleanPath(path);
    const QString clean_home = QDir::cleanPath(home);
    if (clean_home.isEmpty() || clean_home == QStringLiteral("/")) {
        return clean_path;
    }
    if (clean_path == clean_home) {
        return QStringLiteral("~");
    }
    if (clean_path.startsWith(clean_home + QLatin1Char('/'))) {
        return QStringLiteral("~") + clean_path.mid(clean_home.size());
    }
    return clean_path;
}

PictureFolder choose_picture_folder(const QString& program_folder) {
    return choose_picture_folder(to_path(program_folder), toolkit_answers());
}

PictureFolder choose_picture_folder() {
    return choose_picture_folder(QCoreApplication::applicationDirPath());
}

WorkflowSettings program_workflow_settings() {
    WorkflowSettings settings;
    settings.choose_picture_folder = [] { return choose_picture_folder(); };
    return settings;
}

}  // namespace notepics
