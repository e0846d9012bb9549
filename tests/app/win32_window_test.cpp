// The Windows window as the system sees it: styles, places, texts, the
// change notice of the box, the message box, the message pump and closing,
// and its scaling with the DPI. Runs on Windows or under wine (on an X
// server with a window manager) in any system code page: wine_window_test.py
// runs it under 936, 1252, 932 and 65001 and at 150 %, and names in
// NOTEPICS_EXPECTED_ACP and NOTEPICS_EXPECTED_DPI what the run is meant to
// have.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/main_window_win32.h"
#include "win32_clipboard.h"
#include "download/file_handle_win32.h"

namespace notepics {
namespace {

// "by：Tuvelko"
const Text kInitialCaption = "by\xA3\xBATuvelko";
// "链  接："
const Text kLinkLabelText = "\xC1\xB4  \xBD\xD3\xA3\xBA";
// "正在下载：3/7"
const Text kDownloadingCaption =
    "\xD5\xFD\xD4\xDA\xCF\xC2\xD4\xD8\xA3\xBA"
    "3/7";
// "地址错误或软件失效"
const Text kWrongAddressMessage =
    "\xB5\xD8\xD6\xB7\xB4\xED\xCE\xF3\xBB\xF2\xC8\xED\xBC\xFE\xCA\xA7\xD0\xA7";

// The window's text as the system holds it (UTF-16).
std::wstring wide_text(HWND window) {
    wchar_t text[1024] = {};
    const int length = GetWindowTextW(window, text, 1024);
    return std::wstring(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// The same in GBK, by the system's own converter of code page 936.
Text window_text(HWND window) {
    const std::wstring wide = wide_text(window);
    const int length = WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    Text text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        nullptr, nullptr);
    return text;
}

// An unsigned number from the environment; 0 when it is not set.
unsigned expected_number(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : 0;
}

// The place of child `child` in its parent's client area.
RECT place_in_parent(HWND child) {
    RECT place{};
    GetWindowRect(child, &place);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// Takes every message left in the queue, so that one test's leftovers never
// reach the next; true when a quit request with `code` was among them.
bool drain_queue_for_quit(int code) {
    bool quit = false;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
        if (message.message == WM_QUIT) {
            quit = quit || static_cast<int>(message.wParam) == code;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return quit;
}

// The X window that wine made for `window`; 0 on Windows itself.
unsigned long long x11_window_of(HWND window) {
    return reinterpret_cast<ULONG_PTR>(GetPropA(window, "__wine_x11_whole_window"));
}

// Standard output of a command of the host system's shell, run from under
// wine (which starts a program that is no Windows program as the host's
// own), once it has ended. Wine hands out no handle to wait on for such a
// process: the shell moves the finished output into place in the host's
// /tmp, which wine shows as Z:\tmp, and this waits for it there.
std::string host_command_output(const std::string& command) {
    const std::string name = "notepics-host-output-" + std::to_string(GetCurrentProcessId());
    std::string command_line = "/bin/sh -c \"" + command + " >/tmp/" + name +
                               ".part 2>&1; mv /tmp/" + name + ".part /tmp/" + name + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process) == 0) {
        return {};
    }
    const FileHandle thread(process.hThread);
    const FileHandle host_process(process.hProcess);
    const std::string windows_name = "Z:\\tmp\\" + name;
    std::string text;
    {
        FileHandle input;
        for (int attempt = 0; attempt < 1500 && !input.valid(); ++attempt) {
            input = FileHandle(CreateFileA(windows_name.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
            if (!input.valid()) {
                Sleep(20);
            }
        }
        char chunk[4096];
        DWORD read = 0;
        while (input.valid() && ReadFile(input.get(), chunk, sizeof chunk, &read, nullptr) != 0 &&
               read > 0) {
            text.append(chunk, read);
        }
    }
    DeleteFileA(windows_name.c_str());
    return text;
}

class Win32Window : public testing::Test {
  protected:
    void TearDown() override { drain_queue_for_quit(0); }
};

TEST(Win32System, RunsWithTheCodePageAndDpiTheRunAskedFor) {
    const unsigned code_page = expected_number("NOTEPICS_EXPECTED_ACP");
    if (code_page != 0) {
        EXPECT_EQ(GetACP(), code_page);
    }
    const unsigned dpi = expected_number("NOTEPICS_EXPECTED_DPI");
    if (dpi != 0) {
        MainWindow window;
        EXPECT_EQ(window.dpi(), static_cast<int>(dpi));
        EXPECT_EQ(window_dpi(window.handle()), static_cast<int>(dpi));
    }
}

TEST(Win32WindowScale, SizesScaleWithTheDpiAndRound) {
    struct Case {
        int pixels;
        int dpi;
        int scaled;
    };
    const Case cases[] = {{331, 96, 331},  {331, 144, 497}, {84, 144, 126}, {12, 120, 15},
                          {331, 120, 414}, {56, 192, 112},  {8, 168, 14}};
    for (const Case& c : cases) {
        EXPECT_EQ(scaled_to_dpi(c.pixels, c.dpi), c.scaled) << c.pixels << " at " << c.dpi;
    }
}

TEST_F(Win32Window, HasAFixedFrameOf331By84AtItsDpiCentredInTheWorkArea) {
    MainWindow window;
    window.show();
    const HWND handle = window.handle();
    ASSERT_NE(handle, nullptr);
    const int dpi = window.dpi();

    RECT outer{};
    GetWindowRect(handle, &outer);
    const int width = scaled_to_dpi(331, dpi);
    const int height = scaled_to_dpi(84, dpi);
    EXPECT_EQ(outer.right - outer.left, width);
    EXPECT_EQ(outer.bottom - outer.top, height);
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_EQ(outer.left, area.left + (area.right - area.left - width) / 2);
    EXPECT_EQ(outer.top, area.top + (area.bottom - area.top - height) / 2);

    const LONG style = GetWindowLongW(handle, GWL_STYLE);
    for (const LONG wanted : {WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX, WS_VISIBLE}) {
        EXPECT_EQ(style & wanted, wanted) << std::hex << wanted;
    }
    for (const LONG unwanted : {WS_THICKFRAME, WS_MAXIMIZEBOX, WS_HSCROLL, WS_VSCROLL}) {
        EXPECT_EQ(style & unwanted, 0) << std::hex << unwanted;
    }
    EXPECT_EQ(GetWindowLongW(handle, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(GetClassLongPtrW(handle, GCLP_HBRBACKGROUND), ULONG_PTR{COLOR_BTNFACE + 1});
    EXPECT_EQ(window_text(handle), kInitialCaption);
    // The program's own icon, not the system's blank one.
    const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(handle, GCLP_HICON));
    EXPECT_NE(icon, nullptr);
    EXPECT_NE(icon, LoadIconW(nullptr, MAKEINTRESOURCEW(32512)));  // IDI_APPLICATION
}

TEST_F(Win32Window, TextsReachTheSystemInUtf16WhateverItsCodePage) {
    MainWindow window;
    window.show();
    EXPECT_EQ(wide_text(window.handle()), L"by\uFF1ATuvelko");
    EXPECT_EQ(wide_text(window.link_label()), L"\u94FE  \u63A5\uFF1A");
    // "下载完成 → 图片" and a share text, written and read back.
    window.set_caption("\xCF\xC2\xD4\xD8\xCD\xEA\xB3\xC9 \xA1\xFA \xCD\xBC\xC6\xAC");
    EXPECT_EQ(wide_text(window.handle()), L"\u4E0B\u8F7D\u5B8C\u6210 \u2192 \u56FE\u7247");
    window.set_link_text("\xB8\xB4\xD6\xC6\xB1\xBE\xCC\xF5\xD0\xC5\xCF\xA2");
    EXPECT_EQ(wide_text(window.link_box()), L"\u590D\u5236\u672C\u6761\u4FE1\u606F");
    // Typed by the user: what GBK lacks reads back as "?".
    SetWindowTextW(window.link_box(), L"\u4E2D\u00E9\u05D0x");
    EXPECT_EQ(window.link_text(), "\xD6\xD0\xA8\xA6?x");
}

TEST_F(Win32Window, MovedToAMonitorOfAnotherDpiItLaysItselfOutAgain) {
    MainWindow window;
    window.show();
    const HWND handle = window.handle();
    ASSERT_NE(handle, nullptr);
    struct Case {
        int dpi;
        SIZE outer;
        RECT label;  // left, top, width, height
        RECT box;
        LONG font_height;
    };
    const Case cases[] = {
        {144, {497, 126}, {12, 12, 84, 36}, {96, 12, 384, 60}, -18},
        {120, {414, 105}, {10, 10, 70, 30}, {80, 10, 320, 50}, -15},
        {96, {331, 84}, {8, 8, 56, 24}, {64, 8, 256, 40}, -12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        RECT suggested{40, 30, 40 + c.outer.cx, 30 + c.outer.cy};
        SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(window.dpi(), c.dpi);
        RECT outer{};
        GetWindowRect(handle, &outer);
        EXPECT_EQ(outer.left, 40);
        EXPECT_EQ(outer.top, 30);
        EXPECT_EQ(outer.right - outer.left, c.outer.cx);
        EXPECT_EQ(outer.bottom - outer.top, c.outer.cy);
        for (const auto& [child, place] :
             {std::pair{window.link_label(), c.label}, std::pair{window.link_box(), c.box}}) {
            const RECT seen = place_in_parent(child);
            EXPECT_EQ(seen.left, place.left);
            EXPECT_EQ(seen.top, place.top);
            EXPECT_EQ(seen.right - seen.left, place.right);
            EXPECT_EQ(seen.bottom - seen.top, place.bottom);
        }
        const auto font =
            reinterpret_cast<HFONT>(SendMessageW(window.link_box(), WM_GETFONT, 0, 0));
        LOGFONTW description{};
        ASSERT_EQ(GetObjectW(font, sizeof description, &description), int{sizeof description});
        EXPECT_EQ(description.lfHeight, c.font_height);
        EXPECT_EQ(description.lfCharSet, GB2312_CHARSET);
        const auto label_font =
            reinterpret_cast<HFONT>(SendMessageW(window.link_label(), WM_GETFONT, 0, 0));
        EXPECT_EQ(label_font, GetACP() == 936 && c.dpi == 96 ? nullptr : font);
    }
}

TEST_F(Win32Window, LabelAndBoxSitWhereTheyBelongWithTheirLooks) {
    MainWindow window;
    window.show();
    const auto at_dpi = [dpi = window.dpi()](int pixels) { return scaled_to_dpi(pixels, dpi); };

    const HWND label = window.link_label();
    ASSERT_NE(label, nullptr);
    const RECT label_place = place_in_parent(label);
    EXPECT_EQ(label_place.left, at_dpi(8));
    EXPECT_EQ(label_place.top, at_dpi(8));
    EXPECT_EQ(label_place.right - label_place.left, at_dpi(56));
    EXPECT_EQ(label_place.bottom - label_place.top, at_dpi(24));
    EXPECT_EQ(window_text(label), kLinkLabelText);

    const HWND box = window.link_box();
    ASSERT_NE(box, nullptr);
    const RECT box_place = place_in_parent(box);
    EXPECT_EQ(box_place.left, at_dpi(64));
    EXPECT_EQ(box_place.top, at_dpi(8));
    EXPECT_EQ(box_place.right - box_place.left, at_dpi(256));
    EXPECT_EQ(box_place.bottom - box_place.top, at_dpi(40));
    EXPECT_EQ(window_text(box), "");
    EXPECT_EQ(GetFocus(), box);

    const LONG style = GetWindowLongW(box, GWL_STYLE);
    for (const LONG wanted : {ES_MULTILINE, ES_WANTRETURN, ES_AUTOVSCROLL}) {
        EXPECT_EQ(style & wanted, wanted) << std::hex << wanted;
    }
    // Wraps at the right edge; no scroll bars; left aligned.
    for (const LONG unwanted : {ES_AUTOHSCROLL, WS_HSCROLL, WS_VSCROLL, ES_CENTER, ES_RIGHT}) {
        EXPECT_EQ(style & unwanted, 0) << std::hex << unwanted;
    }
    EXPECT_EQ(GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_STATICEDGE, WS_EX_STATICEDGE);
    EXPECT_GE(static_cast<unsigned long>(SendMessageW(box, EM_GETLIMITTEXT, 0, 0)), 0x7FFFFFFEul);

    const auto font = reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW description{};
    ASSERT_EQ(GetObjectW(font, sizeof description, &description), int{sizeof description});
    EXPECT_EQ(description.lfHeight, -at_dpi(12));
    EXPECT_EQ(description.lfWeight, FW_NORMAL);
    EXPECT_EQ(description.lfCharSet, GB2312_CHARSET);
    EXPECT_STREQ(description.lfFaceName, L"");

    // The label: the system's font on a Chinese system at 100 %, else the
    // box's, whose Chinese characters every system can show.
    const auto label_font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    if (GetACP() == 936 && window.dpi() == 96) {
        EXPECT_EQ(label_font, nullptr);
    } else {
        EXPECT_EQ(label_font, font);
    }
}

TEST_F(Win32Window, SetLinkTextRaisesTheChangeExactlyOnceAndReadsBack) {
    struct Case {
        const char* name;
        Text written;
        Text read_back;
    };
    const std::vector<Case> cases = {
        {"share text", "\xB8\xB4\xD6\xC6 http://x.test/a\xA3\xAC\xB8\xB4\xD6\xC6",
         "\xB8\xB4\xD6\xC6 http://x.test/a\xA3\xAC\xB8\xB4\xD6\xC6"},
        {"same text again", "\xB8\xB4\xD6\xC6 http://x.test/a\xA3\xAC\xB8\xB4\xD6\xC6",
         "\xB8\xB4\xD6\xC6 http://x.test/a\xA3\xAC\xB8\xB4\xD6\xC6"},
        {"line breaks", "a\nb\r\nc", "a\nb\nc"},
        {"empty", "", ""},
        {"empty again", "", ""},
        // Longer than an edit control takes by default.
        {"long", Text(33000, 'x'), Text(33000, 'x')},
    };
    std::vector<Text> seen;
    MainWindow window([&](NoteWindow& w) { seen.push_back(w.link_text()); });
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        window.set_link_text(c.written);
        EXPECT_EQ(seen, std::vector<Text>{c.read_back});
        EXPECT_EQ(window.link_text(), c.read_back);
    }
}

TEST_F(Win32Window, EveryEditOfTheUserRaisesTheChangeOnce) {
    // "复制"
    const Text pasted = "\xB8\xB4\xD6\xC6 http://x.test/s/1";
    std::vector<Text> seen;
    MainWindow window([&](NoteWindow& w) { seen.push_back(w.link_text()); });
    window.show();
    const HWND box = window.link_box();

    put_on_clipboard(window.handle(), L"\u590D\u5236 http://x.test/s/1");
    SendMessageW(box, WM_PASTE, 0, 0);
    EXPECT_EQ(seen, std::vector<Text>{pasted});

    // Typing: one change per character, Enter breaking the line; a Chinese
    // character typed through an input method arrives as one UTF-16 unit.
    seen.clear();
    SendMessageW(box, WM_CHAR, 'a', 0);
    SendMessageW(box, WM_CHAR, VK_RETURN, 0);
    SendMessageW(box, WM_CHAR, 0x4E2D, 0);
    EXPECT_EQ(seen, (std::vector<Text>{pasted + "a", pasted + "a\n", pasted + "a\n\xD6\xD0"}));

    // Deleting everything: the handler sees the empty box.
    seen.clear();
    SendMessageW(box, EM_SETSEL, 0, -1);
    SendMessageW(box, WM_CLEAR, 0, 0);
    EXPECT_EQ(seen, std::vector<Text>{""});
}

TEST_F(Win32Window, CaptionChangesAtOnceInsideTheHandler) {
    Text caption_during_run;
    HWND handle = nullptr;
    MainWindow window([&](NoteWindow& w) {
        w.set_caption(kDownloadingCaption);
        caption_during_run = window_text(handle);
    });
    handle = window.handle();
    window.show();
    window.set_link_text("x");
    EXPECT_EQ(window_text(window.handle()), kDownloadingCaption);
    EXPECT_EQ(caption_during_run, kDownloadingCaption);
}

TEST_F(Win32Window, CaptionReachesTheXServerWhileTheHandlerBlocks) {
    MainWindow window;
    window.show();
    window.process_pending_messages();
    const unsigned long long x_window = x11_window_of(window.handle());
    if (x_window == 0) {
        GTEST_SKIP() << "not under wine on an X server";
    }
    const std::string xprop = "/usr/bin/xprop -id " + std::to_string(x_window) + " _NET_WM_NAME";
    const struct {
        Text caption;
        std::string utf8;
    } cases[] = {
        {kDownloadingCaption, "正在下载：3/7"},
        {"plain 12", "plain 12"},
        {"\xCF\xC2\xD4\xD8\xCD\xEA\xB3\xC9", "下载完成"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string seen;
        // The handler asks the server while it still holds up the queue.
        window.set_link_changed_handler([&](NoteWindow& w) {
            w.set_caption(c.caption);
            seen = host_command_output(xprop);
        });
        window.set_link_text("x");
        EXPECT_EQ(seen, "_NET_WM_NAME(UTF8_STRING) = \"" + c.utf8 + "\"\n");
    }
}

TEST_F(Win32Window, MessageBoxIsTaskModalWithoutOwnerAndReturnsOnOk) {
    MainWindow window;
    window.show();
    const HWND main = window.handle();

    struct Seen {
        Text text;
        bool main_enabled = true;
        bool has_owner = true;
        bool found = false;
    } seen;
    std::thread user([&] {
        for (int attempt = 0; attempt < 600 && !seen.found; ++attempt) {
            const HWND box = FindWindowW(L"#32770", L"\u4FE1\u606F\uFF1A");
            if (box == nullptr) {
                Sleep(50);
                continue;
            }
            seen.found = true;
            seen.text = window_text(GetDlgItem(box, 0xFFFF));
            seen.main_enabled = IsWindowEnabled(main) != 0;
            seen.has_owner = GetWindow(box, GW_OWNER) != nullptr;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    });
    window.show_message(kWrongAddressMessage);
    user.join();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.text, kWrongAddressMessage);
    EXPECT_FALSE(seen.main_enabled);
    EXPECT_FALSE(seen.has_owner);
    EXPECT_TRUE(IsWindowEnabled(main));
}

TEST_F(Win32Window, PumpDispatchesWaitingMessagesAndLeavesTheQuitRequestQueued) {
    std::vector<Text> seen;
    MainWindow window([&](NoteWindow& w) { seen.push_back(w.link_text()); });
    window.show();
    // A keystroke waiting in the queue runs a nested change inside the pump.
    PostMessageW(window.link_box(), WM_CHAR, 'k', 0);
    PostQuitMessage(7);
    PostMessageW(window.link_box(), WM_CHAR, 'z', 0);
    window.process_pending_messages();
    EXPECT_EQ(seen, (std::vector<Text>{"k", "kz"}));
    EXPECT_TRUE(drain_queue_for_quit(7));

    // Nothing waiting: returns at once.
    window.process_pending_messages();
}

TEST_F(Win32Window, ClosingIdleWindowDestroysItAndRequestsQuitWithZero) {
    MainWindow window;
    window.show();
    const HWND handle = window.handle();
    SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_TRUE(window.is_closed());
    EXPECT_EQ(window.handle(), nullptr);
    EXPECT_TRUE(drain_queue_for_quit(0));
}

TEST_F(Win32Window, ClosedDuringARunTheWindowIsLeftAloneAndGoesOnceTheRunEnds) {
    HWND handle = nullptr;
    struct AfterClose {
        bool window_alive = false;
        bool visible = true;
        Text link;
    } after;
    MainWindow window([&](NoteWindow& w) {
        // The user closes the window while a page is being fetched.
        PostMessageW(handle, WM_CLOSE, 0, 0);
        w.process_pending_messages();
        after.window_alive = IsWindow(handle) != 0;
        after.visible = IsWindowVisible(handle) != 0;
        after.link = w.link_text();
        // The rest of the run: none of this reaches the window.
        w.set_caption(kDownloadingCaption);
        w.set_link_text("");
        w.show_message(kWrongAddressMessage);
    });
    handle = window.handle();
    window.show();
    SendMessageW(window.link_box(), WM_CHAR, 'q', 0);

    EXPECT_TRUE(after.window_alive);
    EXPECT_FALSE(after.visible);
    EXPECT_EQ(after.link, "");
    EXPECT_TRUE(window.is_closed());
    ASSERT_TRUE(IsWindow(handle));
    EXPECT_EQ(window_text(handle), kInitialCaption);
    EXPECT_EQ(window_text(window.link_box()), "q");

    // Back in the message loop, the window goes and the loop ends with 0.
    EXPECT_TRUE(drain_queue_for_quit(0));
    EXPECT_FALSE(IsWindow(handle));
}

TEST(Win32WindowText, LineBreaksBetweenBoxAndNoteWindow) {
    struct Case {
        Text box;
        Text note;
    };
    const Case cases[] = {
        {"a\r\nb", "a\nb"},
        {"\r\n\r\n", "\n\n"},
        {"a\rb", "a\rb"},  // a lone CR is kept
        {"\xB8\xB4\r\n\xD6\xC6", "\xB8\xB4\n\xD6\xC6"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_from_box(c.box), c.note);
        EXPECT_EQ(text_for_box(c.note), c.box) << c.box;
    }
    EXPECT_EQ(text_for_box("a\nb\r\nc"), "a\r\nb\r\nc");
}

}  // namespace
}  // namespace notepics
