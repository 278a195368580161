// The browser process of the program: the start-up and shut-down steps done for real.
#pragma once

// The process's exit code.
int RunBrowserProcess(int argc, char** argv);
