// What the Windows file calls share: the name as they take it whatever its length, which file
// a handle is, and the sharing every open allows.
#pragma once

#include "platform.h"

#include <windows.h>

// Other processes stay free to read, write, rename and delete the files we have open.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The name as the file calls take it whatever its length: its long form (\\?\) when it needs one.
native_string long_path(const native_string& name);

// Which file the open `file` is, and its size when `size` is given.
bool identity_of(native_handle file, file_identity& identity, std::uint64_t* size = nullptr);
