#pragma once

namespace quorbel {

// Bounds the memory the allocator keeps for the program's threads. By default every thread that
// allocates gets an arena of its own, kept for the whole run with whatever stays allocated in it
// and the holes between (the thread that registers the faces at start-up left megabytes behind
// that way). With this, two arenas are shared by all threads. Call before any thread starts:
// threads that have allocated already keep their arenas.
void limitAllocatorArenas();

// Gives the memory that the allocator holds free back to the system: whole free pages inside the
// arenas as well as at their ends. What start-up allocated and freed while the first screen was
// being prepared otherwise stays counted in the program's resident memory. Any thread.
void releaseFreedMemory();

}  // namespace quorbel
