/*
 * Names the module PRJDUP and makes the copy run its main.
 */
#include "copy/copy_run.h"
#include "platform/platform.h"

extern const char kToolModule[] = "PRJDUP";

void ToolMain() { CopyRun(); }
