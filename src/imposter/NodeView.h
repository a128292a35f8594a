#pragma once

#include <irrlicht.h>

//! How a camera sees a node in one frame: what a picture of it would hold, far or near, in view.
/** Takes the corners of the node's box with its subtree (Imposter::getWorldCorners)
once, where the node stands now, and answers the questions a frame asks of
them. The camera's position and matrices are read as they are: bring the
camera up to date first. */
class NodeView
{
public:
	NodeView(const irr::scene::ISceneNode* node, const irr::scene::ICameraSceneNode* camera);

	//! The corners of what a picture of the node holds, in world coordinates; taken at the first call.
	const irr::core::vector3df (&getCorners() const)[8];

	//! Whether node's origin lies farther than distance from where camera stands now, even moved since it rendered.
	/** A distance that is not a number is near. */
	static bool isFarther(const irr::scene::ISceneNode* node, const irr::scene::ICameraSceneNode* camera,
			irr::f32 distance);

	//! Where camera stands now, even moved since it rendered: its position through its parent's transformation now.
	static irr::core::vector3df eyeNow(const irr::scene::ICameraSceneNode* camera);

	//! The absolute transformation the scene's next drawing gives node: from its and its ancestors' placements now.
	/** The program may have moved any of them since the last drawing (a
	camera's vehicle). Multiplied top down, as the scene does; the scene's
	root, which programs do not move, as the last drawing placed it. */
	static irr::core::matrix4 transformationNow(const irr::scene::ISceneNode* node);

	//! Brings the absolute transformations of node and of its ancestors below the root up to date, top down.
	/** As the scene's next drawing would: a camera is brought to where its
	vehicle now carries it before its matrices are rebuilt. */
	static void placeNow(irr::scene::ISceneNode* node);

	//! Whether any of the box lies in the camera's view frustum, as the engine's box culling judges.
	bool isInView() const;

	//! Whether a picture can show the node: a perspective camera, and the whole box beyond its near plane.
	bool canBePictured() const;

	//! Whether the box holds more than a line or a point, which no triangle covers.
	bool hasArea() const;

	//! Distance of a world point in front of the camera of view, along its line of sight: its view space's z.
	static irr::f32 viewDepth(const irr::core::matrix4& view, irr::core::vector3df point);

	//! Where a world point lands on a screen of that size, in pixels from the top left; false behind the eye.
	/** \param viewProjection The camera's projection after its view: world to clip space. */
	static bool toScreen(const irr::core::matrix4& viewProjection, const irr::core::dimension2du& screen,
			const irr::core::vector3df& point, irr::core::vector2df& pixel);

	//! Whether node, or a shown node below it (every node between shown), is one the scene alone can draw.
	/** A light, which lights nothing from below a hidden node; a shadow
	volume, cast only while its node is drawn; a terrain, which draws only
	the patches the scene's registration chose, and nothing while hidden.
	Hiding node behind a picture would put them out. */
	static bool needsTheScene(const irr::scene::ISceneNode* node);

	//! Whether the scene draws node as itself: it and every ancestor visible, up to the scene's root.
	static bool isDrawnByScene(const irr::scene::ISceneNode* node, const irr::scene::ISceneNode* root);

private:
	const irr::scene::ISceneNode* Node;
	const irr::scene::ICameraSceneNode* Camera;
	mutable irr::core::vector3df Corners[8];
	mutable bool HasCorners;
};
