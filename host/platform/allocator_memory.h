#pragma once

namespace quorbel {

inline constexpr int keptFreeBytes = 8 * 1024 * 1024;

// Bounds the memory the allocator keeps for the program's threads. By default every thread that
// allocates gets an arena of its own, kept for the whole run with whatever stays allocated in it
// and the holes between (the thread that registers the faces at start-up left megabytes behind
// that way). With this, two arenas are shared by all threads. Call before any thread starts:
// threads that have allocated already keep their arenas.
// Each arena also keeps up to keptFreeBytes of free memory at its end instead of handing it back
// at once: Flite allocates a few megabytes for every sentence it renders and frees them after it,
// and without this its thread's arena gives them back between sentences and takes them again,
// page by page, before the next sentence's first sound (about a thousand page faults, 15 ms of a
// 60-ms start). releaseFreedMemory still hands everything back.
void limitAllocatorArenas();

// Gives the memory that the allocator holds free back to the system: whole free pages inside the
// arenas as well as at their ends. What start-up allocated and freed while the first screen was
// being prepared otherwise stays counted in the program's resident memory. Any thread.
void releaseFreedMemory();

}  // namespace quorbel
