/*
 * Starts a host program from a Windows program under wine through /bin/sh, keeping no handle to
 * it. Its output goes to a file, which read_output_lines rereads and splits into lines.
 * stop_host_program creates the stop file, which ends the shell loop feeding the program's input.
 * The path converters look up wine's kernel32 exports at run time, so outside wine they give empty
 * results and start_host_program refuses to start.
 */
#include "host_program_win32.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

#include "download/file_handle_win32.h"

namespace notepics::host {

namespace fs = std::filesystem;

namespace {

using UnixFileName = char*(__cdecl*)(const wchar_t*);
using DosFileName = wchar_t*(__cdecl*)(const char*);

template <typename Function>
Function wine_function(const char* name) {
    // Outside wine these exports are missing, so GetProcAddress gives null and so does this.
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// Frees what wine's name converters return, from the process heap.
struct ProcessHeapFree {
    void operator()(void* memory) const { HeapFree(GetProcessHeap(), 0, memory); }
};

// The name wine's converter `function_name` makes of `name`; empty outside
// wine or when it has none.
template <typename Result, typename Function, typename Name>
Result converted_name(const char* function_name, Name name) {
    const auto convert = wine_function<Function>(function_name);
    if (convert == nullptr) {
        return {};
    }
    // decltype of the call gives char* or wchar_t*. Its pointee type lets the unique_ptr free the
    // converter's result with HeapFree when the function leaves.
    const std::unique_ptr<std::remove_pointer_t<decltype(convert(name))>, ProcessHeapFree> result(
        convert(name));
    return result == nullptr ? Result() : Result(result.get());
}

// One argument of a command line, quoted as the C runtime reads it back.
std::wstring quoted(const std::string& arg) {
    std::wstring wide(arg.begin(), arg.end());  // the arguments are ASCII
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : wide) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and one more escapes the quote, so a backslash
        // then a quote becomes three backslashes and the quote. Elsewhere backslashes stay as they
        // are.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

}  // namespace

std::string unix_file_name(const fs::path& path) {
    return converted_name<std::string, UnixFileName>("wine_get_unix_file_name", path.c_str());
}

fs::path dos_file_name(const std::string& path) {
    return converted_name<fs::path, DosFileName>("wine_get_dos_file_name", path.c_str());
}

bool start_host_program(const fs::path& folder, const fs::path& output,
                        const std::vector<std::string>& command, std::string* error) {
    auto fail = [error](std::string why) {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return false;
    };
    const fs::path shell = dos_file_name("/bin/sh");
    const std::string host_folder = unix_file_name(folder);
    if (shell.empty() || host_folder.empty()) {
        return fail("a host program can be started under wine only");
    }
    // The loop writes nothing; its pipe stays open while it runs. Once the loop stops, the
    // program's input ends. It stops on the stop file, on the folder going, or after 6000 rounds
    // of 0.1 s, which is ten minutes.
    static constexpr const char* kFeeder =
        "dir=$1; shift; i=0; "
        "while [ -d \"$dir\" ] && [ ! -e \"$dir/stop\" ] && [ $i -lt 6000 ]; "
        "do sleep 0.1; i=$((i+1)); done | exec \"$@\"";
    // sh -c takes "sh" as $0 and the host folder as $1. The script shifts $1 off, so "$@" is the
    // command.
    std::wstring command_line =
        quoted("/bin/sh") + L" -c " + quoted(kFeeder) + L" sh " + quoted(host_folder);
    for (const std::string& arg : command) {
        command_line += L" " + quoted(arg);
    }

    // The handle is inheritable, and inheritance is on in CreateProcessW, so the output file
    // reaches the shell as its standard output.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // CREATE_ALWAYS empties any earlier output, so read_output_lines sees only this run's lines.
    const FileHandle output_file(CreateFileW(output.c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output_file.valid()) {
        return fail("cannot create the output file of the host program");
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output_file.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL created = CreateProcessW(shell.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &process);
    if (!created) {
        return fail("cannot start " + (command.empty() ? std::string() : command.front()));
    }
    // A host program has no Windows process to wait for.
    const FileHandle thread(process.hThread);
    const FileHandle host_process(process.hProcess);
    return true;
}

bool read_output_lines(const fs::path& output, const std::function<bool(const std::string&)>& take,
                       int timeout_ms) {
    constexpr int kPollMs = 20;
    std::size_t taken = 0;
    // Only the sleeps count towards the wait, so the real time spent exceeds timeout_ms. A timeout
    // of 0 or less reads nothing.
    for (int waited = 0; waited < timeout_ms; waited += kPollMs) {
        // The whole file is reread each round; a missing file reads as empty.
        std::ifstream in(output, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        std::size_t end;
        // taken persists across rounds, so lines already handed over are skipped. A line without
        // its "\n" waits for a later round.
        while ((end = text.find('\n', taken)) != std::string::npos) {
            const std::string line = text.substr(taken, end - taken);
            taken = end + 1;
            if (take(line)) {
                return true;
            }
        }
        Sleep(kPollMs);
    }
    return false;
}

void stop_host_program(const fs::path& folder) {
    const fs::path stop_file = folder / "stop";
    // Only the file's existence matters; the shell loop checks for it every 0.1 s.
    const FileHandle file(CreateFileW(stop_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace notepics::host
