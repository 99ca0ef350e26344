/*
 * Runs real shell scripts and small system programs through Run and Child and compares captured
 * output, status and failure text with exact values. The process-group tests have the script print
 * a background pid, read that pid back from the captured output, and then poll /proc until the
 * process is gone. The checks therefore rest on the /proc layout and on tools such as sh, cat and
 * sleep. Child is tested as a conversation, where a line is written, its reply is read, and the
 * end is seen before the exit status is asked for.
 */
#include "base/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace orvane::process {
namespace {

using namespace std::chrono_literals;

// A failed start is recorded without ending the test, and a default Outcome comes back: not
// exited, exit code -1. Later expectations then fail normally, and no missing value is
// dereferenced.
Outcome MustRun(const Command& c) {
  auto r = process::Run(c);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? *r : Outcome{};
}

// The script travels as one argument after -c, so redirections, $$ and $! are interpreted by sh
// and not by Run.
Command Shell(std::string script) { return Command{.path = "/bin/sh", .args = {"-c", std::move(script)}}; }

TEST(ProcessTest, CapturesOutputAndErrorApart) {
  Outcome o = MustRun(Shell("echo out; echo err >&2; exit 3"));
  EXPECT_EQ(o.out, "out\n");
  EXPECT_EQ(o.err, "err\n");
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.exitCode, 3);
  EXPECT_FALSE(o.Success());
  EXPECT_EQ(o.FailureText(), "exit status 3");
}

TEST(ProcessTest, CombinedOutput) {
  Command c = Shell("echo one; echo two >&2; echo three");
  c.combineOutput = true;
  Outcome o = MustRun(c);
  // The order across the two streams is checked too, which works because both go into one capture.
  EXPECT_EQ(o.out, "one\ntwo\nthree\n");
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(o.Success());
  EXPECT_EQ(o.FailureText(), "");
}

TEST(ProcessTest, InputDirectoryAndEnvironment) {
  // Large enough to need several writes through the pipe.
  std::string big(300000, 'x');
  // The size also exceeds a pipe's default capacity on Linux. cat answers while it is still being
  // fed, so input and output have to be served together: writing everything first would leave both
  // sides blocked on full pipes.
  Command cat{.path = "cat", .input = big};
  EXPECT_EQ(MustRun(cat).out, big);

  // With no input cat sees end of file at once. If it inherited the test's own standard input it
  // could wait there.
  Command noInput{.path = "cat"};
  EXPECT_EQ(MustRun(noInput).out, "");

  Command pwd{.path = "/bin/pwd", .dir = "/tmp"};
  EXPECT_EQ(MustRun(pwd).out, "/tmp\n");

  // The exact comparison shows that the given list replaces the caller's environment and is not
  // added to it. env is started directly because a shell could add variables of its own.
  Command env{.path = "/usr/bin/env", .env = std::vector<std::string>{"ORVANE_A=1", "B=two words"}};
  EXPECT_EQ(MustRun(env).out, "ORVANE_A=1\nB=two words\n");

  // Arguments reach the program as they are: no shell in between.
  Command echo{.path = "/bin/echo", .args = {"$HOME", "a b", "*"}};
  EXPECT_EQ(MustRun(echo).out, "$HOME a b *\n");
}

TEST(ProcessTest, OwnProcessGroup) {
  // $$ stays the shell's pid although cat does the reading. The stat line starts with pid, name,
  // state, parent and process group, and the name holds no blank here, so plain extraction splits
  // it correctly.
  Outcome o = MustRun(Shell("cat /proc/$$/stat"));
  std::istringstream in(o.out);
  std::string pid, comm, state, ppid, pgrp;
  in >> pid >> comm >> state >> ppid >> pgrp;
  // A group leader's pid equals its group number; the next check shows that the group is not the
  // test's own.
  EXPECT_EQ(pid, pgrp);
  EXPECT_NE(pgrp, std::to_string(getpgrp()));
}

TEST(ProcessTest, TimeLimitKillsTheGroup) {
  // The grandchild holds the output pipe too; only killing the whole group ends the run.
  Command c = Shell("sleep 60 & echo $!; wait");
  c.timeout = 300ms;
  Outcome o = MustRun(c);
  EXPECT_TRUE(o.timedOut);
  EXPECT_FALSE(o.Success());
  EXPECT_FALSE(o.exited);
  // The shell is sitting in wait when the limit passes, so it ends by the signal and has no exit
  // code.
  EXPECT_EQ(o.signal, SIGKILL);
  EXPECT_EQ(o.FailureText(), "killed after the time limit of 300ms");

  // The pid was printed before the kill, so output captured up to the limit must survive a
  // timed-out run. stoi stops at the newline.
  pid_t grandchild = std::stoi(o.out);
  bool gone = false;
  // 6000 rounds of 10 ms allow about 60 seconds, since the kernel may take a moment to remove a
  // killed process.
  for (int i = 0; i < 6000 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string p, comm, state;
    // State Z counts as gone: the process is dead and merely waits for its new parent to reap it.
    gone = !(stat >> p >> comm >> state) || state == "Z";
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "grandchild " << grandchild << " survived";
  if (!gone) ::kill(grandchild, SIGKILL);
}

// Polls until the stat entry is unreadable or shows a zombie. When the time runs out it kills the
// process itself, so a failing test leaves no sleeper behind, and returns false.
bool ProcessGone(pid_t pid, std::chrono::milliseconds within = 60s) {
  auto until = std::chrono::steady_clock::now() + within;
  while (true) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string p, comm, state;
    if (!(stat >> p >> comm >> state) || state == "Z") return true;
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid, SIGKILL);
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
}

// VmHWM is the highest resident size so far, in KiB. stol skips the blanks after the label and
// stops before the unit; without such a line the result is 0.
long PeakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

TEST(ProcessTest, WhatAChildLeavesBehindEndsWithIt) {
  // A background child that keeps the pipes open: the run ends soon after the child, reports
  // the child's own status and kills the rest of the group.
  Command c = Shell("sleep 60 & echo $!; exit 0");
  // The limit lies well above the 10 seconds allowed below, so a quick return can't be the limit's
  // doing.
  c.timeout = 30s;
  auto start = std::chrono::steady_clock::now();
  Outcome o = MustRun(c);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(o.Success()) << o.FailureText();
  EXPECT_FALSE(o.timedOut);
  EXPECT_TRUE(ProcessGone(std::stoi(o.out))) << "background child survived";

  // Detached from the pipes and without a limit: still killed once the child has ended.
  Outcome quiet = MustRun(Shell("sleep 60 >/dev/null 2>&1 & echo $!"));
  EXPECT_TRUE(quiet.Success());
  EXPECT_TRUE(ProcessGone(std::stoi(quiet.out))) << "orphan survived";
}

TEST(ProcessTest, OutputIsABoundedTail) {
  Command c = Shell("head -c 3000 /dev/zero | tr '\\0' a; echo; echo last-out; head -c 5000 /dev/zero >&2; echo last-err >&2");
  c.captureLimit = 1000;
  Outcome o = MustRun(c);
  EXPECT_EQ(o.out.size(), 1000u);
  // 3000 letters, one newline and the 9 bytes of "last-out\n" make 3010, of which 1000 are kept
  // and 2010 counted as cut. Standard error works out as 5009 - 1000 = 4009.
  EXPECT_EQ(o.outCut, 3000u + 1 + 9 - 1000);
  EXPECT_TRUE(o.out.ends_with("a\nlast-out\n"));
  EXPECT_EQ(o.err.size(), 1000u);
  EXPECT_EQ(o.errCut, 5000u + 9 - 1000);
  EXPECT_EQ(TailText("x", 12), "[\u2026 12 bytes cut]\nx");
  EXPECT_EQ(TailText("x", 0), "x");

  // 300 MB on standard error: the default tail keeps memory flat.
  long before = PeakRssKiB();
  Outcome big = MustRun(Shell("head -c 300000000 /dev/zero >&2; echo done"));
  EXPECT_EQ(big.out, "done\n");
  EXPECT_EQ(big.err.size(), kDefaultCaptureLimit);
  EXPECT_EQ(big.errCut, 300000000u - kDefaultCaptureLimit);
  // The peak can't fall, so the difference is the growth during this run: at most 32 MiB is
  // accepted for 300 MB of output.
  EXPECT_LT(PeakRssKiB() - before, 32 * 1024) << "peak memory grew";
}

TEST(ProcessTest, ChildDiesWithTheProgram) {
  char tmpl[] = "/tmp/orvane-process-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string pidFile = std::string(tmpl) + "/pid";
  // A stand-in for the program: it runs a child, then is killed while the child still runs.
  pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    // The pid is written to a temporary name and then moved, so the polling loop can't read a
    // half-written number. exec lets sleep take over the shell's pid, which makes the recorded pid
    // the process to watch.
    auto r = process::Run(Shell("echo $$ > " + pidFile + ".tmp; mv " + pidFile + ".tmp " + pidFile + "; exec sleep 60"));
    ::_exit(r ? 0 : 1);
  }
  pid_t child = 0;
  for (int i = 0; i < 6000 && child == 0; ++i) {
    std::ifstream in(pidFile);
    // While the file doesn't exist the extraction fails and child stays 0, which keeps the loop
    // going.
    if (!(in >> child)) std::this_thread::sleep_for(10ms);
  }
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  // Checked after the forked program has been killed and reaped, so a failure here leaves no such
  // process running.
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ProcessGone(child)) << "child outlived the program";
  std::filesystem::remove_all(tmpl);
}

TEST(ProcessTest, LimitNotReachedLeavesTheProcessAlone) {
  Command c = Shell("echo done");
  c.timeout = 30s;
  Outcome o = MustRun(c);
  EXPECT_TRUE(o.Success());
  EXPECT_FALSE(o.timedOut);
  EXPECT_EQ(o.out, "done\n");
}

TEST(ProcessTest, SignalAndStartFailures) {
  Outcome o = MustRun(Shell("kill -TERM $$"));
  EXPECT_FALSE(o.exited);
  EXPECT_EQ(o.FailureText(), "signal: terminated");

  // A path with a slash skips the search, so the reason comes from the start itself. The bare name
  // below fails in the lookup and gets a different text.
  auto missing = process::Run(Command{.path = "/nonexistent/orvane-java"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "start /nonexistent/orvane-java: exec: /nonexistent/orvane-java: no such file or directory");

  auto notOnPath = process::Run(Command{.path = "orvane-no-such-program"});
  ASSERT_FALSE(notOnPath.has_value());
  EXPECT_EQ(notOnPath.error().message(),
            "start orvane-no-such-program: exec: \"orvane-no-such-program\": executable file not "
            "found in $PATH");

  auto badDir = process::Run(Command{.path = "/bin/true", .dir = "/nonexistent/orvane-dir"});
  ASSERT_FALSE(badDir.has_value());
  // The message names the folder, which tells this case apart from a missing program with the same
  // system reason.
  EXPECT_EQ(badDir.error().message(),
            "start /bin/true: chdir /nonexistent/orvane-dir: no such file or directory");
}

TEST(ProcessTest, LookPath) {
  auto sh = LookPath("sh");
  ASSERT_TRUE(sh.has_value());
  // Relative entries of PATH are skipped, so a found program has an absolute path.
  EXPECT_EQ(sh->front(), '/');
  EXPECT_FALSE(LookPath("").has_value());
}

TEST(ProcessTest, FormatDuration) {
  struct Case {
    std::chrono::milliseconds d;
    const char* want;
  };
  // The last positive case is 3600000 + 120000 + 3000 + 4 ms: zero units after the largest one are
  // printed, trailing zeros of the fraction are not.
  const Case cases[] = {
      {0ms, "0s"},       {250ms, "250ms"},  {1500ms, "1.5s"},         {15s, "15s"},
      {90s, "1m30s"},    {300s, "5m0s"},    {3600s, "1h0m0s"},        {3723004ms, "1h2m3.004s"},
      {-2s, "-2s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want) << c.d.count();
}

// A kept child: lines go in and come back; silence is a timeout; its end is seen; Kill ends the group.
TEST(ChildTest, LinesTimeoutsAndEnd) {
  // A line is answered on both streams, and "quit" ends the loop with status 4, so the test
  // decides when and how the child ends.
  auto started = Child::Start(Shell("while read -r l; do [ \"$l\" = quit ] && exit 4; echo \"got $l\"; echo \"e $l\" >&2; done"));
  ASSERT_TRUE(started.has_value()) << started.error().message();
  Child& c = **started;
  auto soon = [] { return Child::Clock::now() + 5s; };
  std::string line;
  for (const char* in : {"one", "two"}) {
    ASSERT_TRUE(c.Write(std::string(in) + "\n", soon()));
    ASSERT_EQ(c.ReadLine(line, soon()), Child::Read::kLine);
    EXPECT_EQ(line, std::string("got ") + in);
  }
  // Standard error comes on its own time.
  std::string err;
  // TakeErr forgets what it returns, so the pieces are added up until both lines have arrived or
  // five seconds have passed.
  for (auto until = soon(); err != "e one\ne two\n" && Child::Clock::now() < until;) {
    err += c.TakeErr();
    if (err != "e one\ne two\n") std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(err, "e one\ne two\n");
  // A timeout must leave the child usable: it still has no end text, and the write below still
  // reaches it.
  EXPECT_EQ(c.ReadLine(line, Child::Clock::now() + 100ms), Child::Read::kTimedOut);
  EXPECT_EQ(c.EndText(), "");
  ASSERT_TRUE(c.Write("quit\n", soon()));
  EXPECT_EQ(c.ReadLine(line, soon()), Child::Read::kEnded);
  c.Kill();
  // Kill also reaps a child that ended by itself, and the child's own status must be reported, not
  // the signal.
  EXPECT_EQ(c.EndText(), "exit status 4");

  auto hung = Child::Start(Shell("sleep 30 & echo $!; wait"));
  ASSERT_TRUE(hung.has_value());
  ASSERT_EQ((*hung)->ReadLine(line, soon()), Child::Read::kLine);
  // The printed pid belongs to the background sleep, which shows below that Kill reaches beyond
  // the direct child.
  pid_t sleeper = std::stoi(line);
  (*hung)->Kill();
  EXPECT_EQ((*hung)->EndText(), "signal: killed");
  EXPECT_TRUE(ProcessGone(sleeper)) << "the group outlived Kill";

  auto missing = Child::Start(Command{.path = "/nonexistent/program"});
  EXPECT_FALSE(missing.has_value());
}

}  // namespace
}  // namespace orvane::process
