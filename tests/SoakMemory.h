#pragma once

//! The soak program's memory figures: resident memory, the heap in use, and
//! its calls of the global operator new with who made them.
/** SoakMemory.cpp replaces every form of the global allocation and
deallocation functions, so only a program that links it counts. While
counting is on, each allocation, on any thread, is put down to our own code
or to the libraries by its backtrace: frames inside the C and C++ runtime,
and library header code the executable carries, allocate on behalf of their
caller and are passed over; the first other frame decides. Our own code is
what is linked into the executable: the soak, the demo scene and the imposter
library. The libraries are every shared object: the engine, the OpenGL driver,
X.

Under AddressSanitizer the replacement is left out: the sanitizer brings
allocation functions of its own, which check what ours would hide (new and
delete mismatched, for one). Valgrind puts its own in place of ours as it
starts the program. In both, nothing is counted and the memory figures are
the tool's: AddressSanitizer's quarantine, for one, holds freed memory back
on purpose. */

//! Allocations counted since the program started, by who asked for them.
struct AllocationCounts
{
	//! Asked for by code linked into the executable.
	unsigned long OwnCode = 0;
	//! Asked for by a shared library: the engine, the OpenGL driver, X.
	unsigned long Libraries = 0;
};

//! The difference of two counts, later minus earlier.
AllocationCounts operator-(const AllocationCounts& later, const AllocationCounts& earlier);

//! Adds another count to this one.
AllocationCounts& operator+=(AllocationCounts& sum, const AllocationCounts& more);

//! False where a tool's allocator has taken the place of ours (AddressSanitizer,
//! valgrind): nothing is counted, and the figures say nothing of the program.
/** Known once prepareAllocationCounting has run. */
bool memoryMeasured();

//! Readies the backtraces, outside any counting: their first use loads a library.
/** And finds out whether the replaced operator new is the one in use. */
void prepareAllocationCounting();

//! Turns the counting on or off, for every thread.
void setAllocationCounting(bool on);

//! The counts so far.
AllocationCounts countedAllocations();

//! What the process holds, in KiB.
struct MemoryFigures
{
	//! Resident memory: what the system gives the process, pages that the
	//! allocator keeps for reuse included.
	unsigned long ResidentKiB = 0;
	//! Bytes the C allocator has handed out and not had back, all threads'.
	unsigned long HeapInUseKiB = 0;
};

//! The figures now.
MemoryFigures measureMemory();
