// A growable stack of untyped pointers. It never owns what its items point to and has no
// lock of its own: its owner serialises access.
#pragma once

struct PtrStack;

// A new empty stack with `capacity` slots (1 when capacity is 0 or less); null without memory.
PtrStack* PtrStackCreate(int capacity);
// Frees the stack, not its items. Accepts null.
void PtrStackFree(PtrStack* stack);
// Appends the item, doubling the capacity first when the stack is full. False (nothing
// changed) when the stack is null or cannot grow.
bool PtrStackPush(PtrStack* stack, void* item);
// Removes and returns the last item; null when the stack is empty.
void* PtrStackPop(PtrStack* stack);
// The item at `index`; null when the index is not below the size.
void* PtrStackAt(const PtrStack* stack, int index);
int PtrStackSize(const PtrStack* stack);
int PtrStackCapacity(const PtrStack* stack);
