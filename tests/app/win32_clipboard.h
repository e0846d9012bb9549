// The window tests under wine put text on the clipboard as a user's copy
// does: UTF-16 (CF_UNICODETEXT), owned by `owner`.
//
//   put_on_clipboard(window.handle(), L"\u590D\u5236 http://x.test/s/1");
//   SendMessageW(box, WM_PASTE, 0, 0);
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace notepics {

inline void put_on_clipboard(HWND owner, std::wstring_view text) {
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    ASSERT_NE(memory, nullptr);
    auto* units = static_cast<wchar_t*>(GlobalLock(memory));
    std::copy(text.begin(), text.end(), units);
    units[text.size()] = L'\0';
    GlobalUnlock(memory);
    ASSERT_NE(SetClipboardData(CF_UNICODETEXT, memory), nullptr);
    CloseClipboard();
}

}  // namespace notepics
