#pragma once

#include <irrlicht.h>

//! What a node's absolute transformation is made of: its position, rotation and scale, and its parent's transformation.
/** The scene brings the absolute transformation of a shown node up to date
in drawAll, never a hidden one's. A manager hiding its node does it instead
(follow), but only when the placement changed: rebuilding the matrix costs
six cosines and sines, a comparison of these values a few loads. Two equal
placements, bit for bit, give the same absolute transformation. */
class NodePlacement
{
public:
	//! The node's placement now.
	static NodePlacement of(const irr::scene::ISceneNode* node);

	//! Whether node is placed as this says, bit for bit.
	bool isOf(const irr::scene::ISceneNode* node) const;

	//! Brings node's absolute transformation up to date when it is not placed as this says, and keeps its placement.
	/** A node placed by a matrix of its own (a dummy transformation node) is always brought up to date. */
	void follow(irr::scene::ISceneNode* node);

	//! The parent the placement was taken under; none before the first.
	const irr::scene::ISceneNode* getParent() const { return Parent; }

	//! Forgets the placement: the next follow brings the node up to date.
	void forget() { Known = false; }

private:
	bool Known = false;
	//! Compared first: a parent since removed is never read.
	const irr::scene::ISceneNode* Parent = 0;
	irr::core::vector3df Position;
	irr::core::vector3df Rotation;
	irr::core::vector3df Scale;
	irr::core::matrix4 ParentTransformation;
};
