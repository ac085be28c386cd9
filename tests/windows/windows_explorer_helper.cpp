// Run under Wine beside the Explorer program, as a Windows user's own eyes and hands:
//   clipboard-is FILE...     says "same" when the clipboard's Unicode text is the text of the
//                            FILEs one after another, read as Windows-1252, as a paste would
//                            give it; else how they differ;
//   clipboard-set TEXT       puts TEXT on the clipboard, as another program's copy would;
//   clipboard-set-text FILE  puts the text of FILE, in UTF-8, on the clipboard as Unicode
//                            text, as an editor's copy would;
//   clipboard-set-ansi FILE  puts the bytes of FILE on the clipboard as single-byte text only,
//                            as an editor that copies only that would: Windows makes the
//                            Unicode text from it, in the clipboard's locale;
//   clipboard-clear          empties the clipboard, as nothing copied yet would leave it;
//   clipboard-save FILE      writes the clipboard's Unicode text to FILE in UTF-8, as a paste
//                            into a new source file would;
//   start-each PROGRAM ARGUMENT... -- FILE...
//                            starts PROGRAM once for each FILE, given the ARGUMENTs and that
//                            file, as Explorer does for the files of a selection, one right
//                            after the other; waits for them all and says their exit statuses.
//                            All are made before any runs: on Windows a program starts in a
//                            few milliseconds, under Wine far more slowly.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

bool read_file(const wchar_t* name, std::string& bytes)
{
    const HANDLE file = ::CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char chunk[1 << 16];
    DWORD got = 0;
    while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    ::CloseHandle(file);
    return true;
}

std::wstring from_windows_1252(const std::string& bytes)
{
    if (bytes.empty())
        return std::wstring();
    const int size = ::MultiByteToWideChar(1252, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(1252, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
    return text;
}

int clipboard_is(int count, wchar_t** files)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        if (!read_file(files[i], bytes)) {
            std::printf("cannot read %ls\n", files[i]);
            return 2;
        }
    const std::wstring expected = from_windows_1252(bytes);
    if (!::OpenClipboard(nullptr)) {
        std::printf("cannot open the clipboard, error %lu\n", ::GetLastError());
        return 2;
    }
    const HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    const auto* text = data != nullptr ? static_cast<const wchar_t*>(::GlobalLock(data)) : nullptr;
    if (text == nullptr) {
        ::CloseClipboard();
        std::printf("no Unicode text on the clipboard\n");
        return 1;
    }
    const std::wstring held(text, std::wcslen(text));
    const SIZE_T block = ::GlobalSize(data);
    ::GlobalUnlock(data);
    ::CloseClipboard();
    if (held == expected) {
        std::printf("same\n");
        return 0;
    }
    std::size_t at = 0;
    while (at < held.size() && at < expected.size() && held[at] == expected[at])
        ++at;
    std::printf("differ: %zu characters held (a block of %zu bytes), %zu expected, first difference at %zu\n",
                held.size(), static_cast<std::size_t>(block), expected.size(), at);
    return 1;
}

// Puts `size` bytes, a final null included, on the clipboard in `format` alone; none empties it.
int clipboard_set(UINT format, const void* data, std::size_t size)
{
    const HGLOBAL block = size > 0 ? ::GlobalAlloc(GMEM_MOVEABLE, size) : nullptr;
    void* into = block != nullptr ? ::GlobalLock(block) : nullptr;
    if ((size > 0 && into == nullptr) || !::OpenClipboard(nullptr)) {
        std::printf("cannot set the clipboard, error %lu\n", ::GetLastError());
        return 2;
    }
    if (into != nullptr) {
        std::memcpy(into, data, size);
        ::GlobalUnlock(block);
    }
    const bool set = ::EmptyClipboard() && (size == 0 || ::SetClipboardData(format, block) != nullptr);
    ::CloseClipboard();
    if (!set) {
        std::printf("cannot set the clipboard, error %lu\n", ::GetLastError());
        return 2;
    }
    return 0;
}

int clipboard_set_text(const wchar_t* name)
{
    std::string bytes;
    if (!read_file(name, bytes)) {
        std::printf("cannot read %ls\n", name);
        return 2;
    }
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
    return clipboard_set(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

int clipboard_set_ansi(const wchar_t* name)
{
    std::string bytes;
    if (!read_file(name, bytes)) {
        std::printf("cannot read %ls\n", name);
        return 2;
    }
    return clipboard_set(CF_TEXT, bytes.c_str(), bytes.size() + 1);
}

int clipboard_save(const wchar_t* name)
{
    if (!::OpenClipboard(nullptr)) {
        std::printf("cannot open the clipboard, error %lu\n", ::GetLastError());
        return 2;
    }
    const HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    const auto* text = data != nullptr ? static_cast<const wchar_t*>(::GlobalLock(data)) : nullptr;
    std::string bytes;
    if (text != nullptr) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        bytes.resize(static_cast<std::size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
        bytes.pop_back();
        ::GlobalUnlock(data);
    }
    ::CloseClipboard();
    if (text == nullptr) {
        std::printf("no Unicode text on the clipboard\n");
        return 1;
    }
    const HANDLE file = ::CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const bool saved = file != INVALID_HANDLE_VALUE &&
                       ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size();
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    if (!saved) {
        std::printf("cannot write %ls, error %lu\n", name, ::GetLastError());
        return 2;
    }
    return 0;
}

int start_each(int count, wchar_t** arguments)
{
    int files = 0;
    while (files < count && std::wcscmp(arguments[files], L"--") != 0)
        ++files;
    if (files == count || files == 0) {
        std::printf("start-each PROGRAM ARGUMENT... -- FILE...\n");
        return 2;
    }
    std::wstring command = L"\"" + std::wstring(arguments[0]) + L"\"";
    for (int i = 1; i < files; ++i)
        command += L" " + std::wstring(arguments[i]);
    std::vector<PROCESS_INFORMATION> started;
    for (int i = files + 1; i < count; ++i) {
        std::wstring line = command + L" \"" + arguments[i] + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                              &startup, &process)) {
            std::printf("cannot start %ls, error %lu\n", line.c_str(), ::GetLastError());
            return 2;
        }
        started.push_back(process);
    }
    for (const PROCESS_INFORMATION& process : started)
        ::ResumeThread(process.hThread);
    const char* separator = "";
    for (const PROCESS_INFORMATION& process : started) {
        DWORD status = 2;
        ::WaitForSingleObject(process.hProcess, INFINITE);
        ::GetExitCodeProcess(process.hProcess, &status);
        std::printf("%s%lu", separator, status);
        separator = " ";
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    std::printf("\n");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 2 && std::wcscmp(argv[1], L"clipboard-is") == 0)
        return clipboard_is(argc - 2, argv + 2);
    if (argc == 3 && std::wcscmp(argv[1], L"clipboard-set") == 0)
        return clipboard_set(CF_UNICODETEXT, argv[2], (std::wcslen(argv[2]) + 1) * sizeof(wchar_t));
    if (argc == 3 && std::wcscmp(argv[1], L"clipboard-set-text") == 0)
        return clipboard_set_text(argv[2]);
    if (argc == 3 && std::wcscmp(argv[1], L"clipboard-set-ansi") == 0)
        return clipboard_set_ansi(argv[2]);
    if (argc == 2 && std::wcscmp(argv[1], L"clipboard-clear") == 0)
        return clipboard_set(CF_UNICODETEXT, nullptr, 0);
    if (argc == 3 && std::wcscmp(argv[1], L"clipboard-save") == 0)
        return clipboard_save(argv[2]);
    if (argc >= 5 && std::wcscmp(argv[1], L"start-each") == 0)
        return start_each(argc - 2, argv + 2);
    std::printf("clipboard-is FILE... | clipboard-set TEXT | clipboard-set-text FILE | clipboard-set-ansi FILE | "
                "clipboard-clear | clipboard-save FILE | start-each PROGRAM ARGUMENT... -- FILE...\n");
    return 2;
}
