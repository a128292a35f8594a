#pragma once

#include <irrlicht.h>

//! Sums up values into 64 bits, to tell whether any of them changed.
/** Equal values added in the same order give equal digests; a change of any
of them changes the digest, but for a chance of one in 2^64. Floats count by
their bits. */
class LooksDigest
{
public:
	LooksDigest() : Value(14695981039346656037ull) {}

	void add(irr::u64 value);
	void add(irr::u32 value) { add(irr::u64(value)); }
	void add(irr::s32 value) { add(irr::u64(irr::u32(value))); }
	void add(bool value) { add(irr::u64(value)); }
	void add(irr::f32 value);
	void add(const void* pointer);
	void add(const irr::core::vector3df& value);
	void add(irr::video::SColor value) { add(value.color); }
	void add(const irr::video::SColorf& value);
	void add(const irr::core::matrix4& value);

	irr::u64 get() const { return Value; }

private:
	irr::u64 Value;
};
