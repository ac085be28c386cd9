// Run beside Plomtrix.exe under Wine: waits for the run's temporary output to appear, then
// opens it and the input for reading and writing, as another program would while the run
// holds both. Prints "shared" when both open, else what was refused.
// Usage: windows_share_probe.exe INPUT
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (int attempt = 0; attempt < 4000; ++attempt) {
        WIN32_FIND_DATAW found;
        const HANDLE search = ::FindFirstFileW(L".tolpurk-*", &found);
        if (search == INVALID_HANDLE_VALUE) {
            ::Sleep(5);
            continue;
        }
        ::FindClose(search);
        const wchar_t* names[] = {found.cFileName, argv[1]};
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
        return 0;
    }
    std::printf("no temporary output seen\n");
    return 1;
}
