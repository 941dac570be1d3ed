#pragma once

// PRJZAP from start to end: offers each matching project and deletes it on Y.
[[noreturn]] void DeleteRun();
