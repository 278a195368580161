// muParser, with its OpenMP runtime, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) X(_ZN2mu6ParserC1Ev) \
  X(_ZN2mu10ParserBase7SetExprERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE) \
  X(_ZN2mu10ParserBase9DefineVarERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPd) \
  X(_ZNK2mu10ParserBase4EvalEv)
VBX_ON_DEMAND_LIBRARY("libmuparser.so.2", nullptr)
