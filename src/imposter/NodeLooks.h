#pragma once

#include <irrlicht.h>

class SceneLights;

//! What a node and its subtree look like, apart from where the node stands: a digest to compare.
/** A picture shows the node as it looked at the capture. Its box moving is
the picture error's to judge (PictureRecord); what else changes its looks
is summed up here, so that a digest kept at the capture, compared with one
taken now, tells whether the picture is stale:

- of the node, its turn and scale with its parents' (a box turned half
  round lies on its own corners, which the error finds where they were);
- of each visible descendant: its position, rotation and scale (an
  animator turning a windmill's sails moves them, not the node);
- of the node and each visible descendant: its materials (textures, their
  matrices and sampling, colours, shininess, type and its parameters, the
  lighting, fog, depth, culling, colour mask, blending, polygon offset and
  other drawing flags), the mesh it draws, the frame an animated mesh
  shows, a billboard's size and colours;
- when a material is lit, the ambient light and the lights that reach the
  node (SceneLights); when one is fogged, the driver's fog.

What cannot be read back counts as changing all the time: a node with an
animator of the program's own (whose doing is unknown), a particle system,
a water surface (both move their own vertices); their digest takes the
time. What no digest sees, a texture drawn into, a mesh's vertices edited
in place, a text node's new text, is for the program to report
(ImposterManager::invalidatePicture).

Reads the nodes only; costs a few dozen words a material and a node. */
class NodeLooks
{
public:
	//! The digest of node's looks now, the lights apart; node's own visibility and position do not count.
	/** \param time The device's time, for what changes all the time.
	\param lit Set to whether a material of the subtree is lit: then the
	lights that reach the node count too (withLights), which an unlit scene
	need not gather. */
	static irr::u64 digest(irr::scene::ISceneNode* node, irr::video::IVideoDriver* driver, irr::u32 time, bool& lit);

	//! A digest of node's looks and of the lights that reach the sphere around it.
	static irr::u64 withLights(irr::u64 looks, const SceneLights& lights, const irr::core::vector3df& centre,
			irr::f32 radius);
};
