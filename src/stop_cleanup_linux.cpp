// The signals: the temporary file's name for the handler that removes it, and signals held
// back while names are handed over and the output is put in place.
#include "stop_cleanup.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The name of the temporary file while it has one, in the folder held open: a run stopped by
// Ctrl-C, a closed terminal or kill leaves nothing behind. An unnamed file needs no handler:
// it vanishes with the program.
char named_temporary[most_name_bytes + 1];
volatile std::sig_atomic_t named_folder = -1;

// Every signal whose default action ends the program and that can be caught, but SIGPIPE and
// SIGXFSZ, which are ignored: they make a write fail. SIGRTMIN to SIGRTMAX are added.
constexpr int stopping_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                                    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM, SIGTERM, SIGXCPU,
                                    SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
                                    SIGSTKFLT,
#endif
#ifdef SIGPWR
                                    SIGPWR,
#endif
};

extern "C" void remove_temporary_and_stop(int signal_number)
{
    if (named_folder >= 0)
        ::unlinkat(named_folder, named_temporary, 0);
    // The signal is blocked while its handler runs: raised again, it ends the program as it
    // would have, once the handler returns.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void handle_signal(int signal_number)
{
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_stop;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    // A signal ignored by whoever started the program stays ignored (nohup).
    if (::sigaction(signal_number, &action, &previous) == 0 && previous.sa_handler == SIG_IGN)
        ::sigaction(signal_number, &previous, nullptr);
}

// Installed once, the first time stops are held to make a temporary name.
void remove_temporary_on_stops()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (const int signal_number : stopping_signals)
        handle_signal(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        handle_signal(signal_number);
}

// The kernel's own mask call: the C library's leaves out the two signals it keeps for itself,
// which, held by no handler, would end the program at once. The kernel's mask is 64 bits.
static_assert(_NSIG / 8 == sizeof(unsigned long long), "a 64-signal kernel mask");

unsigned long long set_mask(int how, unsigned long long mask)
{
    unsigned long long before = 0;
    ::syscall(SYS_rt_sigprocmask, how, &mask, &before, sizeof mask);
    return before;
}

}  // namespace

// The handler is installed here, before a name is made, so that the time a temporary name
// can be seen holds no more calls than it needs.
stops_held::stops_held()
{
    remove_temporary_on_stops();
    before = set_mask(SIG_BLOCK, ~0ULL);
}

stops_held::~stops_held()
{
    set_mask(SIG_SETMASK, before);
}

void remove_on_stops(int folder, const std::string& name)
{
    std::memcpy(named_temporary, name.c_str(), name.size() + 1);
    named_folder = folder;
}

void forget_temporary_file()
{
    named_folder = -1;
}
