// Runs a piece of code with standard output and standard error captured and
// the process exit replaced by an exception, so a test can check the exact
// text of a fatal error or an exit status together with what was printed
// before it, without leaving the test process. A fatal error is written and
// ends with status 5 as at the program's entry point.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "base/base.h"

/// What a captured run printed and how it ended.
struct CapturedRun {
  std::string out;  ///< standard output
  std::string err;  ///< standard error
  int status = -1;  ///< the exit status asked for, -1 when the code returned
};

/// Thrown by the replacement exit routine.
struct ExitRequest {
  int status;
};

inline void ThrowExitRequest(int status) { throw ExitRequest{status}; }

inline CapturedRun RunCaptured(const std::function<void()>& code) {
  CapturedRun run;
  ExitRoutine saved = exit_routine;
  exit_routine = ThrowExitRequest;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    code();
  } catch (const ExitRequest& request) {
    run.status = request.status;
  } catch (const FatalFailure& failure) {
    std::fputs(failure.text.c_str(), stderr);
    run.status = 5;
  }
  run.err = testing::internal::GetCapturedStderr();
  run.out = testing::internal::GetCapturedStdout();
  exit_routine = saved;
  return run;
}
