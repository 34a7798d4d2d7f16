/*
 * Runs a small shell script through RunInPlace in a forked child and reads the outcome from its
 * exit status, then checks the error text for a missing program.
 */
#include "platform/run_in_place.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace nixo {
namespace {

TEST(RunInPlace, StartsTheProgramWithNoArgumentsAndTheSameEnvironment) {
  char dir[] = "/tmp/nixo-run-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string program = std::string(dir) + "/NIXO.EXE";
  // Exit status 7 only when started as asked.
  std::ofstream(program) << "#!/bin/sh\n"
                            "[ $# = 0 ] && [ \"$0\" = '" << program << "' ] && [ \"$NIXO\" = here ] && exit 7\n"
                            "exit 1\n";
  ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
  ::setenv("NIXO", "here", 1);

  // A successful call replaces the calling process, which would end the test run itself.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Returns only on failure; 99 then differs from the script's own 1.
    RunInPlace(program);
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);

  EXPECT_EQ(RunInPlace(std::string(dir) + "/MISSING.EXE"), "No such file or directory");
  ::unlink(program.c_str());
  ::rmdir(dir);
}

}  // namespace
}  // namespace nixo
