/* Files written whole from C (the engine libraries): the file appears under its name complete or
   not at all, as with the whole-file writer it goes through. */
#pragma once

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the n bytes at data as the file path (the file system's bytes), made with permissions
   mode less the umask: written under a new scratch name beside it, synced, renamed over path and
   the folder synced. 0, or the errno of the step that failed, with path left as it was and no
   scratch file behind. */
int whole_file_write(const char *path, const void *data, size_t n, mode_t mode);

#ifdef __cplusplus
}
#endif
