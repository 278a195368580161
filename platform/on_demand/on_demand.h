// Libraries loaded at the first call of one of their functions rather than with the program:
// a program links a table of a library's functions (on_demand_table.h) ahead of the library
// itself and with --as-needed, so the table's trampolines take the place of the library's
// functions and the program starts without it. The first call through any trampoline loads the
// library, binds every function of its table and goes on to the function called, with the
// caller's arguments as they were. A library that cannot be loaded, or lacks a function of its
// table, ends the process with its name and the loader's reason on stderr, as the dynamic loader
// does at start for a library linked in.
#pragma once

#include <cstddef>
#include <mutex>
#include <span>

namespace on_demand {

struct Library {
  const char* soname;
  // Run once the functions are bound, before the first call goes on (the library's set-up).
  void (*on_load)(void* handle);
  const char* const* names;
  void** const* slots;
  size_t count;
  std::once_flag once{};
  bool loaded = false;
  char error[256]{};
};

// Loads the library and binds its table now, if not done yet; false when that failed (the
// loader's reason in `library.error`). Calls through the table need not call this.
bool Load(Library& library);

// The tables linked into this program.
std::span<Library* const> Libraries();

}  // namespace on_demand
