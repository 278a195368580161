// pugixml, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

// dlsym compares plain strings, so C++ members are listed by their mangled names, which include
// the parameter types. For example, _ZNK4pugi8xml_node5childEPKc is pugi::xml_node::child(const
// char*) const. A library whose signature differs exports another name, and the whole load fails.
// C1 and D1 mark a constructor and a destructor, which need entries like any other function.
#define VBX_ON_DEMAND_SYMBOLS(X) X(_ZN4pugi12xml_document11load_bufferEPKvmjNS_12xml_encodingE) \
  X(_ZN4pugi12xml_document5resetEv) X(_ZN4pugi12xml_document9load_fileEPKcjNS_12xml_encodingE) \
  X(_ZN4pugi12xml_documentC1Ev) X(_ZN4pugi12xml_documentD1Ev) X(_ZN4pugi17xml_node_iteratorppEv) \
  X(_ZN4pugi23xml_named_node_iteratorppEv) X(_ZN4pugi8xml_nodeC1Ev) X(_ZNK4pugi10xpath_node4nodeEv) \
  X(_ZNK4pugi13xml_attribute5valueEv) X(_ZNK4pugi13xml_attribute6as_intEi) X(_ZNK4pugi13xml_attribute7as_boolEb) \
  X(_ZNK4pugi13xml_attributecvPFvPPPS0_EEv) X(_ZNK4pugi13xml_attributentEv) X(_ZNK4pugi16xml_parse_resultcvbEv) \
  X(_ZNK4pugi17xml_node_iteratordeEv) X(_ZNK4pugi17xml_node_iteratorneERKS0_) \
  X(_ZNK4pugi23xml_named_node_iteratordeEv) X(_ZNK4pugi23xml_named_node_iteratorneERKS0_) \
  X(_ZNK4pugi8xml_node11child_valueEPKc) X(_ZNK4pugi8xml_node11child_valueEv) \
  X(_ZNK4pugi8xml_node11select_nodeEPKcPNS_18xpath_variable_setE) X(_ZNK4pugi8xml_node12next_siblingEPKc) \
  X(_ZNK4pugi8xml_node4textEv) X(_ZNK4pugi8xml_node4typeEv) X(_ZNK4pugi8xml_node5childEPKc) \
  X(_ZNK4pugi8xml_node5valueEv) X(_ZNK4pugi8xml_node8childrenEPKc) X(_ZNK4pugi8xml_node8childrenEv) \
  X(_ZNK4pugi8xml_node9attributeEPKc) X(_ZNK4pugi8xml_nodecvPFvPPPS0_EEv) X(_ZNK4pugi8xml_nodentEv) \
  X(_ZNK4pugi8xml_text3getEv) X(_ZNK4pugi8xml_text6as_intEi) X(_ZNK4pugi8xml_text9as_stringEPKc)
VBX_ON_DEMAND_LIBRARY("libpugixml.so.1", nullptr)
