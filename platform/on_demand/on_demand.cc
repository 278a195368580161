#include "platform/on_demand/on_demand.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace on_demand {
namespace {

bool Fail(Library& library) {
  const char* reason = dlerror();
  std::snprintf(library.error, sizeof(library.error), "%s", reason != nullptr ? reason : "unknown");
  return false;
}

// Binds every function of the table, or none: the slots are written only once all are found.
bool Bind(Library& library) {
  void* handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Fail(library);
  for (size_t i = 0; i < library.count; ++i) {
    if (dlsym(handle, library.names[i]) == nullptr) {
      Fail(library);
      dlclose(handle);
      return false;
    }
  }
  if (library.on_load != nullptr) library.on_load(handle);
  for (size_t i = 0; i < library.count; ++i)
    __atomic_store_n(library.slots[i], dlsym(handle, library.names[i]), __ATOMIC_RELEASE);
  return true;
}

}  // namespace

// Each table puts its library's address in this section.
extern "C" Library* const __start_vbx_on_demand[] __attribute__((weak, visibility("hidden")));
extern "C" Library* const __stop_vbx_on_demand[] __attribute__((weak, visibility("hidden")));

std::span<Library* const> Libraries() {
  if (__start_vbx_on_demand == nullptr) return {};
  return {__start_vbx_on_demand, __stop_vbx_on_demand};
}

bool Load(Library& library) {
  std::call_once(library.once, [&] { library.loaded = Bind(library); });
  return library.loaded;
}

}  // namespace on_demand

// The first call through a trampoline: the library is loaded and the call goes on to the
// function the slot names.
extern "C" __attribute__((visibility("hidden"))) void* vbx_on_demand_resolve(on_demand::Library* library,
                                                                              void** slot) {
  if (!on_demand::Load(*library)) {
    std::fprintf(stderr, "无法加载 %s：%s\n", library->soname, library->error);
    std::abort();
  }
  return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
}

// Entered by a jump from a trampoline, as if the caller had called the function itself: the
// argument registers (and al, the vector count of a variadic call) are kept across the
// resolution, then the jump goes on to the bound function, which returns to the caller.
asm(R"(
  .pushsection .text
  .globl vbx_on_demand_first_call
  .hidden vbx_on_demand_first_call
  .type vbx_on_demand_first_call, @function
  .p2align 4
vbx_on_demand_first_call:
  .cfi_startproc
  subq $200, %rsp
  .cfi_adjust_cfa_offset 200
  movaps %xmm0, 0(%rsp)
  movaps %xmm1, 16(%rsp)
  movaps %xmm2, 32(%rsp)
  movaps %xmm3, 48(%rsp)
  movaps %xmm4, 64(%rsp)
  movaps %xmm5, 80(%rsp)
  movaps %xmm6, 96(%rsp)
  movaps %xmm7, 112(%rsp)
  movq %rdi, 128(%rsp)
  movq %rsi, 136(%rsp)
  movq %rdx, 144(%rsp)
  movq %rcx, 152(%rsp)
  movq %r8, 160(%rsp)
  movq %r9, 168(%rsp)
  movq %rax, 176(%rsp)
  movq %r10, %rdi
  movq %r11, %rsi
  call vbx_on_demand_resolve
  movq %rax, %r11
  movaps 0(%rsp), %xmm0
  movaps 16(%rsp), %xmm1
  movaps 32(%rsp), %xmm2
  movaps 48(%rsp), %xmm3
  movaps 64(%rsp), %xmm4
  movaps 80(%rsp), %xmm5
  movaps 96(%rsp), %xmm6
  movaps 112(%rsp), %xmm7
  movq 128(%rsp), %rdi
  movq 136(%rsp), %rsi
  movq 144(%rsp), %rdx
  movq 152(%rsp), %rcx
  movq 160(%rsp), %r8
  movq 168(%rsp), %r9
  movq 176(%rsp), %rax
  addq $200, %rsp
  .cfi_adjust_cfa_offset -200
  jmp *%r11
  .cfi_endproc
  .size vbx_on_demand_first_call, .-vbx_on_demand_first_call
  .popsection
)");
