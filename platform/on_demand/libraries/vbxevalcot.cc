// The COT evaluation library, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) \
  X(_Z10VbxEvalCOT14vbxEvalCOTTypePsifRKSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS7_EERKS7_SD_SD_PcSE_)
VBX_ON_DEMAND_LIBRARY("libVbxEvalCOT.so", nullptr)
