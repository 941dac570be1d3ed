#pragma once

// PRJDUP from start to end: copies each matching project file and its members.
[[noreturn]] void CopyRun();
