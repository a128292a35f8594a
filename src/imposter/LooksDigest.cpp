#include "LooksDigest.h"

using namespace irr;

u64 LooksDigest::get() const
{
	// The sum turned half-way, so that a change the xor lane cancels still shows.
	u64 value = Xor ^ ((Sum << 32) | (Sum >> 32));
	value ^= value >> 33;
	value *= 0xff51afd7ed558ccdull;
	value ^= value >> 33;
	return value;
}
