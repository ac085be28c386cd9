// Files' declarations on the clipboard: the converter's writer writes them into one block of
// memory, sized for the whole text from the files' sizes, which the clipboard then owns.
#include "clipboard_windows.h"

#include "input_loader.h"
#include "literal_writer.h"

#include <cstdio>
#include <vector>
#include <windows.h>

namespace {

constexpr std::uint64_t limit_bytes = std::uint64_t{clipboard_limit_mib} << 20;

// The text, in a movable block as the clipboard takes it, with room for a final null.
struct clipboard_text {
    HGLOBAL block = nullptr;
    std::uint64_t used = 0;  // characters
    std::uint64_t room = 0;  // characters, the final null besides

    clipboard_text() = default;
    clipboard_text(const clipboard_text&) = delete;
    clipboard_text& operator=(const clipboard_text&) = delete;
    ~clipboard_text()
    {
        if (block != nullptr)
            ::GlobalFree(block);
    }

    // Makes the block hold exactly `characters`, and the final null.
    bool resize(std::uint64_t characters)
    {
        const SIZE_T bytes = static_cast<SIZE_T>((characters + 1) * sizeof(wchar_t));
        const HGLOBAL resized =
            block == nullptr ? ::GlobalAlloc(GMEM_MOVEABLE, bytes) : ::GlobalReAlloc(block, bytes, GMEM_MOVEABLE);
        if (resized == nullptr)
            return false;
        block = resized;
        room = characters;
        return true;
    }

    // The writer's text is ASCII and the byte 0xEE (the î of chaîne), where Windows-1252 and
    // Unicode agree: each byte becomes the character of the same number.
    bool append(const char* text, std::size_t size)
    {
        // Only a file that grew while it was read outgrows the room planned.
        if (used + size > room && !resize(used + size))
            return false;
        auto* characters = static_cast<wchar_t*>(::GlobalLock(block));
        if (characters == nullptr)
            return false;
        for (std::size_t i = 0; i < size; ++i)
            characters[used + i] = static_cast<unsigned char>(text[i]);
        ::GlobalUnlock(block);
        used += size;
        return true;
    }

    // Ends the text with its null, in a block of its exact size.
    bool finish()
    {
        if (used != room && !resize(used))
            return false;
        auto* characters = static_cast<wchar_t*>(::GlobalLock(block));
        if (characters == nullptr)
            return false;
        characters[used] = L'\0';
        ::GlobalUnlock(block);
        return true;
    }
};

void report_too_large(line_reporter report, const native_string& name)
{
    char what[sizeof clipboard_limit_format + 16];
    std::snprintf(what, sizeof what, clipboard_limit_format, clipboard_limit_mib);
    report_file(report, name.c_str(), what);
}

// Replaces what the clipboard holds with the text, which it then owns. Another program may
// have the clipboard open for a moment: opening it is retried for about a second.
bool put_on_clipboard(HGLOBAL text)
{
    // A window of the program's own owns what it puts there, as the clipboard expects.
    const HWND owner = ::CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    bool opened = false;
    for (DWORD attempt = 1; !opened && attempt <= 20; ++attempt) {
        opened = ::OpenClipboard(owner) != 0;
        if (!opened)
            ::Sleep(5 * attempt);
    }
    const bool placed = opened && ::EmptyClipboard() && ::SetClipboardData(CF_UNICODETEXT, text) != nullptr;
    if (opened)
        ::CloseClipboard();
    if (owner != nullptr)
        ::DestroyWindow(owner);
    return placed;
}

}  // namespace

int copy_declarations(std::deque<file_to_copy>& files, line_reporter report)
{
    int status = 0;
    // The files within the limit by the sizes they report, and the room for their text.
    std::vector<file_to_copy*> within;
    std::uint64_t planned_input = 0;
    std::uint64_t planned_text = 0;
    for (file_to_copy& file : files) {
        const std::uint64_t size = file.file.reported_size;
        if (size > limit_bytes - planned_input) {
            report_too_large(report, file.name);
            status = 1;
            continue;
        }
        within.push_back(&file);
        planned_input += size;
        planned_text += declaration_text_length(size);
    }
    clipboard_text text;
    if (!within.empty() && !text.resize(planned_text)) {
        // No memory for the text: as the console program says it.
        for (const file_to_copy* file : within)
            report_file(report, file->name.c_str(), not_found);
        return 1;
    }

    std::uint64_t copied = 0;  // input bytes
    for (file_to_copy* file : within) {
        const std::uint64_t text_before = text.used;
        std::uint64_t read = 0;
        bool past_limit = false;  // the file grew past the limit while it was read
        const conversion_result result = write_string_declaration(
            [&](unsigned char* chunk, std::size_t size) -> std::int64_t {
                const std::int64_t got = load_input_file(file->file, chunk, size);
                if (got > 0 && static_cast<std::uint64_t>(got) > limit_bytes - copied - read) {
                    past_limit = true;
                    return -1;
                }
                read += got > 0 ? static_cast<std::uint64_t>(got) : 0;
                return got;
            },
            [&text](const char* block, std::size_t size) { return text.append(block, size); });
        if (result == conversion_result::converted) {
            copied += read;
            continue;
        }
        text.used = text_before;
        status = 1;
        if (past_limit)
            report_too_large(report, file->name);
        else
            report_file(report, file->name.c_str(), not_found);
    }
    if (text.block == nullptr || text.used == 0)
        return status;
    if (!text.finish() || !put_on_clipboard(text.block)) {
        report(clipboard_unavailable, nullptr, "");
        return 1;
    }
    text.block = nullptr;
    return status;
}
