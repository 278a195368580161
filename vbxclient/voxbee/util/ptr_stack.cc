#include "vbxclient/voxbee/util/ptr_stack.h"

#include <climits>
#include <cstdlib>
#include <cstring>

struct PtrStack {
  void** items;
  int capacity;
  int top;
};

PtrStack* PtrStackCreate(int capacity) {
  if (capacity <= 0) capacity = 1;
  auto* stack = static_cast<PtrStack*>(std::calloc(1, sizeof(PtrStack)));
  if (stack == nullptr) return nullptr;
  stack->items = static_cast<void**>(std::calloc(static_cast<size_t>(capacity), sizeof(void*)));
  if (stack->items == nullptr) {
    std::free(stack);
    return nullptr;
  }
  stack->capacity = capacity;
  return stack;
}

void PtrStackFree(PtrStack* stack) {
  if (stack == nullptr) return;
  std::free(stack->items);
  std::free(stack);
}

bool PtrStackPush(PtrStack* stack, void* item) {
  if (stack == nullptr) return false;
  if (stack->top == stack->capacity) {
    if (stack->capacity > INT_MAX / 2) return false;
    int grown = stack->capacity * 2;
    void** items = static_cast<void**>(
        std::realloc(stack->items, static_cast<size_t>(grown) * sizeof(void*)));
    if (items == nullptr) return false;
    std::memset(items + stack->capacity, 0,
                static_cast<size_t>(grown - stack->capacity) * sizeof(void*));
    stack->items = items;
    stack->capacity = grown;
  }
  stack->items[stack->top++] = item;
  return true;
}

void* PtrStackPop(PtrStack* stack) {
  if (stack == nullptr || stack->top == 0) return nullptr;
  void* item = stack->items[--stack->top];
  stack->items[stack->top] = nullptr;
  return item;
}

void* PtrStackAt(const PtrStack* stack, int index) {
  if (stack == nullptr || index < 0 || index >= stack->top) return nullptr;
  return stack->items[index];
}

int PtrStackSize(const PtrStack* stack) { return stack == nullptr ? 0 : stack->top; }

int PtrStackCapacity(const PtrStack* stack) { return stack == nullptr ? 0 : stack->capacity; }
