// The process entry of the console programs: wmain on Windows, which takes the command line
// as Unicode, main elsewhere.
#include "program_entry.h"

#include <new>

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    let_writes_fail();
    // Only the names take memory outside the runs' own blocks: running out while building
    // them fails like running out for the input, never as a crash.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        print_line("file <", argv[1], "> fichier introuvable !");
        return 1;
    }
}
