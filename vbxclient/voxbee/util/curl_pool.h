// A pool of reusable libcurl easy handles shared by several threads. A handle is used by
// one caller at a time, between its acquire and its release; a released handle is reset,
// not recreated. Every operation but creation and freeing runs under the pool's lock.
#pragma once

#include <curl/curl.h>

struct CurlPool;

// A stopped pool that holds at most `capacity` handles (but always the two that
// CurlPoolStart makes). Decides once per process whether handles need CURLOPT_NOSIGNAL.
// Null when the lock cannot be made.
CurlPool* CurlPoolCreate(int capacity);
// Makes the first two handles. True when this call started the pool.
bool CurlPoolStart(CurlPool* pool);
// Gives the caller a free handle, making one while the pool is below its capacity. False
// (out null when the pool is full) when the pool is not started or has no handle free.
bool CurlPoolAcquire(CurlPool* pool, CURL** out);
// Resets the handle and makes it free again. False for a handle the pool does not hold.
bool CurlPoolRelease(CurlPool* pool, CURL* handle);
// Cleans up every handle, also ones that callers still hold. True when it stopped the pool.
bool CurlPoolStop(CurlPool* pool);
// Stops the pool when started and frees it. Accepts null.
void CurlPoolFree(CurlPool* pool);
