// TagLib, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

// Mangled names again: a TagLib build with other parameter types would lack them and fail to load.
#define VBX_ON_DEMAND_SYMBOLS(X) X(_ZN6TagLib4MPEG4FileC1EPKcbNS_15AudioProperties9ReadStyleE) \
  X(_ZN6TagLib4MPEG4FileD1Ev) X(_ZNK6TagLib4File7isValidEv) X(_ZNK6TagLib4MPEG10Properties15lengthInSecondsEv) \
  X(_ZNK6TagLib4MPEG4File15audioPropertiesEv)
VBX_ON_DEMAND_LIBRARY("libtag.so.1", nullptr)
