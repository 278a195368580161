// The sound libraries' own messages (ALSA's errors, JACK's errors and notes, printed to the
// terminal by default) as the client's log lines, marked "ALSA: " and "JACK: ".
#pragma once

// Installs the handlers once per process; called before the libraries are first used.
void RouteSoundLibraryMessages();
