// The share of the available memory the local evaluation engine may use for its cache.
#pragma once

#include <functional>

// The cache limit in MB for M MB of available memory: M times 0.62 (below 500), 0.7 (below
// 1000), 0.75 (below 2000) or 0.8, the fraction dropped, at most 1000.
int MemoryLimitForAvailable(double available_mb);

// The engine's way to take the limit (its cache-limit setter), installed by the engine when it
// starts; without one a computed limit is not stored anywhere.
void SetCacheMemoryLimitHandler(std::function<void(int)> handler);

// Computes the limit from the available memory now, writes the available megabytes to the
// debugger output and hands the limit to the engine.
void LimitUseMemory();
