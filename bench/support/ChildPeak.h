#pragma once
// Peak resident memory of a forked child that runs some work once. The parent must not have
// started a thread yet, so that the child's runtime is whole.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "platform/runtime/error.h"

namespace bench_support {

// In MiB.
template <typename F>
double ChildPeakMiB(F&& work) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int code = 0;
        try {
            work();
        } catch (const rt::hresult_error& e) {
            std::fprintf(stderr, "HRESULT 0x%08X\n", unsigned(e.code()));
            code = 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            code = 1;
        }
        std::fflush(nullptr);
        _exit(code);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the measuring child failed");
    return double(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

}  // namespace bench_support
