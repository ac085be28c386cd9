// The process entry of the console programs: wmain on Windows, which takes the command line
// as Unicode, main elsewhere.
#include "program_entry.h"

#include "messages.h"

#include <new>

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    prepare_process();
    // Only the names, and a refusal's line that holds one, take memory outside the runs' own
    // blocks: running out while building them fails like running out for the input, never
    // as a crash.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        report_file(print_line, argv[1], not_found);
        return 1;
    }
}
