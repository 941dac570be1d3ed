#include "delete/delete_run.h"
#include "platform/platform.h"

void ToolMain() { DeleteRun(); }
