// The Explorer program's box: a task dialog of the common controls 6, which sets what was done
// apart from each failure and its next step, in the system's own font at any scaling.
#include "explorer_box.h"

#include "platform.h"

#include <windows.h>
#include <commctrl.h>

namespace {

// Brings the box in front once it is made: started from Explorer, the program has no window of
// its own to own it, and Explorer's window, in front, would hide it.
HRESULT CALLBACK bring_to_front(HWND window, UINT notification, WPARAM, LPARAM, LONG_PTR)
{
    if (notification == TDN_CREATED)
        ::SetForegroundWindow(window);
    return S_OK;
}

// Adds the box to the report file; shared, so that the boxes of programs that failed to gather
// would all be there.
void report_box(const wchar_t* report_file, const box& shown)
{
    const char* icon = shown.icon == box_icon::error     ? "erreur"
                       : shown.icon == box_icon::warning ? "avertissement"
                                                         : "information";
    std::string bytes = utf8_text(shown.title) + " [" + icon + "]\n" + utf8_text(shown.summary.c_str()) + "\n\n";
    if (!shown.details.empty())
        bytes += utf8_text(shown.details.c_str()) + "\n\n";
    const HANDLE file = ::CreateFileW(report_file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

}  // namespace

void show_box(const box& shown)
{
    wchar_t report_file[MAX_PATH];
    const DWORD named = ::GetEnvironmentVariableW(L"PLOMTRIX_EXPLORER_REPORT", report_file, MAX_PATH);
    if (named != 0 && named < MAX_PATH) {
        report_box(report_file, shown);
        return;
    }
    TASKDIALOGCONFIG dialog{};
    dialog.cbSize = sizeof dialog;
    // Closed with Esc or its × as with OK.
    dialog.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    dialog.pszWindowTitle = shown.title;
    dialog.pszMainIcon = shown.icon == box_icon::error     ? TD_ERROR_ICON
                         : shown.icon == box_icon::warning ? TD_WARNING_ICON
                                                           : TD_INFORMATION_ICON;
    dialog.pszMainInstruction = shown.summary.c_str();
    dialog.pszContent = shown.details.empty() ? nullptr : shown.details.c_str();
    dialog.pfCallback = bring_to_front;
    if (SUCCEEDED(::TaskDialogIndirect(&dialog, nullptr, nullptr, nullptr)))
        return;
    // No memory for the dialog: the same words in a plain message box.
    const std::wstring text = shown.summary + (shown.details.empty() ? L"" : L"\n\n" + shown.details);
    const UINT icon = shown.icon == box_icon::error     ? MB_ICONERROR
                      : shown.icon == box_icon::warning ? MB_ICONWARNING
                                                        : MB_ICONINFORMATION;
    ::MessageBoxW(nullptr, text.c_str(), shown.title, MB_OK | MB_SETFOREGROUND | icon);
}
