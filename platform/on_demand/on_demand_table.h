// The table of one library loaded on demand (on_demand.h), one file a library:
//
//   #define VBX_ON_DEMAND_SYMBOLS(X) X(sf_open) X(sf_close)
//   VBX_ON_DEMAND_LIBRARY("libsndfile.so.1", nullptr)
//
// Each name is a function's symbol as the linker sees it (the mangled name of a C++ function).
// Data symbols cannot be taken: a program that uses one links the library again. The
// trampolines are x86-64 code; a file of the table is one library only.
#pragma once

#include "platform/on_demand/on_demand.h"

// A trampoline jumps through its slot once bound; before that to the loader's entry with the
// slot in r11 and the library in r10, all argument registers untouched.
#define VBX_ON_DEMAND_TRAMPOLINE_(name)                                        \
  ".globl " #name "\n"                                                         \
  ".hidden " #name "\n"                                                        \
  ".type " #name ", @function\n"                                               \
  ".p2align 4\n" #name ":\n"                                                   \
  ".cfi_startproc\n"                                                           \
  "  movq vbx_on_demand_slot_" #name "(%rip), %r11\n"                          \
  "  testq %r11, %r11\n"                                                       \
  "  jz 1f\n"                                                                  \
  "  jmp *%r11\n"                                                              \
  "1:\n"                                                                       \
  "  leaq vbx_on_demand_slot_" #name "(%rip), %r11\n"                          \
  "  leaq vbx_on_demand_library(%rip), %r10\n"                                 \
  "  jmp vbx_on_demand_first_call\n"                                           \
  ".cfi_endproc\n"                                                             \
  ".size " #name ", .-" #name "\n"

#define VBX_ON_DEMAND_SLOT_(name) \
  __attribute__((used)) static void* vbx_on_demand_slot_##name asm("vbx_on_demand_slot_" #name) = nullptr;
#define VBX_ON_DEMAND_SLOT_ADDRESS_(name) &vbx_on_demand_slot_##name,
#define VBX_ON_DEMAND_NAME_(name) #name,

#define VBX_ON_DEMAND_LIBRARY(soname, on_load)                                                      \
  VBX_ON_DEMAND_SYMBOLS(VBX_ON_DEMAND_SLOT_)                                                        \
  static const char* const vbx_on_demand_names[] = {VBX_ON_DEMAND_SYMBOLS(VBX_ON_DEMAND_NAME_)};    \
  static void** const vbx_on_demand_slots[] = {VBX_ON_DEMAND_SYMBOLS(VBX_ON_DEMAND_SLOT_ADDRESS_)}; \
  __attribute__((used)) static on_demand::Library vbx_on_demand_library asm("vbx_on_demand_library"){ \
      (soname), (on_load), vbx_on_demand_names, vbx_on_demand_slots,                                \
      sizeof(vbx_on_demand_names) / sizeof(vbx_on_demand_names[0])};                                \
  __attribute__((used, section("vbx_on_demand"))) static on_demand::Library* vbx_on_demand_entry =   \
      &vbx_on_demand_library;                                                                       \
  asm(".pushsection .text\n"                                                                        \
      ".hidden vbx_on_demand_first_call\n" VBX_ON_DEMAND_SYMBOLS(VBX_ON_DEMAND_TRAMPOLINE_)         \
      ".popsection\n");
