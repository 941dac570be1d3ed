/*
 * Names the module PRJZAP and makes the delete run its main.
 */
#include "delete/delete_run.h"
#include "platform/platform.h"

extern const char kToolModule[] = "PRJZAP";

void ToolMain() { DeleteRun(); }
