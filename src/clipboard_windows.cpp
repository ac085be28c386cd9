// Files' declarations on the clipboard: the converter's writer writes them into one block of
// memory, sized for the whole text from the files' sizes, which the clipboard then owns; and
// the clipboard's text read back.
#include "clipboard_windows.h"

#include "declaration_names.h"
#include "input_loader.h"
#include "literal_writer.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <string>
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

    // Locks the block with room for `size` more characters at the end; null when it cannot.
    wchar_t* room_for(std::size_t size)
    {
        // Only a file that grew while it was read outgrows the room planned.
        if (used + size > room && !resize(used + size))
            return nullptr;
        return static_cast<wchar_t*>(::GlobalLock(block));
    }

    // The writer's text is ASCII and the byte 0xEE (the î of chaîne), where Windows-1252 and
    // Unicode agree: each byte becomes the character of the same number.
    bool append(const char* text, std::size_t size)
    {
        wchar_t* characters = room_for(size);
        if (characters == nullptr)
            return false;
        for (std::size_t i = 0; i < size; ++i)
            characters[used + i] = static_cast<unsigned char>(text[i]);
        ::GlobalUnlock(block);
        used += size;
        return true;
    }

    bool append(const std::wstring& text)
    {
        wchar_t* characters = room_for(text.size());
        if (characters == nullptr)
            return false;
        std::copy(text.begin(), text.end(), characters + used);
        ::GlobalUnlock(block);
        used += text.size();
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

copy_result too_large(std::uint64_t size)
{
    return size > limit_bytes ? copy_result::too_big_alone : copy_result::too_big_together;
}

// Opens the clipboard for the window `owner`. Another program may have it open for a moment:
// opening it is retried for about a second.
bool open_clipboard(HWND owner)
{
    for (DWORD attempt = 1; attempt <= 20; ++attempt) {
        if (::OpenClipboard(owner))
            return true;
        ::Sleep(5 * attempt);
    }
    return false;
}

// A window of the program's own, to open the clipboard with: it owns what the program puts
// there, as the clipboard expects, and another program's holding the clipboard open then
// keeps it out (Wine lets two programs that open it with no window in together).
HWND clipboard_window()
{
    return ::CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Replaces what the clipboard holds with the text, which it then owns.
bool put_on_clipboard(HGLOBAL text)
{
    const HWND owner = clipboard_window();
    const bool opened = open_clipboard(owner);
    const bool placed = opened && ::EmptyClipboard() && ::SetClipboardData(CF_UNICODETEXT, text) != nullptr;
    if (opened)
        ::CloseClipboard();
    if (owner != nullptr)
        ::DestroyWindow(owner);
    return placed;
}

}  // namespace

clipboard_outcome copy_declarations(std::deque<file_to_copy>& files)
{
    // The files within the limit by the sizes they report.
    std::vector<file_to_copy*> within;
    std::uint64_t planned_input = 0;
    for (file_to_copy& file : files) {
        if (!file.opened)
            continue;
        const std::uint64_t size = file.file.reported_size;
        if (size > limit_bytes - planned_input) {
            file.result = too_large(size);
            continue;
        }
        within.push_back(&file);
        planned_input += size;
    }
    // Of several, each declaration's variable and the comment line before it; and the room for
    // the whole text.
    std::vector<std::string> variables;
    std::vector<std::wstring> comments;
    std::uint64_t planned_text = 0;
    for (const file_to_copy* file : within) {
        planned_text += declaration_text_length(file->file.reported_size);
        if (within.size() < 2)
            continue;
        variables.push_back(variable_name_of(file->name));
        comments.push_back(origin_comment(file->name));
    }
    make_distinct(variables);
    for (std::size_t i = 0; i < variables.size(); ++i)
        planned_text += comments[i].size() + variables[i].size() - (sizeof converter_variable - 1);
    clipboard_text text;
    if (!within.empty() && !text.resize(planned_text))
        return clipboard_outcome::no_memory;

    std::uint64_t copied = 0;  // input bytes
    for (std::size_t i = 0; i < within.size(); ++i) {
        file_to_copy& file = *within[i];
        const std::uint64_t text_before = text.used;
        const bool named = !variables.empty();
        if (named && !text.append(comments[i]))
            return clipboard_outcome::no_memory;
        std::uint64_t read = 0;
        bool past_limit = false;  // the file grew past the limit while it was read
        const conversion_result result = write_string_declaration(
            [&](unsigned char* chunk, std::size_t size) -> std::int64_t {
                const std::int64_t got = load_input_file(file.file, chunk, size);
                read += got > 0 ? static_cast<std::uint64_t>(got) : 0;
                if (read > limit_bytes - copied) {
                    past_limit = true;
                    return -1;
                }
                return got;
            },
            [&text](const char* block, std::size_t size) { return text.append(block, size); }, chunk_bytes,
            named ? variables[i].c_str() : converter_variable);
        if (result == conversion_result::output_failed)
            return clipboard_outcome::no_memory;
        if (result == conversion_result::converted) {
            copied += read;
            continue;
        }
        text.used = text_before;
        file.result = past_limit ? too_large(read) : copy_result::unreadable;
    }
    if (text.block == nullptr || text.used == 0)
        return clipboard_outcome::placed;
    if (!text.finish())
        return clipboard_outcome::no_memory;
    if (!put_on_clipboard(text.block))
        return clipboard_outcome::busy;
    text.block = nullptr;
    return clipboard_outcome::placed;
}

clipboard_reading read_clipboard_text(std::string& text)
{
    const HWND owner = clipboard_window();
    const bool opened = open_clipboard(owner);
    if (!opened) {
        if (owner != nullptr)
            ::DestroyWindow(owner);
        return clipboard_reading::busy;
    }
    const HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    const auto* characters = data != nullptr ? static_cast<const wchar_t*>(::GlobalLock(data)) : nullptr;
    clipboard_reading read = clipboard_reading::no_text;
    if (characters != nullptr) {
        // Up to the first null, within the block, whether another program ended it or not.
        const std::size_t length = ::wcsnlen(characters, ::GlobalSize(data) / sizeof(wchar_t));
        try {
            text.assign("\xFF\xFE");
            text.append(reinterpret_cast<const char*>(characters), length * sizeof(wchar_t));
            read = clipboard_reading::text;
        } catch (const std::bad_alloc&) {
            read = clipboard_reading::no_memory;
        }
        ::GlobalUnlock(data);
    }
    ::CloseClipboard();
    if (owner != nullptr)
        ::DestroyWindow(owner);
    return read;
}
