/* The one-byte scramble constant of both archive forms, shared by every reader and writer. */
#ifndef SONALO_NATIVE_TOOLKIT_WTK_RBIN_SCRAMBLE_H
#define SONALO_NATIVE_TOOLKIT_WTK_RBIN_SCRAMBLE_H

#define WTK_RBIN_SCRAMBLE 0x9b

#endif
