/*
 * Snapshots the values a node's absolute transformation is built from, compares them with the
 * node's present ones, and has the matrix rebuilt only when they differ.
 */
#include "NodePlacement.h"

#include <cstring>

using namespace irr;

namespace
{

template <typename T>
bool sameBits(const T& a, const T& b)
{
	// Stricter than comparing floats: 0 and -0 differ, which costs one needless rebuild, while a
	// NaN with unchanged bits matches itself and does not force one at every call.
	return std::memcmp(&a, &b, sizeof(T)) == 0;
}

} // end anonymous namespace

NodePlacement NodePlacement::of(const scene::ISceneNode* node)
{
	NodePlacement placement;
	placement.Known = true;
	placement.Parent = node->getParent();
	placement.Position = node->getPosition();
	placement.Rotation = node->getRotation();
	placement.Scale = node->getScale();
	if (placement.Parent)
		placement.ParentTransformation = placement.Parent->getAbsoluteTransformation();
	return placement;
}

bool NodePlacement::isOf(const scene::ISceneNode* node) const
{
	// A matrix by its sixteen floats alone: its flag of being the identity is no placement.
	return Known && node->getParent() == Parent && sameBits(node->getPosition(), Position)
			&& sameBits(node->getRotation(), Rotation) && sameBits(node->getScale(), Scale)
			&& (!Parent
					|| std::memcmp(Parent->getAbsoluteTransformation().pointer(), ParentTransformation.pointer(),
							   16 * sizeof(f32)) == 0);
}

void NodePlacement::follow(scene::ISceneNode* node)
{
	if (node->getType() != scene::ESNT_DUMMY_TRANSFORMATION && isOf(node))
		return;
	// Multiplies by the parent's absolute transformation as it stands, so the parent must be
	// brought up to date first.
	node->updateAbsolutePosition();
	*this = of(node);
}
