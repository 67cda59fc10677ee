#include "platform/process/ProcessDumps.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child's exit code names the first check that failed.
enum ChildResult
{
    held = 0,
    reportedAFailure = 1,
    stillDumpable = 2,
    coreFilesAllowed = 3,
};

// Run in a child so that this test program stays dumpable and debuggable.
TEST(ProcessDumps, TheProcessIsNotDumpableAndWritesNoCoreFile)
{
    const int dumpableBefore = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!ProcessDumps::disable().isEmpty())
            ::_exit(reportedAFailure);
        if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
            ::_exit(stillDumpable);
        rlimit core {};
        if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0)
            ::_exit(coreFilesAllowed);
        ::_exit(held);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), held);
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), dumpableBefore) << "only the child was to change";
}

} // namespace
