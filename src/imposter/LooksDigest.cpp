#include "LooksDigest.h"

#include <cstdint>
#include <cstring>

using namespace irr;

void LooksDigest::add(u64 value)
{
	// FNV-1a over the word, then a shift that carries its high bits down.
	Value = (Value ^ value) * 1099511628211ull;
	Value ^= Value >> 29;
}

void LooksDigest::add(f32 value)
{
	u32 bits;
	std::memcpy(&bits, &value, sizeof bits);
	add(bits);
}

void LooksDigest::add(const void* pointer)
{
	add(u64(reinterpret_cast<std::uintptr_t>(pointer)));
}

void LooksDigest::add(const core::vector3df& value)
{
	add(value.X);
	add(value.Y);
	add(value.Z);
}

void LooksDigest::add(const video::SColorf& value)
{
	add(value.r);
	add(value.g);
	add(value.b);
	add(value.a);
}

void LooksDigest::add(const core::matrix4& value)
{
	for (u32 i = 0; i < 16; ++i)
		add(value[i]);
}
