// minizip, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) X(unzClose) X(unzCloseCurrentFile) X(unzGetCurrentFileInfo64) X(unzGetGlobalInfo64) \
  X(unzGoToFirstFile) X(unzGoToNextFile) X(unzOpen) X(unzOpenCurrentFile) X(unzOpenCurrentFile3) \
  X(unzReadCurrentFile)
// The null means that no set-up runs between loading the library and the first call.
VBX_ON_DEMAND_LIBRARY("libminizip.so.1", nullptr)
