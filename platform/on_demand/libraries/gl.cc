// OpenGL (the off-screen windows' frames), loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

// Bind looks up every name before it fills a slot, so one missing function fails the load even for
// a program that never calls it.
#define VBX_ON_DEMAND_SYMBOLS(X) X(glBegin) X(glBindFramebuffer) X(glBindTexture) X(glBlendFunc) \
  X(glBlitFramebuffer) X(glCheckFramebufferStatus) X(glClear) X(glClearColor) X(glColor3f) X(glColor4f) \
  X(glDeleteFramebuffers) X(glDeleteTextures) X(glDisable) X(glDrawArrays) X(glEnable) X(glEnd) \
  X(glFramebufferTexture2D) X(glGenFramebuffers) X(glGenTextures) X(glGetString) X(glHint) X(glInterleavedArrays) \
  X(glLineWidth) X(glLoadIdentity) X(glMatrixMode) X(glOrtho) X(glPixelStorei) X(glPopAttrib) X(glPopMatrix) \
  X(glPushAttrib) X(glPushMatrix) X(glRotatef) X(glTexEnvf) X(glTexImage2D) X(glTexParameteri) X(glTexSubImage2D) \
  X(glVertex2f) X(glVertex2i) X(glViewport)
// libOpenGL exports the GL functions without GLX, so making a context is outside this table.
VBX_ON_DEMAND_LIBRARY("libOpenGL.so.0", nullptr)
