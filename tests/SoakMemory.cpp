#include "SoakMemory.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_REPLACES_OPERATOR_NEW 0
#else
#define SOAK_REPLACES_OPERATOR_NEW 1
#endif

AllocationCounts operator-(const AllocationCounts& later, const AllocationCounts& earlier)
{
	AllocationCounts difference;
	difference.OwnCode = later.OwnCode - earlier.OwnCode;
	difference.Libraries = later.Libraries - earlier.Libraries;
	return difference;
}

AllocationCounts& operator+=(AllocationCounts& sum, const AllocationCounts& more)
{
	sum.OwnCode += more.OwnCode;
	sum.Libraries += more.Libraries;
	return sum;
}

namespace
{

//! Whether the operator new below is the one the program calls.
bool OwnOperatorNewInUse = false;

} // end anonymous namespace

bool memoryMeasured()
{
	return OwnOperatorNewInUse;
}

MemoryFigures measureMemory()
{
	MemoryFigures figures;
	unsigned long pages = 0;
	unsigned long resident = 0;
	if (FILE* statm = std::fopen("/proc/self/statm", "r"))
	{
		if (std::fscanf(statm, "%lu %lu", &pages, &resident) == 2)
			figures.ResidentKiB = resident * (unsigned long)sysconf(_SC_PAGESIZE) / 1024;
		std::fclose(statm);
	}
	// Small blocks from the arenas plus the large ones mapped on their own.
	const struct mallinfo2 heap = mallinfo2();
	figures.HeapInUseKiB = (unsigned long)((heap.uordblks + heap.hblkhd) / 1024);
	return figures;
}

namespace
{

std::atomic<bool> Counting(false);
std::atomic<unsigned long> OwnCode(0);
std::atomic<unsigned long> Libraries(0);

} // end anonymous namespace

void setAllocationCounting(bool on)
{
	Counting.store(on && SOAK_REPLACES_OPERATOR_NEW, std::memory_order_relaxed);
}

AllocationCounts countedAllocations()
{
	AllocationCounts counts;
	counts.OwnCode = OwnCode.load(std::memory_order_relaxed);
	counts.Libraries = Libraries.load(std::memory_order_relaxed);
	return counts;
}

#if SOAK_REPLACES_OPERATOR_NEW

namespace
{

//! Set while this thread puts an allocation down to someone: an allocation
//! the backtrace itself makes is not looked into in turn.
thread_local bool Attributing = false;

//! Deeper than any call chain from the frame loop into an allocation.
const int MaxFrames = 96;

//! The C and C++ runtime, which allocate on behalf of their callers.
bool isRuntimeLibrary(const char* file)
{
	const char* name = std::strrchr(file, '/');
	name = name ? name + 1 : file;
	static const char* const runtimes[] = { "libstdc++.so", "libc.so", "libgcc_s.so", "ld-linux" };
	for (const char* runtime : runtimes)
		if (!std::strncmp(name, runtime, std::strlen(runtime)))
			return true;
	return false;
}

//! The file of the loaded object holding an address: "" for the executable,
//! null for none.
/** Not dladdr, which would also search the object's symbols: LLVM's are so
many that the soak would spend seconds on its shader compiles alone. */
const char* objectHolding(const void* address)
{
	struct Search
	{
		std::uintptr_t Address;
		const char* File;
	} search = { reinterpret_cast<std::uintptr_t>(address), nullptr };
	dl_iterate_phdr([](dl_phdr_info* object, size_t, void* data) {
		Search* search = static_cast<Search*>(data);
		for (int i = 0; i < object->dlpi_phnum; ++i)
		{
			const ElfW(Phdr)& segment = object->dlpi_phdr[i];
			const std::uintptr_t start = object->dlpi_addr + segment.p_vaddr;
			if (segment.p_type == PT_LOAD && search->Address - start < segment.p_memsz)
			{
				search->File = object->dlpi_name;
				return 1;
			}
		}
		return 0;
	}, &search);
	return search.File;
}

enum FrameVerdict
{
	FV_OWN_CODE,
	FV_LIBRARY,
	//! The frame allocates for its caller rather than for itself.
	FV_PASSED_OVER
};

FrameVerdict judgeFrame(const void* address)
{
	const char* file = objectHolding(address);
	if (!file)
		return FV_PASSED_OVER;
	if (*file)
		return isRuntimeLibrary(file) ? FV_PASSED_OVER : FV_LIBRARY;
	// The executable's dynamic symbol table names only what a shared library
	// also defines and so must share with it: the operator new below, and
	// header code of the engine instantiated here too (its allocator, its
	// arrays and lists, the scene node's inline members). The engine's own
	// calls of such code land in our copy, which must not make them ours.
	// Our own functions are not exported.
	Dl_info frame;
	const bool exported = dladdr(address, &frame) && frame.dli_sname;
	return exported ? FV_PASSED_OVER : FV_OWN_CODE;
}

//! Whether the allocation being made was asked for by our own code.
bool askedForByOwnCode()
{
	void* frames[MaxFrames];
	const int depth = backtrace(frames, MaxFrames);
	// Everything up to the replaced operator new is the counting itself,
	// however much of it the compiler inlined.
	int first = 0;
	while (first < depth)
	{
		Dl_info frame;
		const bool named = dladdr(frames[first++], &frame) && frame.dli_sname;
		if (named && !std::strncmp(frame.dli_sname, "_Zn", 3))
			break;
	}
	for (int i = first; i < depth; ++i)
	{
		// A return address points after the call, possibly past the end of
		// the calling function: one byte back is inside the call.
		const FrameVerdict verdict = judgeFrame(static_cast<char*>(frames[i]) - 1);
		if (verdict != FV_PASSED_OVER)
			return verdict == FV_OWN_CODE;
	}
	// Put down to no one: counted against us, so that it gets looked at.
	return true;
}

void count()
{
	if (!Counting.load(std::memory_order_relaxed) || Attributing)
		return;
	Attributing = true;
	if (askedForByOwnCode())
		OwnCode.fetch_add(1, std::memory_order_relaxed);
	else
		Libraries.fetch_add(1, std::memory_order_relaxed);
	Attributing = false;
}

} // end anonymous namespace

void prepareAllocationCounting()
{
	// The first backtrace loads the unwinder, allocating as it does.
	void* frames[MaxFrames];
	backtrace(frames, MaxFrames);

	// Valgrind puts its own operator new in place of ours as it starts the
	// program; then one allocation leaves the count as it was.
	const unsigned long before = OwnCode.load() + Libraries.load();
	Counting.store(true);
	static char* volatile probe = 0;
	probe = new char;
	Counting.store(false);
	delete probe;
	OwnOperatorNewInUse = OwnCode.load() + Libraries.load() != before;
}

// The forms the executable and its libraries call (the engine, LLVM and Mesa
// use no aligned ones); the nothrow deletes of the runtime end in ours. The
// deletes are never inlined: valgrind puts its own functions in place of
// these, and a delete inlined into a caller here would free what valgrind's
// operator new allocated behind its back.
void* operator new(std::size_t size)
{
	count();
	if (void* p = std::malloc(size ? size : 1))
		return p;
	throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
	return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
	count();
	return std::malloc(size ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept
{
	return operator new(size, nothrow);
}

__attribute__((noinline)) void operator delete(void* p) noexcept
{
	std::free(p);
}

__attribute__((noinline)) void operator delete[](void* p) noexcept
{
	std::free(p);
}

__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
	std::free(p);
}

__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept
{
	std::free(p);
}

#else

void prepareAllocationCounting()
{
}

#endif
