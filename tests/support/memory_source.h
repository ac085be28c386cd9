// Bytes held in memory, handed over as a file hands them: in the chunks asked for, at most
// `piece` a call (as a pipe or a slow file gives fewer than asked), and, when asked, a failure
// at the `failing_call`th call. The source the writer's and the reader's tests, the fuzz
// targets and the benchmark read from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

struct memory_source {
    const void* bytes;
    std::size_t size;
    std::size_t piece = std::numeric_limits<std::size_t>::max();
    int failing_call = 0;  // 0: none fails
    int calls = 0;
    std::size_t given = 0;

    std::int64_t operator()(unsigned char* chunk, std::size_t room)
    {
        if (++calls == failing_call)
            return -1;
        const std::size_t count = std::min({room, piece, size - given});
        if (count > 0)
            std::memcpy(chunk, static_cast<const unsigned char*>(bytes) + given, count);
        given += count;
        return static_cast<std::int64_t>(count);
    }
};
