// Run beside the programs under Wine, as another Windows program would act meanwhile:
//   hold NAME MS         opens NAME for reading and writing, letting others read and write it
//                        but not delete or rename it, says "held", and lets go after MS
//                        milliseconds;
//   lock NAME MS         the same, letting others do nothing with it, not even read it;
//   clipboard MS         keeps the clipboard open, says "held", and lets go after MS
//                        milliseconds;
//   take NAME            says "ready", waits for a run's temporary file to appear here, then
//                        creates NAME, holding "taken", and says "taken";
//   share INPUT OUTPUT   says "ready", waits for a run's temporary file to appear here, then
//                        opens INPUT and the earlier OUTPUT for reading and writing, as another
//                        program would while the run holds them; says "shared" when both open,
//                        else what was refused. The temporary file itself is the run's own:
//                        marked for deletion, Windows lets no one open it.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

int hold(const wchar_t* name, DWORD milliseconds, DWORD shared)
{
    const HANDLE file = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, shared, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("cannot open, error %lu\n", ::GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    ::Sleep(milliseconds);
    ::CloseHandle(file);
    return 0;
}

int hold_clipboard(DWORD milliseconds)
{
    if (!::OpenClipboard(nullptr)) {
        std::printf("cannot open the clipboard, error %lu\n", ::GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    ::Sleep(milliseconds);
    ::CloseClipboard();
    return 0;
}

// Says "ready", then waits up to 20 seconds for a run's temporary file to appear here.
bool temporary_file_appears()
{
    std::printf("ready\n");
    std::fflush(stdout);
    for (int attempt = 0; attempt < 4000; ++attempt) {
        WIN32_FIND_DATAW found;
        const HANDLE search = ::FindFirstFileW(L".tolpurk-*", &found);
        if (search != INVALID_HANDLE_VALUE) {
            ::FindClose(search);
            return true;
        }
        ::Sleep(5);
    }
    std::printf("no temporary output seen\n");
    return false;
}

int take(const wchar_t* name)
{
    if (!temporary_file_appears())
        return 1;
    const HANDLE file = ::CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE || !::WriteFile(file, "taken", 5, &written, nullptr)) {
        std::printf("cannot take, error %lu\n", ::GetLastError());
        return 1;
    }
    ::CloseHandle(file);
    std::printf("taken\n");
    return 0;
}

int share(const wchar_t* input, const wchar_t* output)
{
    if (!temporary_file_appears())
        return 1;
    constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const wchar_t* names[] = {input, output};
    for (const wchar_t* name : names) {
        const HANDLE file =
            ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::printf("refused: %ls, error %lu\n", name, ::GetLastError());
            return 1;
        }
        ::CloseHandle(file);
    }
    std::printf("shared\n");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 4 && std::wcscmp(argv[1], L"hold") == 0)
        return hold(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)), FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (argc == 4 && std::wcscmp(argv[1], L"lock") == 0)
        return hold(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)), 0);
    if (argc == 3 && std::wcscmp(argv[1], L"clipboard") == 0)
        return hold_clipboard(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    if (argc == 3 && std::wcscmp(argv[1], L"take") == 0)
        return take(argv[2]);
    if (argc == 4 && std::wcscmp(argv[1], L"share") == 0)
        return share(argv[2], argv[3]);
    return 2;
}
