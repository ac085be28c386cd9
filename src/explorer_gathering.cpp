// Files selected together in Explorer, gathered into one run. Each program takes a lock named
// after its action, in this session: the first finds no one gathering and gathers; the
// others hand it their files in shared memory and wait for it to end. It gathers until a
// quarter of a second passes with no file handed on and no other copy of the program still
// starting.
#include "explorer_gathering.h"

#include <algorithm>
#include <windows.h>
#include <shlwapi.h>
#include <tlhelp32.h>

namespace {

// Explorer starts the programs of a selection one right after the other. One still starting
// is waited for, but not for ever: a copy that never says it has started (an older version,
// say) delays the run by this much at most.
constexpr DWORD quiet_milliseconds = 250;
constexpr ULONGLONG longest_wait_milliseconds = 10'000;

// What the programs share: who gathers, and the full paths handed to it, each ended by a
// null character.
constexpr std::size_t batch_characters = std::size_t{1} << 19;
struct shared_batch {
    DWORD gatherer;  // its process number
    DWORD used;      // characters of `names` in use
    wchar_t names[batch_characters];
};

struct owned_handle {
    HANDLE handle;
    explicit owned_handle(HANDLE opened) : handle(opened) {}
    owned_handle(const owned_handle&) = delete;
    owned_handle& operator=(const owned_handle&) = delete;
    ~owned_handle()
    {
        if (handle != nullptr)
            ::CloseHandle(handle);
    }
};

struct mapped_batch {
    shared_batch* batch;
    explicit mapped_batch(HANDLE mapping)
        : batch(static_cast<shared_batch*>(::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(shared_batch))))
    {
    }
    mapped_batch(const mapped_batch&) = delete;
    mapped_batch& operator=(const mapped_batch&) = delete;
    ~mapped_batch()
    {
        if (batch != nullptr)
            ::UnmapViewOfFile(batch);
    }
};

// Local\: the objects of this session, whose programs are this user's.
std::wstring object_name(const wchar_t* action, const wchar_t* what)
{
    return std::wstring(L"Local\\Plomtrix-explorer-") + action + L"-" + what;
}

std::wstring placed_name(DWORD process)
{
    return L"Local\\Plomtrix-explorer-placed-" + std::to_wstring(process);
}

// Says, for as long as this program runs, that it has joined a gathering or started one.
void say_placed()
{
    // Never closed: the name goes when the program ends.
    ::CreateEventW(nullptr, TRUE, FALSE, placed_name(::GetCurrentProcessId()).c_str());
}

// When a process started, in 100 ns units; 0 when unknown.
ULONGLONG started_at(HANDLE process)
{
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &creation, &exit, &kernel, &user))
        return 0;
    return (ULONGLONG{creation.dwHighDateTime} << 32) | creation.dwLowDateTime;
}

// Whether another copy of this program, in this session, started at most a second before
// this one or since, has not yet joined a gathering or started one: Explorer may have
// started it for the same selection.
bool another_still_starting()
{
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    const wchar_t* own_name = path + length;
    while (own_name > path && own_name[-1] != L'\\' && own_name[-1] != L'/')
        --own_name;
    const DWORD own_process = ::GetCurrentProcessId();
    DWORD own_session = 0;
    if (!::ProcessIdToSessionId(own_process, &own_session))
        return false;
    const ULONGLONG earliest = started_at(::GetCurrentProcess()) - 10'000'000;

    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    const owned_handle closed(snapshot);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        const DWORD process = entry.th32ProcessID;
        DWORD session = 0;
        if (process == own_process || ::CompareStringOrdinal(entry.szExeFile, -1, own_name, -1, TRUE) != CSTR_EQUAL ||
            !::ProcessIdToSessionId(process, &session) || session != own_session)
            continue;
        const owned_handle other(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
        if (other.handle == nullptr || started_at(other.handle) < earliest)
            continue;
        const owned_handle placed(::OpenEventW(SYNCHRONIZE, FALSE, placed_name(process).c_str()));
        if (placed.handle == nullptr)
            return true;
    }
    return false;
}

// Hands the files to the program gathering, if it can take them all; then waits for it to
// end, and takes its status. Called holding the lock, which it releases.
bool handed_on(shared_batch& batch, HANDLE lock, HANDLE joined, const std::vector<std::wstring>& files,
               int& status)
{
    std::size_t needed = 0;
    for (const std::wstring& file : files)
        needed += file.size() + 1;
    const owned_handle gatherer(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, batch.gatherer));
    const bool taken = gatherer.handle != nullptr && needed <= batch_characters - batch.used;
    if (taken) {
        for (const std::wstring& file : files) {
            std::copy(file.c_str(), file.c_str() + file.size() + 1, batch.names + batch.used);
            batch.used += static_cast<DWORD>(file.size() + 1);
        }
        ::SetEvent(joined);
    }
    say_placed();
    ::ReleaseMutex(lock);
    if (!taken)
        return false;
    // The gathering program shows the box: this one, which Explorer started, lets it come in front
    // of Explorer (where this one may not either, the call fails, harmlessly).
    ::AllowSetForegroundWindow(::GetProcessId(gatherer.handle));
    DWORD code = 1;
    if (::WaitForSingleObject(gatherer.handle, INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(gatherer.handle, &code))
        code = 1;
    status = static_cast<int>(code);
    return true;
}

}  // namespace

bool gather_files(const wchar_t* action, std::vector<std::wstring>& files, int& status)
{
    const owned_handle lock(::CreateMutexW(nullptr, FALSE, object_name(action, L"lock").c_str()));
    // Held by the program gathering, for as long as it gathers; abandoned if it ends meanwhile.
    const owned_handle gathering(::CreateMutexW(nullptr, FALSE, object_name(action, L"gathering").c_str()));
    const owned_handle joined(::CreateEventW(nullptr, FALSE, FALSE, object_name(action, L"joined").c_str()));
    const owned_handle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                    sizeof(shared_batch), object_name(action, L"files").c_str()));
    if (lock.handle == nullptr || gathering.handle == nullptr || joined.handle == nullptr || mapping.handle == nullptr) {
        say_placed();
        return true;
    }
    const mapped_batch mapped(mapping.handle);
    const DWORD locked = mapped.batch == nullptr ? WAIT_FAILED : ::WaitForSingleObject(lock.handle, INFINITE);
    if (locked != WAIT_OBJECT_0 && locked != WAIT_ABANDONED) {
        say_placed();
        return true;
    }
    shared_batch& batch = *mapped.batch;
    const DWORD gatherer = ::WaitForSingleObject(gathering.handle, 0);
    if (gatherer == WAIT_TIMEOUT)
        return !handed_on(batch, lock.handle, joined.handle, files, status);
    if (gatherer == WAIT_FAILED) {
        say_placed();
        ::ReleaseMutex(lock.handle);
        return true;
    }

    // This program gathers. Files handed to one that ended meanwhile went with it: the
    // programs that handed them on take its status.
    batch.gatherer = ::GetCurrentProcessId();
    batch.used = 0;
    say_placed();
    ::ReleaseMutex(lock.handle);
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        if (::WaitForSingleObject(joined.handle, quiet_milliseconds) == WAIT_OBJECT_0)
            continue;
        if (::GetTickCount64() - start < longest_wait_milliseconds && another_still_starting())
            continue;
        break;
    }
    ::WaitForSingleObject(lock.handle, INFINITE);
    const bool others = batch.used > 0;
    for (std::size_t at = 0; at < batch.used;) {
        files.emplace_back(batch.names + at);
        at += files.back().size() + 1;
    }
    batch.used = 0;
    batch.gatherer = 0;
    ::ReleaseMutex(gathering.handle);
    ::ReleaseMutex(lock.handle);
    // Explorer starts them in an order of its own: they run in the order of their names, as
    // a folder lists them.
    if (others)
        std::stable_sort(files.begin(), files.end(), [](const std::wstring& a, const std::wstring& b) {
            return ::StrCmpLogicalW(a.c_str(), b.c_str()) < 0;
        });
    return true;
}
