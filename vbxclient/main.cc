// The program vbxclient: the browser process of the client.
#include "vbxclient/browser/browser_process.h"

int main(int argc, char** argv) { return RunBrowserProcess(argc, argv); }
