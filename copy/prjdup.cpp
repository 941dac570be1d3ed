#include "copy/copy_run.h"
#include "platform/platform.h"

void ToolMain() { CopyRun(); }
