#pragma once

#include <cstdint>
#include <cstring>

#include <irrlicht.h>

//! Sums up values into 64 bits, to tell whether any of them changed.
/** Equal values added in the same order give equal digests; a change of any
of them changes the digest, but for chance. Floats count by their bits. Two lanes without a multiply
in their chain, a rotating xor (which order changes) and a sum, keep a word
to about a cycle: a frame sums up the looks of every far node in view. */
class LooksDigest
{
public:
	LooksDigest() : Xor(0x9e3779b97f4a7c15ull), Sum(0) {}

	void add(irr::u64 value)
	{
		Xor = ((Xor << 5) | (Xor >> 59)) ^ value;
		Sum += value;
	}
	void add(irr::u32 value) { add(irr::u64(value)); }
	void add(irr::s32 value) { add(irr::u64(irr::u32(value))); }
	void add(bool value) { add(irr::u64(value)); }
	void add(irr::f32 value)
	{
		irr::u32 bits;
		std::memcpy(&bits, &value, sizeof bits);
		add(irr::u64(bits));
	}
	void add(const void* pointer) { add(irr::u64(reinterpret_cast<std::uintptr_t>(pointer))); }
	void add(irr::video::SColor value) { add(irr::u64(value.color)); }
	//! Several floats, two to a word.
	void add(const irr::f32* values, irr::u32 count)
	{
		for (irr::u32 i = 0; i + 1 < count; i += 2)
		{
			irr::u64 bits;
			std::memcpy(&bits, values + i, sizeof bits);
			add(bits);
		}
		if (count % 2)
			add(values[count - 1]);
	}
	void add(const irr::core::vector3df& value) { add(&value.X, 3); }
	void add(const irr::video::SColorf& value) { add(&value.r, 4); }
	void add(const irr::core::matrix4& value) { add(value.pointer(), 16); }

	//! The two lanes mixed.
	irr::u64 get() const;

private:
	irr::u64 Xor;
	irr::u64 Sum;
};
