// Run beside Plomtrix.exe under Wine: says "ready", waits for the run's temporary file to appear, then
// opens the input and the earlier output for reading and writing, as another program would
// while the run holds them. Prints "shared" when both open, else what was refused. The
// temporary file itself is the run's own: marked for deletion, Windows lets no one open it.
// Usage: windows_share_probe.exe INPUT OUTPUT
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    std::printf("ready\n");
    std::fflush(stdout);
    for (int attempt = 0; attempt < 4000; ++attempt) {
        WIN32_FIND_DATAW found;
        const HANDLE search = ::FindFirstFileW(L".tolpurk-*", &found);
        if (search == INVALID_HANDLE_VALUE) {
            ::Sleep(5);
            continue;
        }
        ::FindClose(search);
        const wchar_t* names[] = {argv[1], argv[2]};
        for (const wchar_t* name : names) {
            const HANDLE file = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, share_all, nullptr,
                                              OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                std::printf("refused: %ls, error %lu\n", name, ::GetLastError());
                return 1;
            }
            ::CloseHandle(file);
        }
        std::printf("shared\n");
        std::fflush(stdout);
        return 0;
    }
    std::printf("no temporary output seen\n");
    return 1;
}
