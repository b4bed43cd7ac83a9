// process_std.cpp -- the child process service through posix_spawnp and a pipe; where the system
// has no posix_spawn (or, under Emscripten, only its declaration), no child can be started.
#include "platform/process.h"

#include <cerrno>
#include <new>

#if __has_include(<spawn.h>) && !defined(__EMSCRIPTEN__)
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static constexpr int PIPE_BYTES = 1 << 20;

struct PlatformProcess {
    pid_t pid;
    int input;  // write end of the child's standard input, -1 without a pipe
};

ProcessHandle process_start(const char* const* argv, bool pipe_input, const char* output, int32_t* error)
{
    *error = 0;
    int pipe_ends[2] = {-1, -1};
    if (pipe_input) {
        if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
            *error = errno;
            return nullptr;
        }
        // A child that stops reading must turn our writes into errors, not end this process.
        std::signal(SIGPIPE, SIG_IGN);
#ifdef F_SETPIPE_SZ
        // A pipe that holds a whole video frame lets both sides work at once instead of in turns;
        // where the system refuses, the default size only costs speed.
        fcntl(pipe_ends[1], F_SETPIPE_SZ, PIPE_BYTES);
#endif
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipe_input) posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], 0);
    if (output) {
        posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = 0;
    int result = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_input) close(pipe_ends[0]);
    PlatformProcess* process = result == 0 ? new (std::nothrow) PlatformProcess{pid, pipe_ends[1]} : nullptr;
    if (!process) {
        if (pipe_input) close(pipe_ends[1]);
        if (result == 0) {
            waitpid(pid, nullptr, 0);
            result = ENOMEM;
        }
        *error = result;
    }
    return process;
}

bool process_write(ProcessHandle process, const void* data, size_t bytes)
{
    const char* next = static_cast<const char*>(data);
    while (bytes > 0 && process->input >= 0) {
        ssize_t written = write(process->input, next, bytes);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        bytes -= static_cast<size_t>(written);
    }
    return bytes == 0;
}

int32_t process_finish(ProcessHandle process)
{
    if (process->input >= 0) close(process->input);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(process->pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    delete process;
    if (waited < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
#else
struct PlatformProcess {
    int unused;
};

ProcessHandle process_start(const char* const*, bool, const char*, int32_t* error)
{
    *error = ENOSYS;
    return nullptr;
}

bool process_write(ProcessHandle, const void*, size_t)
{
    return false;
}

int32_t process_finish(ProcessHandle)
{
    return -1;
}
#endif
