// The framework's list of objects deleted at shutdown is a function-local static. Made
// after an initialiser that itself lives in a static (a fuzz target's world), it is
// destroyed first at exit, and the initialiser's teardown then frees its storage again.
// ShutdownListFirst, put before the initialiser, makes the list first. This program shows
// both orders, each in a child process that exits as libFuzzer does; it fails unless the
// guarded one exits cleanly (and reports whether the unguarded one still crashes).
#include "FuzzWorld.h"

#include <cstdio>
#include <thread>
#include <type_traits>
#include <sys/wait.h>

namespace
{
struct MadeLate : juce::DeletedAtShutdown
{
};

template <bool guarded>
struct World
{
    std::conditional_t<guarded, ShutdownListFirst, char> first {};
    juce::ScopedJuceInitialiser_GUI juce;
};

template <bool guarded>
[[noreturn]] void runChild()
{
    static World<guarded> world;
    // Made after the world, on another thread, as a drum's picture job makes the image cache.
    std::thread ([] { new MadeLate(); }).join();
    std::exit (0);
}

bool exitsCleanly (void (*body)())
{
    std::fflush (nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        body();
    int status = 0;
    waitpid (pid, &status, 0);
    return pid > 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
} // namespace

int main()
{
    const bool unguarded = exitsCleanly (runChild<false>);
    const bool guarded = exitsCleanly (runChild<true>);
    std::printf ("without the guard: %s\nwith the guard: %s\n", unguarded ? "clean exit" : "crash at exit",
                 guarded ? "clean exit" : "crash at exit");
    return guarded ? 0 : 1;
}
