#include "app/main_window_win32.h"

#include <string>
#include <utility>

#include "app/resources_win32.h"
#include "text/codepage.h"

namespace notepics {
namespace {

constexpr const wchar_t* kWindowClass = L"notepics_main_window";

constexpr int kLinkBoxId = 1;

// The DPI the window's description is given for (100 %).
constexpr int kDefaultDpi = 96;

// The system code page whose system font holds the window's texts.
constexpr UINT kChineseCodePage = 936;

// Posted to the window once the last run that saw it closed has returned.
constexpr UINT kDestroyWhenIdle = WM_APP + 1;

// A fixed frame with a title bar, the system menu and the minimise button:
// neither resizing nor maximising.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Multi-line, wrapping at the right edge (no ES_AUTOHSCROLL), scrolling up
// as it fills, Enter breaking the line; no scroll bars.
constexpr DWORD kLinkBoxStyle =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;

// The program's icon in the size `metric` names (SM_CXICON, SM_CXSMICON);
// the system's application icon when the program carries none. Shared: the
// system keeps it for the process, as the window class needs it.
HICON program_icon(HINSTANCE instance, int metric) {
    const int size = GetSystemMetrics(metric);
    const auto icon =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(NOTEPICS_ICON_ID), IMAGE_ICON,
                                      size, size, LR_DEFAULTCOLOR | LR_SHARED));
    return icon != nullptr ? icon : LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
}

bool register_window_class(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, kWindowClass, &existing) != 0) {
        return true;
    }
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hIcon = program_icon(instance, SM_CXICON);
    window_class.hIconSm = program_icon(instance, SM_CXSMICON);
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    window_class.lpszClassName = kWindowClass;
    return RegisterClassExW(&window_class) != 0;
}

RECT work_area() {
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

// The system's DPI: the screen's logical pixels per inch.
int system_dpi() {
    const HDC screen = GetDC(nullptr);
    if (screen == nullptr) {
        return kDefaultDpi;
    }
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kDefaultDpi;
}

// A font with a character height of 12 pixels at 96 DPI (scaled to `dpi`),
// normal weight and the GB2312 character set, without a face name: the
// system picks the face.
FontHandle make_link_box_font(int dpi) {
    LOGFONTW font{};
    font.lfHeight = -scaled_to_dpi(kLinkBoxPixelSize, dpi);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = GB2312_CHARSET;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    return FontHandle(CreateFontIndirectW(&font));
}

HWND make_child(HWND parent, DWORD extended_style, const wchar_t* window_class, DWORD style, int id,
                std::string_view text) {
    const std::wstring initial = wide_window_text(text);
    return CreateWindowExW(extended_style, window_class, initial.c_str(), style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

void place_child(HWND child, const ChildPlace& place, int dpi) {
    if (child != nullptr) {
        SetWindowPos(child, nullptr, scaled_to_dpi(place.x, dpi), scaled_to_dpi(place.y, dpi),
                     scaled_to_dpi(place.width, dpi), scaled_to_dpi(place.height, dpi),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Hands what the window system holds back to the display at once, without
// taking or dispatching a single message. On Windows the frame has drawn a
// new caption already; where the window system talks to a display server
// (wine on X), its requests wait in a buffer until the thread next looks at
// its queue, which this zero-length wait does.
void send_to_display() {
    MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0);
}

}  // namespace

POINT centred_position(const RECT& area, int width, int height) {
    return {area.left + (area.right - area.left - width) / 2,
            area.top + (area.bottom - area.top - height) / 2};
}

int scaled_to_dpi(int pixels, int dpi) {
    return MulDiv(pixels, dpi, kDefaultDpi);
}

int window_dpi(HWND window) {
    // GetDpiForWindow came with Windows 10 1607; looked up so that the
    // program still starts on older systems, which have one DPI for all.
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto get_dpi_for_window =
        reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (window != nullptr && get_dpi_for_window != nullptr) {
        const UINT dpi = get_dpi_for_window(window);
        if (dpi > 0) {
            return static_cast<int>(dpi);
        }
    }
    return system_dpi();
}

std::wstring wide_window_text(std::string_view text) {
    const std::u16string units = gbk_to_utf16_units(text);
    return std::wstring(units.begin(), units.end());
}

Text gbk_window_text(std::wstring_view text) {
    const std::u16string units(text.begin(), text.end());
    return utf16_units_to_gbk(units);
}

Text text_from_box(std::string_view box_text) {
    Text text;
    text.reserve(box_text.size());
    for (std::size_t i = 0; i < box_text.size(); ++i) {
        if (box_text[i] == '\r' && i + 1 < box_text.size() && box_text[i + 1] == '\n') {
            continue;
        }
        text.push_back(box_text[i]);
    }
    return text;
}

Text text_for_box(std::string_view text) {
    Text box_text;
    box_text.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            box_text.push_back('\r');
        }
        box_text.push_back(text[i]);
    }
    return box_text;
}

MainWindow::MainWindow(LinkChangedHandler on_link_changed) : runs_(std::move(on_link_changed)) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!register_window_class(instance, &MainWindow::window_procedure)) {
        runs_.close();
        return;
    }
    const int dpi = system_dpi();
    const POINT place = centred_position(work_area(), scaled_to_dpi(kWindowWidth, dpi),
                                         scaled_to_dpi(kWindowHeight, dpi));
    const std::wstring caption = wide_window_text(kInitialCaption);
    // The window procedure takes the object from the creation parameters and
    // sets window_ and the children during the call.
    CreateWindowExW(0, kWindowClass, caption.c_str(), kWindowStyle, place.x, place.y,
                    scaled_to_dpi(kWindowWidth, dpi), scaled_to_dpi(kWindowHeight, dpi), nullptr,
                    nullptr, instance, this);
    if (window_ == nullptr) {
        runs_.close();
        return;
    }
    // Now that it is on a monitor, at that monitor's DPI.
    lay_out(window_dpi(window_), nullptr);
}

MainWindow::~MainWindow() {
    if (window_ != nullptr) {
        destroying_quietly_ = true;
        DestroyWindow(window_);
    }
}

void MainWindow::show() {
    if (window_ == nullptr) {
        return;
    }
    runs_.reopen();
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    SetFocus(link_box_);
}

void MainWindow::set_link_changed_handler(LinkChangedHandler on_link_changed) {
    runs_.set_handler(std::move(on_link_changed));
}

Text MainWindow::link_text() {
    if (runs_.closed() || link_box_ == nullptr) {
        return {};
    }
    // The copy says how much it wrote, which may be less than the length
    // reported before.
    const int length = GetWindowTextLengthW(link_box_);
    if (length <= 0) {
        return {};
    }
    std::wstring box_text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(link_box_, box_text.data(), length + 1);
    box_text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text_from_box(gbk_window_text(box_text));
}

void MainWindow::set_link_text(std::string_view text) {
    if (runs_.closed() || link_box_ == nullptr) {
        return;
    }
    {
        // A change notice the box may send during the write is not passed
        // on: the change is raised exactly once below.
        FlagGuard writing(writing_box_);
        SetWindowTextW(link_box_, wide_window_text(text_for_box(text)).c_str());
    }
    raise_link_changed();
}

void MainWindow::set_caption(std::string_view text) {
    if (runs_.closed() || window_ == nullptr) {
        return;
    }
    // The frame draws the new caption before the call returns.
    SetWindowTextW(window_, wide_window_text(text).c_str());
    send_to_display();
}

void MainWindow::show_message(std::string_view text) {
    if (runs_.closed()) {
        return;
    }
    show_task_modal_message(text);
}

void MainWindow::process_pending_messages() {
    pump_pending_messages();
}

LRESULT CALLBACK MainWindow::window_procedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<MainWindow*>(creation->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    }
    return self->handle_message(window, message, wparam, lparam);
}

LRESULT MainWindow::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE:
            create_children();
            return 0;
        case WM_SETFOCUS:
            // The box is the only control that takes input.
            if (link_box_ != nullptr) {
                SetFocus(link_box_);
            }
            return 0;
        case WM_COMMAND:
            if (HIWORD(wparam) == EN_CHANGE && reinterpret_cast<HWND>(lparam) == link_box_ &&
                link_box_ != nullptr) {
                if (!writing_box_ && !runs_.closed()) {
                    raise_link_changed();
                }
                return 0;
            }
            break;
        case WM_DPICHANGED: {
            // The monitor's DPI is in both words of wparam; lparam suggests
            // the window's new place, whose corner is kept.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            const POINT corner{suggested != nullptr ? suggested->left : 0,
                               suggested != nullptr ? suggested->top : 0};
            lay_out(LOWORD(wparam), suggested != nullptr ? &corner : nullptr);
            return 0;
        }
        case WM_CLOSE:
            close();
            return 0;
        case kDestroyWhenIdle:
            if (runs_.runs_under_way() == 0) {
                DestroyWindow(window);
            }
            return 0;
        case WM_DESTROY:
            on_destroyed();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void MainWindow::create_children() {
    link_label_ =
        make_child(window_, 0, L"STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, kLinkLabelText);
    link_box_ = make_child(window_, WS_EX_STATICEDGE, L"EDIT", kLinkBoxStyle, kLinkBoxId, {});
    if (link_box_ == nullptr) {
        return;
    }
    // No limit: 0 lifts the default one of 32767 characters.
    SendMessageW(link_box_, EM_SETLIMITTEXT, 0, 0);
}

void MainWindow::lay_out(int dpi, const POINT* corner) {
    if (window_ == nullptr || dpi <= 0) {
        return;
    }
    dpi_ = dpi;
    const int width = scaled_to_dpi(kWindowWidth, dpi);
    const int height = scaled_to_dpi(kWindowHeight, dpi);
    const POINT place = corner != nullptr ? *corner : centred_position(work_area(), width, height);
    SetWindowPos(window_, nullptr, place.x, place.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    place_child(link_label_, kLinkLabelPlace, dpi);
    place_child(link_box_, kLinkBoxPlace, dpi);
    if (link_box_ == nullptr) {
        return;
    }
    // The old font stays alive until both children have taken the new one.
    FontHandle font = make_link_box_font(dpi);
    if (font.get() == nullptr) {
        return;
    }
    SendMessageW(link_box_, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    if (link_label_ != nullptr) {
        // The label keeps the system's own font where that font shows the
        // Chinese at its size: on a Chinese system at 100 %. Elsewhere the
        // system font has no Chinese characters (an English or Japanese
        // system) or is not scaled (another DPI), and the label takes the
        // box's font.
        const bool system_font_serves = GetACP() == kChineseCodePage && dpi == kDefaultDpi;
        SendMessageW(link_label_, WM_SETFONT,
                     system_font_serves ? WPARAM{0} : reinterpret_cast<WPARAM>(font.get()), TRUE);
    }
    box_font_ = std::move(font);
}

void MainWindow::close() {
    if (window_ == nullptr) {
        return;
    }
    if (runs_.close()) {
        DestroyWindow(window_);
        return;
    }
    // A run is under way, somewhere inside a notice of the box: the window
    // goes out of sight now and is destroyed once the run has returned.
    ShowWindow(window_, SW_HIDE);
}

void MainWindow::on_destroyed() {
    runs_.close();
    window_ = nullptr;
    link_label_ = nullptr;
    link_box_ = nullptr;
    if (!destroying_quietly_) {
        PostQuitMessage(0);
    }
}

void MainWindow::raise_link_changed() {
    // Destroyed from the queue, after the notice that ran the handler has
    // returned to the system.
    if (runs_.run(*this) && window_ != nullptr) {
        PostMessageW(window_, kDestroyWhenIdle, 0, 0);
    }
}

int run_message_loop() {
    MSG message{};
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

void show_task_modal_message(std::string_view text) {
    const std::wstring caption = wide_window_text(kMessageCaption);
    MessageBoxW(nullptr, wide_window_text(text).c_str(), caption.c_str(), MB_OK | MB_TASKMODAL);
}

void pump_pending_messages() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) != 0) {
        if (message.message == WM_QUIT) {
            return;
        }
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) == 0) {
            return;
        }
        if (message.message == WM_QUIT) {
            // Came first after all: back into the queue for the loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace notepics
