/*
 * Tests what a crashing process leaves in the diagnostic log. Two field formatters are checked
 * directly; the hook itself is checked by crashing a forked child and reading its records from the
 * parent, since a crash in the test process would end the whole run. The cases cover exceptions
 * leaving a thread, a fatal signal and an explicit panic, and each expects exactly one record.
 */
#include "shell/panic.h"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include "common/diag_log.h"
#include "support/vault_fixture.h"

namespace vanto {
namespace {

TEST(PanicFields, MessageIsCutTo300CharactersAndLocationNamesTheSource) {
  EXPECT_EQ(panic_message_field(std::string(301, 'a')), std::string(300, 'a'));
  EXPECT_EQ(panic_message_field(std::string(300, 'a')), std::string(300, 'a'));
  std::string two_byte;
  // "é" takes two bytes in UTF-8, so 602 bytes go in and 300 characters, 600 bytes, come out.
  for (int i = 0; i < 301; ++i) two_byte += "é";
  EXPECT_EQ(panic_message_field(two_byte).size(), 600u) << "characters, not bytes";
  const auto here = std::source_location::current();
  EXPECT_EQ(panic_location_field(here),
            std::string(here.file_name()) + ":" + std::to_string(here.line()) + ":" + std::to_string(here.column()));
}

class PanicHook : public testing::VaultTest {
 protected:
  // Runs `crash` in a child process with the hook installed; returns the
  // panic records it left.
  template <class F>
  std::vector<std::string> records_of(F crash) {
    const pid_t pid = fork();
    if (pid == 0) {
      install_panic_hook();
      crash();
      // Reached only if `crash` returns. Exit status 0 then fails the parent's check, and _exit
      // keeps the child from running the exit handlers it copied from the test process.
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The previous handler still ends the process (a sanitizer's own handler
    // ends it with an exit status instead of the signal).
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
    // Read after waitpid, when the child can write nothing more.
    return diag_records("panic");
  }
};

TEST_F(PanicHook, UncaughtExceptionsAreRecordedWithTheirText) {
  // An exception that leaves a thread's function calls std::terminate, so join never returns. The
  // throw's place is not known there, hence the location "<terminate>:0:0".
  const auto records = records_of([] { std::thread([] { throw std::runtime_error("boom in a thread"); }).join(); });
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find(R"("fields":{"location":"<terminate>:0:0","message":"boom in a thread"},"level":"error")"),
            std::string::npos)
      << records[0];
}

TEST_F(PanicHook, NonTextPayloads) {
  // An int has no what() text, so a fixed message stands in for it.
  const auto records = records_of([] { std::thread([] { throw 42; }).join(); });
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find(R"("message":"non-string panic payload")"), std::string::npos) << records[0];
}

TEST_F(PanicHook, FatalSignals) {
  const auto records = records_of([] { raise(SIGSEGV); });
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find(R"("message":"fatal signal SIGSEGV")"), std::string::npos) << records[0];
}

TEST_F(PanicHook, ExplicitPanicsRecordTheirPlaceOnce) {
  const auto records = records_of([] { panic("the vault lost its folder"); });
  ASSERT_EQ(records.size(), 1u) << "the abort that follows adds no second record";
  EXPECT_NE(records[0].find("panic_test.cc:"), std::string::npos) << records[0];
  EXPECT_NE(records[0].find(R"("message":"the vault lost its folder")"), std::string::npos);
}

}  // namespace
}  // namespace vanto
