// A stand-in for the program in the tests of the window on a real display
// server: the program's window and event loop, with the program's own
// settings except the two origins, which name a test's service.
//
//   app_window_run <web origin> <picture origin>
//
// Exits with the event loop's code once the window is closed.
#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>

#include "app/main_window.h"
#include "app/program_folder.h"
#include "app/qt_translation.h"
#include "app/window_system.h"
#include "download/note_window.h"
#include "download/workflow.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <web origin> <picture origin>\n", argv[0]);
        return 2;
    }
    QGuiApplication::setDesktopFileName(QStringLiteral("notepics"));
    const std::unique_ptr<QTranslator> chinese = notepics::install_qt_chinese_translation();
    notepics::WorkflowSettings settings = notepics::program_workflow_settings();
    settings.web_origin = argv[1];
    settings.picture_origin = argv[2];
    notepics::MainWindow window(
        [&settings](notepics::NoteWindow& w) { notepics::on_link_changed(w, settings); });
    window.show();
    return notepics::end_after_event_loop(QApplication::exec());
}
