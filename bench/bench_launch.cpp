// bench_launch PROGRAM [ARG...]
// Runs the program as its child and, once it has exited, prints on standard output
// "usage <CPU seconds> <peak resident KiB>" from wait4() and exits with the child's status.
// The peak that the kernel reports counts what the forked child held before exec(): a child of
// bench_peers would carry the driver's own memory, a child of this small process carries next
// to nothing.

#include <cerrno>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_launch PROGRAM [ARG...]\n");
        return 2;
    }
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[1], argv + 1);
        std::perror("bench_launch: exec");
        ::_exit(127);
    }
    if (pid < 0) {
        std::perror("bench_launch: fork");
        return 127;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("bench_launch: wait4");
            return 127;
        }
    }
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("usage %.6f %ld\n", cpu, usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
