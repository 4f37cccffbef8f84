#pragma once
// Choosing the remote mode of a program under test the way the operator
// does: in the remote set-up sheet, with the keys on its mode pop-up. The
// legacy program remembers no mode, so its tests have it open the sheet
// once its show window has loaded and pick "TCP/IP Listen" there.

#include "support/program_runner.h"

namespace cdk::test {

// Before start: the legacy program opens its set-up sheet at launch.
void openRemoteSetupAtLaunch(ProgramRunner& program);

// Waits for the sheet, moves its pop-up from "No Control" down to "TCP/IP
// Listen" and presses Done (Return). False when a step failed.
bool chooseTcpInRemoteSetup(ProgramRunner& program);

}  // namespace cdk::test
