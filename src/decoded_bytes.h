// The decoded bytes on their way out: gathered in a buffer, handed on a buffer at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <new>

// Receives the decoded bytes in order; returns false when they could not be written.
using bytes_sink = std::function<bool(const unsigned char* bytes, std::size_t size)>;

struct decoded_bytes {
    static constexpr std::size_t capacity = std::size_t{1} << 16;

    explicit decoded_bytes(const bytes_sink& to) : sink(to) {}

    // False when there was no memory for the buffer.
    bool ready() const { return buffer != nullptr; }

    // Where the next bytes go, and how many fit there.
    unsigned char* end() { return buffer.get() + size; }
    std::size_t room() const { return capacity - size; }

    // Takes `count` bytes written at `end()`; hands the buffer on once it is full.
    void add(std::size_t count)
    {
        size += count;
        if (size == capacity)
            flush();
    }
    void put(unsigned char byte)
    {
        *end() = byte;
        add(1);
    }

    // Hands on what the buffer holds.
    void flush()
    {
        if (sink_ok && size > 0 && !sink(buffer.get(), size))
            sink_ok = false;
        size = 0;
    }

    // Whether every byte handed on was taken.
    bool written() const { return sink_ok; }

private:
    const bytes_sink& sink;
    std::unique_ptr<unsigned char[]> buffer{new (std::nothrow) unsigned char[capacity]};
    std::size_t size = 0;
    bool sink_ok = true;
};
